/*
 * Builds the About window from its static description alone, registering no handlers.
 */
#include "about_window.h"

namespace kestrava {

Form3::Form3() : Form(kForm, kControls) {}

} // namespace kestrava
