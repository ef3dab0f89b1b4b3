#pragma once

#include <QString>

namespace kestrava {

// The address of the channel site, without a trailing slash. Every page the
// program loads is this followed by a fixed path. It is fixed when the
// program is built.
QString SiteRoot();

} // namespace kestrava
