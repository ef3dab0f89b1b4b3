/*
 * Holds the channel catalogue and turns a list position into the address of that channel's page on
 * the site. channelAddress takes the row by its array index, not by its position column, so each
 * row's position must equal its index for the two to agree.
 */
#include "channel_table.h"

namespace kestrava {

// "All Music" stands twice with different pages; "80002n" and "80002a" share
// their digits. Rows are told apart by position, never by name.
const std::array<ChannelEntry, kChannelCount> kChannels = {{
    // position  display name          page code
    {0,  "FOX News",            "00001n"},
    {1,  "NBC",                 "00002n"},
    {2,  "CCTV",                "86001i"},
    {3,  "FNN",                 "80001n"},
    {4,  "ESPN",                "00003s"},
    {5,  "Weather Now",         "00004w"},
    {6,  "NASA TV",             "00005a"},
    {7,  "All Music",           "10001m"},
    {8,  "C3TV",                "80002n"},
    {9,  "MTV U",               "00006m"},
    {10, "RTC Tele Liege",      "10003n"},
    {11, "Bamboch TV",          "10004e"},
    {12, "Game TV",             "10005e"},
    {13, "Shop Channel",        "80002a"},
    {14, "JC TV",               "10006m"},
    {15, "Kiss TV",             "00007m"},
    {16, "Net TV Pop",          "10007m"},
    {17, "PG24",                "40008n"},
    {18, "Player for podcast",  "00010t"},
    {19, "Odoroku TV",          "80003n"},
    {20, "Dance TV",            "10008m"},
    {21, "O2 TV",               "10009m"},
    {22, "NRJ Dance",           "10010m"},
    {23, "Hit Station",         "80004m"},
    {24, "All Music",           "40009m"},
    {25, "Clipland",            "10011m"},
}};

std::optional<QString> channelAddress(const QString& siteRoot, int position)
{
    if (position < 0 || position >= kChannelCount)
        return std::nullopt;
    return siteRoot + QStringLiteral("/tv/station/") + QLatin1String(kChannels[position].pageCode)
        + QStringLiteral(".html");
}

} // namespace kestrava
