/*
 * Expands import entries in configuration line lists. Each entry holding the marker is replaced by
 * the lines read from the source that follows its first colon, taken from a local file or a
 * download as ImportAccess allows. expandImportLines builds a new list and swaps it in only at the
 * end.
 */
#include "config/import_expansion.h"

#include "common/file.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/url.h"
#include "net/download_cache.h"

namespace {

std::string importSource(const std::string &entry)
{
    // For "!!import:rules.txt" the first colon is the marker's own, giving "rules.txt"; any colons
    // later in the source stay in it.
    return entry.substr(entry.find(':') + 1);
}

void appendImportedLines(const std::string &text, std::vector<std::string> &result, size_t &count)
{
    LineReader reader(text);
    std::string line;
    while (reader.next(line)) {
        // Removing one trailing carriage return makes a CRLF file yield the same lines as an LF
        // one.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (isCommentLine(line))
            continue;
        result.push_back(std::move(line));
        // count covers imported lines only; entries passed through unchanged are not counted.
        ++count;
    }
}

} // namespace

std::string readImportSource(const std::string &source, ImportAccess access, const PreferenceSettings &settings)
{
    // Existence is tested without the scope, so an out-of-scope file reads
    // as empty instead of being tried as a link.
    if (access.files != ImportFileAccess::NoFiles && isRegularFile(source))
        return fileGet(source, access.files == ImportFileAccess::InsideScope);
    if (isFetchableUrl(source))
        return fetchUrl(source, resolveProxySetting(settings.proxy_config), settings.cache_config, nullptr, nullptr,
                        access.public_addresses_only);
    logMessage(0, "File not found or not a valid URL: " + source, LOG_LEVEL_ERROR);
    return std::string();
}

int expandImportLines(std::vector<std::string> &lines, ImportAccess access, const PreferenceSettings &settings)
{
    std::vector<std::string> result;
    size_t count = 0;
    for (const std::string &entry : lines) {
        // The marker may appear anywhere in the entry, not only at its start.
        if (entry.find(importMarker) == std::string::npos) {
            result.push_back(entry);
            continue;
        }
        const std::string source = importSource(entry);
        logMessage(0, "Trying to import items from " + source, LOG_LEVEL_VERBOSE);
        const std::string text = readImportSource(source, access, settings);
        // An empty file fails the same way as an unreadable one; result is dropped, so lines keeps
        // its original entries.
        if (text.empty())
            return -1;
        // Imported lines go into result, not lines, so they are never scanned for markers again.
        appendImportedLines(text, result, count);
    }
    lines.swap(result);
    logMessage(0, "Imported " + std::to_string(count) + " item(s).", LOG_LEVEL_VERBOSE);
    return 0;
}
