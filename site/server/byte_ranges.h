#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// What a Range header asks of a file of a given size.
struct ByteRanges
{
    enum class Kind {
        Whole,          // no Range header, or one this server does not read: send the whole file (200)
        Parts,          // the parts below, in the order asked for (206)
        Unsatisfiable,  // nothing asked for lies within the file (416)
        Refused,        // too many parts, or parts that overlap (416)
    };
    struct Part
    {
        std::uint64_t first = 0;
        std::uint64_t last = 0; // inclusive
        std::uint64_t length() const { return last - first + 1; }
    };

    Kind kind = Kind::Whole;
    std::vector<Part> parts;
};

// A media player asks for one range at a time; a few at once are fine, more
// than this are the pattern of an attack, not of a reader.
constexpr std::size_t maxByteRanges = 5;

// Reads a Range header value ("bytes=0-99,200-", "bytes=-500") against a file
// of `size` bytes.  Malformed values and units other than bytes are ignored,
// as the protocol asks; parts that lie wholly past the end are dropped.
ByteRanges readByteRanges(std::string_view header, std::uint64_t size);
