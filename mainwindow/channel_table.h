#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kestrava {

// One row of the channel catalogue. A channel is nothing but a page code
// that selects one page on the site; the display name is only shown.
struct ChannelEntry {
    qint16 position;
    const char* displayName;
    const char* pageCode; // five digits and a lowercase letter, always taken whole
};

inline constexpr int kChannelCount = 26;

// The catalogue in list order. Constant for the life of the program.
extern const std::array<ChannelEntry, kChannelCount> kChannels;

// The page address of the row at a list position, found by the position
// alone; nothing for a position outside the catalogue (-1: no row selected).
std::optional<QString> channelAddress(const QString& siteRoot, int position);

} // namespace kestrava
