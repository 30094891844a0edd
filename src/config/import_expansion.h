// "!!import:" entries of configuration line lists: each is replaced by the
// lines of the local file or download it names. Used by every settings
// reader, the external configurations and the conversion request.
#pragma once

#include "config/settings.h"

#include <string>
#include <vector>

// Which local files an import may read. The preference file is the
// operator's own and reads any file; an external configuration or a trusted
// request reads only paths inside the working directory (relative, no
// ".."); an untrusted request never reads a local file, only links.
enum class ImportFileAccess
{
    AnyFile,
    InsideScope,
    NoFiles
};

// Replaces every entry containing "!!import:" by the lines of its source:
// the text after the entry's first colon, read as a local file (as access
// allows) or fetched when it begins with "https://", "http://" or "data:"
// (through settings.proxy_config, cache age settings.cache_config). The text
// is cut at line feeds (at carriage returns when it has none), one trailing
// carriage return is removed per line, and empty lines and lines starting
// with "#", ";" or "//" are left out. Imported lines are not expanded again.
// Returns 0, or -1 when any source yields nothing: lines is then exactly as
// it was, also when earlier entries were imported. Logs the sources, never
// the imported lines.
int expandImportLines(std::vector<std::string> &lines, ImportFileAccess access, const PreferenceSettings &settings);
