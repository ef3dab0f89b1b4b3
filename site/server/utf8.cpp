/*
 * Decodes UTF-8 strictly into code points, encodes code points back into UTF-8, and checks bytes
 * by trying a full decode. decode reads the input once: the lead byte gives the sequence length,
 * each continuation byte adds six bits, and the first bad sequence rejects the whole input.
 * isValid is decode with the result thrown away. encode does no checks of its own and expects code
 * points of the kind decode returns.
 */
#include "utf8.h"

namespace utf8 {

std::optional<std::u32string> decode(std::string_view bytes)
{
    std::u32string text;
    // Every code point takes at least one byte, so the input's byte count is an upper bound on the
    // output's length.
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text.push_back(lead);
            ++i;
            continue;
        }
        int length = 0;
        char32_t codePoint = 0;
        // The lowest code point that needs this length; any value below it is an overlong form.
        char32_t smallest = 0;
        // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms of ASCII.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, codePoint = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, codePoint = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, codePoint = lead & 0x07, smallest = 0x10000;
        } else {
            return std::nullopt; // stray continuation byte, C0/C1 overlong lead, or 0xF5..0xFF
        }
        // A sequence cut off by the end of the input.
        if (i + length > bytes.size())
            return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            // Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Example: E0 80 AF adds up to 0x2F, "/", which is below 0x800 and so is rejected here.
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return std::nullopt;
        text.push_back(codePoint);
        i += length;
    }
    return text;
}

std::string encode(std::u32string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (const char32_t c : text) {
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Because c is below 0x800, c >> 6 fits in the lead byte's five free bits.
            bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return bytes;
}

bool isValid(std::string_view bytes)
{
    return decode(bytes).has_value();
}

} // namespace utf8
