#pragma once

#include <filesystem>
#include <string>

// Maps a request path onto a file under the site root, or refuses it.
//
// The path handed in has been percent-decoded exactly once (by the HTTP
// library); it is never decoded again, so "%252e" stays the harmless name
// "%2e".  Whatever the path says, the answer is a file whose canonical location
// lies inside the canonical root, or nothing: symbolic links are followed and
// the result checked component by component, so neither ".." in any spelling
// nor a link pointing elsewhere can leave the root.
struct SitePath
{
    enum class Kind { NotFound, File, AddSlash };
    Kind kind = Kind::NotFound;
    std::filesystem::path file;  // File: the canonical file to serve
    std::string location;        // AddSlash: where the directory really is, percent-encoded
};

// `root` must already be canonical.
SitePath resolveSitePath(const std::filesystem::path &root, const std::string &decodedPath);

// True when `path` is `root` or lies below it, comparing whole components
// (so /srv/site-old is not inside /srv/site).
bool isInside(const std::filesystem::path &root, const std::filesystem::path &path);
