#pragma once

#include <QString>

namespace kestrava {

// In-process tests point the windows at a demo site on a free loopback port.
// The program itself has its site compiled in and reads nothing at run time.
void setSiteRootForTesting(const QString& root);

} // namespace kestrava
