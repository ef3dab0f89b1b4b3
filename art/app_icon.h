#pragma once

#include <QIcon>

namespace kestrava::art {

// The application icon, built from its compiled-in pictures at every size it
// is drawn at; Qt picks up each picture's @2x rendition by itself.
QIcon applicationIcon();

} // namespace kestrava::art
