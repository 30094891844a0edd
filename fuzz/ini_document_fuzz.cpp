// INI documents from requests and downloads (preferences, external
// configurations, Surge-style proxy sections). The first byte chooses the
// reading options; the rest is the text. The written document has one line
// per header, item and section break, whatever control characters the names
// and values hold.
#include "common/ini_document.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void setOptions(IniDocument &document, uint8_t bits)
{
    document.convertUtf8 = bits & 1;
    document.keepBareLines = bits & 2;
    document.tolerateIsolatedItems = bits & 4;
    document.allowDuplicateSections = bits & 8;
    document.keepEmptySections = bits & 16;
    document.isolatedSectionName = "common";
    if (bits & 32)
        document.rawSections = {"raw", "common"};
    if (bits & 64)
        document.excludeSections = {"skip"};
    if (bits & 128)
        document.includeSections = {"common", "raw"};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    IniDocument document;
    setOptions(document, data[0]);
    document.parse(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    (void)document.lastErrorText();
    if (!document.parsed)
        return 0;
    size_t lines = 0;
    for (const std::string &name : document.sectionOrder) {
        const IniItems &items = document.sections.at(name);
        lines += 1 + items.size() + (items.empty() || !items.rbegin()->second.empty());
    }
    const std::string written = document.toString();
    if (static_cast<size_t>(std::count(written.begin(), written.end(), '\n')) != lines ||
        written.find_first_of("\r\t") != std::string::npos)
        std::abort();
    return 0;
}
