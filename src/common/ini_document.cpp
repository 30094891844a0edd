/*
 * Parses INI text line by line into sections and sectionOrder. The items of the open section wait
 * in openItems until the next header or the end of the text, when closeOpenSection stores them or
 * merges them into a stored section. Lookups go through findSection, which remembers the last hit
 * in cache_, and then take the first item of a name with lower_bound. Most calls that report a
 * result store it through setError in lastError. toString writes the sections back in
 * sectionOrder, escaping the control characters that parse unescapes.
 */
#include "common/ini_document.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "common/line_reader.h"
#include "common/string_utils.h"

namespace {

// These are the six characters std::isspace accepts in the C locale, tested without consulting the
// locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the whole text as one decimal number of the target's type, as
// formatted input would (blanks before and after, an optional sign), but
// without letting a minus sign wrap around into an unsigned target.
template <typename Number> bool readWholeDecimal(const std::string &text, Number &number)
{
    const char *cursor = text.c_str();
    const char *const end = cursor + text.size();
    while (cursor != end && isBlank(*cursor))
        ++cursor;
    // Refuses a minus sign before conversion, so "-0" and " -5" fail for an unsigned target even
    // though strtoll would read them.
    if (std::is_unsigned<Number>::value && cursor != end && *cursor == '-')
        return false;
    // errno is reset so that ERANGE reflects this call only.
    errno = 0;
    char *numberEnd = nullptr;
    // strtoll also takes a leading '+' and skips its own leading whitespace.
    long long value = std::strtoll(cursor, &numberEnd, 10);
    // Example: "4294967296" fits a long long but exceeds uint32_t, so the call returns false and
    // number is left unchanged.
    if (numberEnd == cursor || errno == ERANGE || value < static_cast<long long>(std::numeric_limits<Number>::min()) ||
        value > static_cast<long long>(std::numeric_limits<Number>::max()))
        return false;
    const char *rest = numberEnd;
    while (rest != end && isBlank(*rest))
        ++rest;
    // Anything other than blanks after the digits rejects the text: "12abc" fails, while " 12 \n"
    // passes.
    if (rest != end)
        return false;
    // number is written only on success, so a caller's default survives a bad value.
    number = static_cast<Number>(value);
    return true;
}

} // namespace

// Returns the code it stored, so callers can write return setError(...).
int IniDocument::setError(IniError code)
{
    lastError = static_cast<int32_t>(code);
    return lastError;
}

IniItems *IniDocument::findSection(const std::string &section)
{
    // std::map iterators stay valid across insertions, so the cached iterator survives addItem;
    // parse resets the cache because it clears the map.
    if (cache_.section && cache_.sectionName == section)
        return &(*cache_.section)->second;
    auto found = sections.find(section);
    if (found == sections.end())
        return nullptr;
    cache_.sectionName = section;
    cache_.section = found;
    return &found->second;
}

int IniDocument::parse(std::string text)
{
    // The check comes before any state is cleared, so an empty text leaves the previous content
    // intact.
    if (text.empty())
        return setError(IniError::EmptyDocument);
    stripUtf8Bom(text);
    sections.clear();
    sectionOrder.clear();
    cache_.reset();
    // parsed stays false until the end of the text, so a failure midway leaves a partial document
    // that is marked unparsed.
    parsed = false;
    if (convertUtf8 && isValidUtf8(text))
        text = toLocalEncoding(text);
    lineNumber = 0;

    std::string openName;
    IniItems openItems;
    bool excluded = false;
    bool raw = false;
    // Names of newly stored sections that received items, in text order; they are compared with
    // includeSections to stop early.
    std::vector<std::string> completed;

    auto setFlagsFor = [&](const std::string &name) {
        // Example: with includeSections {"A"}, a header [B] sets excluded, so B's item lines are
        // skipped, but B is still stored empty when keepEmptySections is on.
        excluded = contains(excludeSections, name) || (!includeSections.empty() && !contains(includeSections, name));
        raw = contains(rawSections, name);
    };
    // Stores the open section. A repeated name is merged into the stored
    // section when duplicates are allowed or the stored one is still empty;
    // at the end of the text also for the isolated section, which its own
    // header may reopen after other sections.
    auto closeOpenSection = [&](bool atEnd) -> bool {
        // An empty openName means no section is open yet; a section without items is skipped
        // unless keepEmptySections is set.
        if (openName.empty() || (openItems.empty() && !keepEmptySections))
            return true;
        auto stored = sections.find(openName);
        if (stored == sections.end()) {
            // Captured before the move leaves openItems without its items.
            bool hasItems = !openItems.empty();
            sections.emplace(openName, std::move(openItems));
            sectionOrder.push_back(openName);
            if (hasItems)
                completed.push_back(openName);
        } else if (allowDuplicateSections || stored->second.empty() || (atEnd && openName == isolatedSectionName)) {
            // merge() moves the nodes over, each after the stored items of its name.
            stored->second.merge(openItems);
        } else {
            // openItems is left as it is, because the caller abandons the parse.
            return false;
        }
        // A moved-from map is valid but unspecified, so it is cleared before the next section
        // reuses it.
        openItems.clear();
        return true;
    };

    // isolated holds only until the first header.
    bool isolated = tolerateIsolatedItems && !isolatedSectionName.empty();
    if (isolated) {
        openName = isolatedSectionName;
        setFlagsFor(openName);
    }

    LineReader lines(text);
    std::string line;
    while (lines.next(line)) {
        line = trimWhitespace(line, false, true);
        ++lineNumber;

        // Comments are skipped before unescaping, and only outside raw sections, so a raw section
        // keeps its comment lines as items.
        if (!raw && isCommentLine(line))
            continue;
        unescapeControlChars(line);

        // The flags of the new name are set before the open section is closed, and they govern the
        // lines that follow.
        if (!line.empty() && line.front() == '[' && line.back() == ']') {
            std::string name = line.substr(1, line.size() - 2);
            setFlagsFor(name);
            // Items gathered before a first header that names the isolated
            // section belong to that section, so it is not closed here.
            if (!(isolated && name == openName)) {
                if (!closeOpenSection(false))
                    return setError(IniError::DuplicateSection);
                openName = std::move(name);
            }
            isolated = false;
            // The comparison needs the exact order. Example: with include {A, B}, reading stops at
            // the first header after B, once A and B were both stored with items; that header's
            // section is not read.
            if (!includeSections.empty() && completed == includeSections)
                break;
            continue;
        }

        const bool hasEquals = line.find('=') != std::string::npos;
        // A raw line or a kept bare line becomes one iniNoName item, even when it contains '='.
        if ((keepBareLines && !hasEquals) || raw) {
            if (excluded)
                continue;
            // With no open section, such a line is dropped, except that a raw line holding '='
            // fails the parse.
            if (!openName.empty())
                openItems.emplace(iniNoName, std::move(line));
            else if (raw && hasEquals)
                return setError(IniError::ItemOutsideSection);
            continue;
        }
        // Lines without '=' and the lines of excluded sections end here.
        if (!hasEquals || excluded)
            continue;
        if (openName.empty())
            return setError(IniError::ItemOutsideSection);
        // The first '=' splits the line, so "a=b=c" gives name "a" and value "b=c".
        size_t equals = line.find('=');
        std::string value = line.substr(equals + 1);
        trimOfInPlace(value, ' ', true, false);
        openItems.emplace(trim(line.substr(0, equals), true, true), std::move(value));
    }

    // Passing true lets a reopened isolated section merge into its stored items at the end of the
    // text.
    if (!closeOpenSection(true))
        return setError(IniError::DuplicateSection);
    parsed = true;
    return setError(IniError::Ok);
}

void IniDocument::selectSection(const std::string &section)
{
    if (!findSection(section)) {
        setError(IniError::TargetMissing);
        return;
    }
    currentSection = section;
    setError(IniError::Ok);
}

std::string IniDocument::get(const std::string &section, const std::string &name)
{
    if (!parsed)
        return std::string();
    const IniItems *items = findSection(section);
    if (!items)
        return std::string();
    // With equal keys, lower_bound lands on the first of them, so the earliest line wins.
    auto found = items->lower_bound(name);
    return found != items->end() && found->first == name ? found->second : std::string();
}

bool IniDocument::getBool(const std::string &name)
{
    // Any value other than exactly "true", such as "True" or "1", reads as false.
    return !currentSection.empty() && get(currentSection, name) == "true";
}

int IniDocument::tryGet(const std::string &section, const std::string &name, std::string &value)
{
    if (!parsed)
        return setError(IniError::ParseError);
    const IniItems *items = findSection(section);
    if (!items)
        return setError(IniError::TargetMissing);
    auto found = items->lower_bound(name);
    if (found == items->end() || found->first != name)
        return setError(IniError::TargetMissing);
    value = found->second;
    return setError(IniError::Ok);
}

void IniDocument::tryGetNumber(const std::string &section, const std::string &name, int32_t &number)
{
    std::string value;
    // When tryGet fails or the value is empty, number is left unchanged, while tryGet has already
    // set lastError.
    if (tryGet(section, name, value) == 0 && !value.empty())
        readWholeDecimal(value, number);
}

void IniDocument::tryGetNumber(const std::string &section, const std::string &name, uint32_t &number)
{
    std::string value;
    if (tryGet(section, name, value) == 0 && !value.empty())
        readWholeDecimal(value, number);
}

void IniDocument::tryGetBool(const std::string &section, const std::string &name, bool &flag)
{
    std::string value;
    // Case matters here: "TRUE" sets flag to false.
    if (tryGet(section, name, value) == 0 && !value.empty())
        flag = value == "true";
}

bool IniDocument::hasItem(const std::string &section, const std::string &name)
{
    const IniItems *items = findSection(section);
    return items && items->find(name) != items->end();
}

bool IniDocument::hasItemWithPrefix(const std::string &section, const std::string &prefix)
{
    const IniItems *items = findSection(section);
    if (!items)
        return false;
    // Names sharing a prefix sort directly at or after the prefix itself.
    auto candidate = items->lower_bound(prefix);
    // Example: for prefix "ab", the names "ab" and "abc" sort at or after it, and "ac" does not
    // match. An empty prefix matches the first item of any non-empty section.
    return candidate != items->end() && startsWith(candidate->first, prefix);
}

void IniDocument::getSectionItems(const std::string &section, IniItems &items)
{
    // Unlike hasItem, this requires parsed; both failures report -2, not -1.
    const IniItems *stored = parsed ? findSection(section) : nullptr;
    if (!stored) {
        setError(IniError::TargetMissing);
        return;
    }
    items = *stored;
    setError(IniError::Ok);
}

void IniDocument::getAllWithPrefix(const std::string &section, const std::string &prefix,
                                   std::vector<std::string> &values)
{
    if (!parsed) {
        setError(IniError::ParseError);
        return;
    }
    const IniItems *items = findSection(section);
    if (!items) {
        setError(IniError::TargetMissing);
        return;
    }
    // The matches sit next to each other from lower_bound onward, so the loop stops at the first
    // name without the prefix.
    for (auto item = items->lower_bound(prefix); item != items->end() && startsWith(item->first, prefix); ++item)
        values.push_back(item->second);
    setError(IniError::Ok);
}

void IniDocument::addItem(const std::string &section, std::string name, std::string value)
{
    if (section.empty()) {
        setError(IniError::TargetMissing);
        return;
    }
    // A document built only through addItem becomes readable by get and toString.
    parsed = true;
    auto stored = sections.find(section);
    if (stored == sections.end()) {
        // A section enters sectionOrder once, when it is created; an existing section keeps its
        // place.
        stored = sections.emplace(section, IniItems()).first;
        sectionOrder.push_back(section);
    }
    stored->second.emplace(std::move(name), std::move(value));
    setError(IniError::Ok);
}

void IniDocument::addItem(std::string name, std::string value)
{
    // An empty currentSection leads to -2 in the other form.
    addItem(currentSection, std::move(name), std::move(value));
}

void IniDocument::clearSection(const std::string &section)
{
    auto stored = sections.find(section);
    if (stored == sections.end())
        return;
    stored->second.clear();
    if (cache_.sectionName == section)
        cache_.reset();
}

std::string IniDocument::toString() const
{
    if (!parsed)
        return std::string();
    std::string output;
    for (const std::string &sectionName : sectionOrder) {
        // Parse unescapes header lines, so an escaped name reads back whole.
        std::string header = sectionName;
        escapeControlChars(header);
        output += '[';
        output += header;
        output += "]\n";
        auto stored = sections.find(sectionName);
        // A name in sectionOrder that has no stored section is written like an empty section: its
        // header, then a blank line.
        if (stored == sections.end() || stored->second.empty()) {
            output += "\n";
            continue;
        }
        // After the loop, value holds the last item's escaped value, which decides whether a
        // trailing blank line is written.
        std::string value;
        for (const auto &item : stored->second) {
            value = item.second;
            escapeControlChars(value);
            if (item.first != iniNoName) {
                // A name may come from a node remark; escaped, a line feed in
                // it cannot start a line or section of its own.
                std::string name = item.first;
                escapeControlChars(name);
                output += name;
                output += '=';
            }
            output += value;
            output += '\n';
        }
        // A raw section whose last kept line is empty already ends with a blank line, so no second
        // one is added.
        if (!value.empty())
            output += "\n";
    }
    return output;
}

std::string IniDocument::lastErrorText() const
{
    std::string text;
    switch (static_cast<IniError>(lastError)) {
    case IniError::EmptyDocument:
        text = "Empty document";
        break;
    case IniError::DuplicateSection:
        text = "Duplicate section";
        break;
    case IniError::ItemOutsideSection:
        text = "Item exists outside of any section";
        break;
    case IniError::TargetMissing:
        text = "Target does not exist";
        break;
    case IniError::ParseError:
        text = "Parse error";
        break;
    default:
        text = "Undefined";
    }
    return parsed ? text : "line " + std::to_string(lineNumber) + ": " + text;
}
