/*
 * Maps a request path onto a file below a static root, and a file name onto a content type.
 * serveStaticFile first refuses ".." segments in the decoded path. It then resolves both the file
 * and the root with realpath and serves only a regular file inside the canonical root, so a
 * symbolic link that points out of the root is refused as well. mimeTypeOfFile looks up the
 * extension in a fixed table of blank-separated lists.
 */
#include "server/static_files.h"

#include "common/file.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "template/template_scope.h"

#include <climits>
#include <cstdlib>
#include <utility>

namespace {

// Each row pairs blank-separated extensions with one type; rows are searched in order and the
// first match wins.
const std::pair<const char *, const char *> mimeTable[] = {
    {"html htm shtml", "text/html"},  {"css", "text/css"},           {"jpeg jpg", "image/jpeg"},
    {"js", "application/javascript"}, {"txt", "text/plain"},         {"png", "image/png"},
    {"ico", "image/x-icon"},          {"svg svgz", "image/svg+xml"}, {"woff", "application/font-woff"},
    {"json", "application/json"},
};

// Percent-decoded first, so "%2e%2e" and "..%2f" count as well (the blank
// that urlDecode makes of "+" cannot form a "..").
bool hasParentSegment(const std::string &path)
{
    for (const std::string &segment : split(urlDecode(path), "/\\"))
        if (segment == "..")
            return true;
    return false;
}

std::string canonicalPath(const std::string &path)
{
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist, so a missing file gives the empty string.
    if (!realpath(path.c_str(), resolved))
        return "";
    return resolved;
}

} // namespace

int serveStaticFile(const std::string &root, const std::string &path, std::string &mime, std::string &body)
{
    if (hasParentSegment(path))
        return -1;
    std::string fileName = root + path;
    // Only the exact path "/" gets index.html appended; "/docs/" is looked up as the directory
    // itself and then fails the regular-file check.
    if (path == "/")
        fileName += "index.html";
    const std::string file = canonicalPath(fileName);
    if (!isInsideDirectory(file, canonicalPath(root)) || !isRegularFile(file))
        return -1;
    body = fileGet(file);
    // The type comes from the requested name, not the resolved one, so a link named x.html that
    // points to a text file is served as text/html.
    mime = mimeTypeOfFile(fileName);
    logMessage(0, "file-server: serving '" + path + "' type '" + mime + "'", LOG_LEVEL_INFO);
    return 0;
}

std::string mimeTypeOfFile(const std::string &path)
{
    static const std::string fallback = "application/octet-stream";
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // "/a.b/c" has its dot before the last slash and "x." ends in a dot, so both get the fallback;
    // "/img/logo.png" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
        return fallback;
    const std::string extension = path.substr(dot + 1);
    for (const auto &row : mimeTable)
        if (extensionListContains(row.first, extension))
            return row.second;
    return fallback;
}

bool extensionListContains(const std::string &list, const std::string &extension)
{
    for (const std::string &name : split(list, " "))
        if (name == extension)
            return true;
    return false;
}
