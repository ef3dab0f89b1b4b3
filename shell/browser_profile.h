#pragma once

class QWidget;
class QWebEngineView;

namespace kestrava {

// Every page view of the program shares one off-the-record profile: nothing
// the pages do is written under the user's home.
QWebEngineView* createBrowserView(QWidget* parent);

} // namespace kestrava
