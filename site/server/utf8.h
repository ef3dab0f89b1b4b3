#pragma once

#include <optional>
#include <string>
#include <string_view>

// Strict UTF-8 for text that comes from the network: no overlong forms, no
// surrogates, nothing above U+10FFFF.  Both the request paths and the fields of
// a fault report go through here, so that a byte sequence which some other
// decoder would read as "." or "/" is simply not text.
namespace utf8 {

std::optional<std::u32string> decode(std::string_view bytes);
std::string encode(std::u32string_view text);
bool isValid(std::string_view bytes);

} // namespace utf8
