#pragma once

class QApplication;

namespace kestrava {

// What must be settled before the application object exists.
void prepareApplication();

// Application-wide look and behaviour: the interface font, the icon, and the
// rule that the program ends when its last window is unloaded (the window
// registry decides that, not Qt).
void setUpApplication(QApplication& app);

} // namespace kestrava
