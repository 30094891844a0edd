// "!!import:" entries of configuration line lists: each is replaced by the
// lines of the local file or download it names. Used by every settings
// reader, the external configurations and the conversion request.
#pragma once

#include "config/settings.h"

#include <string>
#include <vector>

// The prefix that marks an import entry.
inline const std::string importMarker = "!!import:";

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

// What an import may reach: the local files above, and with
// public_addresses_only set, links on public addresses only (see
// FetchOptions), as for everything an untrusted request makes the service
// download when it listens beyond loopback.
struct ImportAccess
{
    ImportAccess(ImportFileAccess fileAccess = ImportFileAccess::AnyFile, bool publicOnly = false)
        : files(fileAccess), public_addresses_only(publicOnly)
    {
    }
    ImportFileAccess files;
    bool public_addresses_only;
};

// The text of one import source: the local file (as access allows; an
// existing file out of scope reads as empty instead of being tried as a
// link), else the download of an "https://", "http://" or "data:" link
// (through settings.proxy_config, cache age settings.cache_config), else
// the empty text with the level-1 line "File not found or not a valid URL: "
// and the source. Never logs what it read.
std::string readImportSource(const std::string &source, ImportAccess access, const PreferenceSettings &settings);

// Replaces every entry containing "!!import:" by the lines of its source:
// the text after the entry's first colon, read by readImportSource. The text
// is cut at line feeds (at carriage returns when it has none), one trailing
// carriage return is removed per line, and empty lines and lines starting
// with "#", ";" or "//" are left out. Imported lines are not expanded again.
// Returns 0, or -1 when any source yields nothing: lines is then exactly as
// it was, also when earlier entries were imported. Logs the sources, never
// the imported lines.
int expandImportLines(std::vector<std::string> &lines, ImportAccess access, const PreferenceSettings &settings);
