// The one test of whether a file lies inside a directory, used for the
// template renderer's includes, the templates the service serves and its
// static files.
#pragma once

#include <string>

// True when path is directory itself or lies below it: it begins with
// directory followed by "/", so a sibling whose name merely begins with the
// directory's name ("templates2" next to "templates") is outside. Both are
// compared as texts and must already be canonical (links resolved, no "."
// or ".." pieces). False when either is empty, as a path that could not be
// resolved is. Pure; safe for concurrent use.
bool isInsideDirectory(const std::string &path, const std::string &directory);
