// Plain file access. Nothing here logs or throws; failures show only in the
// results. Safe for concurrent use; access to one file is not coordinated.
#pragma once

#include <string>

// A path from outside may only name something below the working directory:
// false for a leading "/" and for any ".." in the text.
bool isPathInScope(const std::string &path);

// The file's bytes, unchanged; the empty text when it cannot be read, is not
// a regular file, or (with scopeLimit) the path is out of scope.
std::string fileGet(const std::string &path, bool scopeLimit = false);

// The path names a regular file (links followed).
bool isRegularFile(const std::string &path, bool scopeLimit = false);

// Writes (overwrite) or appends the content. Returns 0, or -1 when the file
// cannot be opened or not all bytes were written. No directory is created.
int fileWrite(const std::string &path, const std::string &content, bool overwrite);

// Replaces the file's contents in one step: writes a new file beside it and
// renames it over the old one, so a reader or a crash finds the old content
// or the new, never a part. Returns 0, or -1 with the old file untouched and
// no new file left behind. Of concurrent calls for one path, one wins whole.
int fileReplace(const std::string &path, const std::string &content);

// Copies source over destination; false when either cannot be opened or the
// copy fails.
bool copyFile(const std::string &source, const std::string &destination);
