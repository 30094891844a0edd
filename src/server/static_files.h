// Serving files below the configured static-file root, and the content type
// a file name maps to. Safe for concurrent use.
#pragma once

#include <string>

// Serves root + path ("/" serves root + "/index.html"); path is the request
// path as received, not decoded. Only a regular file whose canonical path
// lies inside the root's canonical path is served: a path with a ".."
// segment, also a percent-encoded one, or one that leads outside the root
// through a link is refused. Returns 0 with body and mime set (and a level-3
// log line), or -1 with both untouched.
int serveStaticFile(const std::string &root, const std::string &path, std::string &mime, std::string &body);

// The content type of the extension after the file name's last "." (case
// matters); "application/octet-stream" without an extension or for an
// unknown one.
std::string mimeTypeOfFile(const std::string &path);

// True when one of the blank-separated names of list equals extension.
bool extensionListContains(const std::string &list, const std::string &extension);
