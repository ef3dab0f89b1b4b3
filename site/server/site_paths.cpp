#include "site_paths.h"

#include "utf8.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Only plain names are accepted as path segments.  "." and ".." are refused
// rather than interpreted, and so are hidden names: the site has none, and an
// editor's or version control's dot files in the root are not for serving.
// Backslashes and colons, which other systems read as separators and drive
// names, and control characters have no place in the site's names either.
bool isPlainSegment(const std::string &segment)
{
    if (segment.empty() || segment.front() == '.')
        return false;
    return std::none_of(segment.begin(), segment.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '\\' || c == ':';
    });
}

std::string percentEncode(const std::string &segment)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : segment) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

bool isRegularFileInside(const fs::path &root, const fs::path &file, fs::path &canonical)
{
    std::error_code ec;
    canonical = fs::canonical(file, ec);
    return !ec && isInside(root, canonical) && fs::is_regular_file(canonical, ec) && !ec;
}

} // namespace

bool isInside(const fs::path &root, const fs::path &path)
{
    auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    // A canonical root never ends in a separator, except "/" itself; an empty
    // last component would come from a trailing separator and matches anything.
    return rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());
}

SitePath resolveSitePath(const fs::path &root, const std::string &decodedPath)
{
    if (decodedPath.empty() || decodedPath.front() != '/' || !utf8::isValid(decodedPath))
        return {};

    std::vector<std::string> segments;
    std::size_t start = 1;
    while (start <= decodedPath.size()) {
        const std::size_t end = std::min(decodedPath.find('/', start), decodedPath.size());
        std::string segment = decodedPath.substr(start, end - start);
        start = end + 1;
        if (segment.empty())
            continue; // "//" collapses, as it does on disk
        if (!isPlainSegment(segment))
            return {};
        segments.push_back(std::move(segment));
    }

    fs::path candidate = root;
    for (const std::string &segment : segments)
        candidate /= segment;

    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(candidate, ec);
    if (ec || !isInside(root, resolved))
        return {};

    SitePath result;
    if (fs::is_directory(resolved, ec)) {
        if (decodedPath.back() != '/') {
            // Built from the checked segments, never copied from the request,
            // so the redirect cannot point at another host ("//host/").
            result.kind = SitePath::Kind::AddSlash;
            result.location.push_back('/');
            for (const std::string &segment : segments)
                result.location += percentEncode(segment) + "/";
            return result;
        }
        if (isRegularFileInside(root, resolved / "index.html", result.file))
            result.kind = SitePath::Kind::File;
        return result;
    }
    if (decodedPath.back() != '/' && isRegularFileInside(root, resolved, result.file))
        result.kind = SitePath::Kind::File;
    return result;
}
