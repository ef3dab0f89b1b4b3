/*
 * Parses a Range header value into the parts of a file to send. After a "bytes=" unit, matched in
 * any letter case, items are split on commas; each is read as first-last, first- or -N, clipped to
 * the file size, and dropped when it lies wholly past the end. One malformed item makes the whole
 * header ignored (Whole). The parts kept are then checked for overlap before Parts is returned.
 */
#include "byte_ranges.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    // Only plain decimal digits pass, so signs and spaces are refused; from_chars also fails on
    // values above UINT64_MAX, such as twenty nines.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

ByteRanges readByteRanges(std::string_view header, std::uint64_t size)
{
    ByteRanges whole;
    header = trimmed(header);
    constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size())
        return whole;
    // The unit is compared in lower case, so "Bytes=" and "BYTES=" are both read.
    for (std::size_t i = 0; i < unit.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != unit[i])
            return whole;
    }
    header.remove_prefix(unit.size());

    ByteRanges ranges;
    std::size_t named = 0;
    while (true) {
        const std::size_t comma = header.find(',');
        // With no comma, substr takes the rest of the header, so the last item needs none; empty
        // items, as in "0-1,,5-9", are skipped.
        const std::string_view item = trimmed(header.substr(0, comma));
        if (!item.empty()) {
            // Counted before anything else, so that a header of thousands of
            // parts costs no more than reading it once.
            if (++named > maxByteRanges) {
                ranges.kind = ByteRanges::Kind::Refused;
                ranges.parts.clear();
                return ranges;
            }
            const std::size_t dash = item.find('-');
            if (dash == std::string_view::npos)
                return whole;
            const std::string_view from = trimmed(item.substr(0, dash));
            const std::string_view to = trimmed(item.substr(dash + 1));
            ByteRanges::Part part;
            if (from.empty()) {
                // The last N bytes.
                const std::optional<std::uint64_t> suffix = number(to);
                if (!suffix)
                    return whole;
                // For size 1000, "-500" gives 500 to 999, and "-5000" is capped to the whole file,
                // 0 to 999; a suffix of 0, or an empty file, adds no part.
                if (*suffix > 0 && size > 0) {
                    part.first = size - std::min(*suffix, size);
                    part.last = size - 1;
                    ranges.parts.push_back(part);
                }
            } else {
                const std::optional<std::uint64_t> first = number(from);
                // An open end, as in "500-", stands for UINT64_MAX and is clipped to size - 1
                // below.
                const std::optional<std::uint64_t> last = to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(to);
                if (!first || !last || *last < *first)
                    return whole;
                // A part starting at or past the end is dropped rather than refused: for size
                // 1000, "1000-1200" adds nothing.
                if (*first < size) {
                    part.first = *first;
                    part.last = std::min(*last, size - 1);
                    ranges.parts.push_back(part);
                }
            }
        }
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    // A header of only commas, such as "bytes=,", names no part and is treated as unread.
    if (named == 0)
        return whole;
    // Items were named, but every one was dropped as lying past the end.
    if (ranges.parts.empty()) {
        ranges.kind = ByteRanges::Kind::Unsatisfiable;
        return ranges;
    }

    // A sorted copy is checked so that parts keep the order asked for; after sorting, only
    // neighbours need comparing: "0-99,50-150" overlap since 50 <= 99, "0-99,100-199" do not.
    std::vector<ByteRanges::Part> sorted = ranges.parts;
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].first <= sorted[i - 1].last) {
            ranges.kind = ByteRanges::Kind::Refused;
            ranges.parts.clear();
            return ranges;
        }
    }
    ranges.kind = ByteRanges::Kind::Parts;
    return ranges;
}
