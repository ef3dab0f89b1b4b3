#pragma once

#include <QString>

namespace kestrava {

// The address of the channel site, without a trailing slash. Every page the
// program loads is this followed by a fixed path. It is fixed when the
// program is built: the executable links the value it was configured with
// (app/site_root.cpp.in), in-process tests link one of their own.
QString SiteRoot();

} // namespace kestrava
