// The INI reader and writer: named sections of name=value items, read from
// text with a few options and written back as text. Used by the preference
// and external-configuration readers, the INI-style profile writers, the
// Surge-style proxy-section reader and the small INI files of the service.
//
// A document belongs to one thread: even the lookups write the section cache,
// so a shared document needs outside locking. Nothing here throws of its own
// or logs; failures show in the results and in `lastError`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The items of one section, ordered by name (byte-wise; on a common prefix
// the shorter name first). Every insertion puts a new item after the items
// of the same name, so equal names keep the order of their lines. A line kept
// whole is an item named `iniNoName` whose value is the line.
using IniItems = std::multimap<std::string, std::string>;
// Section name to its items, ordered by name; the text order lives in
// `IniDocument::sectionOrder`.
using IniSections = std::map<std::string, IniItems>;

// The item name of a line kept whole (a bare line, or any line of a raw section).
inline const std::string iniNoName = "{NONAME}";

// Result codes kept in `IniDocument::lastError`.
enum class IniError : int32_t
{
    Ok = 0,
    ParseError = -1,         // a lookup on a document that holds no parsed content
    TargetMissing = -2,      // a missing section or item; an empty section name when adding
    ItemOutsideSection = -3, // parse: an item line where no section is open
    DuplicateSection = -4,   // parse: a repeated section header
    EmptyDocument = -5,      // parse: empty text
};

class IniDocument
{
  public:
    // True after a successful parse, and as soon as an item is added.
    bool parsed = false;
    // Target of the two-argument addItem and of getBool. Callers may assign
    // it directly, also to a section that does not exist yet (addItem then
    // creates it); selectSection is the checked setter. Parse leaves it alone.
    std::string currentSection;
    // Writing to `sections` directly is allowed, but never erase a section
    // from it: the lookup cache may point at it.
    IniSections sections;

    // Options and section lists: set them after construction, before parse.
    // Sections whose lines parse drops (the sections are still stored empty
    // when keepEmptySections is on).
    std::vector<std::string> excludeSections;
    // When not empty, the only sections whose lines parse keeps; reading
    // stops once exactly these sections, in this order, have been read.
    std::vector<std::string> includeSections;
    // Sections whose every line (comments and empty lines too) is kept whole
    // as an `iniNoName` item. Trailing whitespace is still removed and the
    // escapes backslash-n, -r and -t still become control characters.
    std::vector<std::string> rawSections;

    // Section names in the order they were first stored: the output order.
    std::vector<std::string> sectionOrder;
    // With tolerateIsolatedItems: the section that receives the items before
    // the first header. When that header names this same section, those items
    // stay as its first items.
    std::string isolatedSectionName;
    // The last `IniError` code, as an int.
    int32_t lastError = 0;
    // Number of lines the last parse read (the failing line after a failure).
    uint32_t lineNumber = 0;

    // Convert valid UTF-8 text to the local encoding before parsing.
    bool convertUtf8 = false;
    // Keep lines without "=" as `iniNoName` items of the open section.
    bool keepBareLines = false;
    // Read lines before the first header into isolatedSectionName (only when
    // that name is not empty).
    bool tolerateIsolatedItems = false;
    // A repeated section adds its items to the stored one instead of failing.
    bool allowDuplicateSections = false;
    // Store sections that received no item.
    bool keepEmptySections = true;

    // Replaces the content with the sections read from the text (the options,
    // the three section lists and currentSection stay). Returns and stores in
    // lastError: 0; -5 for an empty text, which changes nothing else; -3 for
    // an item line outside any section; -4 for a repeated section. After -3 or
    // -4 the document is not parsed, but the sections stored before the
    // failure remain and lineNumber names the failing line (the number of
    // lines for a failure found at the end of the text). A leading UTF-8 BOM
    // is dropped; lines end at LF, or at CR when the text has no LF. Items are
    // cut at the first "=": the name is trimmed of spaces, the value loses its
    // leading spaces. Lines starting with ";", "#" or "//" and empty lines are
    // comments, except in raw sections.
    int parse(std::string text);

    // Makes the stored section current; lastError 0. A section that is not
    // stored changes nothing but lastError (-2).
    void selectSection(const std::string &section);

    // The value of the first item of that name; "" when the document is not
    // parsed or the section or item is missing. lastError is unchanged.
    std::string get(const std::string &section, const std::string &name);
    // True exactly when currentSection is set and its item is "true".
    bool getBool(const std::string &name);
    // Fills value with the first item of that name and returns 0; returns -1
    // when not parsed, -2 when the section or item is missing, and leaves
    // value alone then. The code is also stored in lastError.
    int tryGet(const std::string &section, const std::string &name, std::string &value);
    // As tryGet; the target changes only when the value is a decimal number
    // of the target's type (whitespace around it and a sign allowed) within
    // its range. The unsigned form refuses any minus sign.
    void tryGetNumber(const std::string &section, const std::string &name, int32_t &number);
    void tryGetNumber(const std::string &section, const std::string &name, uint32_t &number);
    // As tryGet; a non-empty value sets flag to (value == "true"), an empty or
    // missing one leaves it alone.
    void tryGetBool(const std::string &section, const std::string &name, bool &flag);

    // Whether the section holds an item of that name, or an item whose name
    // begins with prefix (an empty prefix: any item). False for a missing
    // section. These ignore `parsed` and leave lastError alone.
    bool hasItem(const std::string &section, const std::string &name);
    bool hasItemWithPrefix(const std::string &section, const std::string &prefix);

    // Replaces items with a copy of the section's items; lastError 0. When not
    // parsed or the section is missing, lastError is -2 and items stay.
    void getSectionItems(const std::string &section, IniItems &items);
    // Appends the values of the section's items whose names begin with prefix
    // (an empty prefix: all), in item order; values is not emptied first.
    // lastError: 0, -1 when not parsed, -2 for a missing section (nothing added).
    void getAllWithPrefix(const std::string &section, const std::string &prefix, std::vector<std::string> &values);

    // Adds the item after the section's items of the same name, creating the
    // section at the end of sectionOrder when it is missing, and marks the
    // document parsed; lastError 0. An empty section name adds nothing and
    // sets lastError to -2. The two-argument form adds to currentSection.
    void addItem(const std::string &section, std::string name, std::string value);
    void addItem(std::string name, std::string value);

    // Removes all items of a stored section; it keeps its place in the output.
    // A missing section changes nothing.
    void clearSection(const std::string &section);

    // The document as text, "" when not parsed: per section of sectionOrder a
    // "[name]" line, then its items ("name=value", or the value alone for
    // `iniNoName`), then an empty line when the section is empty or its last
    // value is not empty. Section names, item names and values are written
    // with LF, CR and TAB escaped (backslash-n, -r, -t), so none can open a
    // new line or section; parse reads them back. Lines end with LF.
    std::string toString() const;

    // The text of lastError ("Undefined" for 0 and unknown codes), prefixed
    // with "line <lineNumber>: " while the document is not parsed.
    std::string lastErrorText() const;

  private:
    // Remembers the last section looked up, so that a run of lookups in one
    // section skips the map search. Copies and moves start with an empty
    // cache and empty the source's, so it never points into another document.
    struct SectionCache
    {
        std::string sectionName;
        std::optional<IniSections::iterator> section;

        SectionCache() = default;
        SectionCache(const SectionCache &) {}
        SectionCache(SectionCache &&other) noexcept { other.reset(); }
        SectionCache &operator=(const SectionCache &)
        {
            reset();
            return *this;
        }
        SectionCache &operator=(SectionCache &&other) noexcept
        {
            reset();
            other.reset();
            return *this;
        }
        void reset()
        {
            sectionName.clear();
            section.reset();
        }
    };

    // The items of a stored section (refreshing the cache), or null.
    IniItems *findSection(const std::string &section);
    int setError(IniError code);

    SectionCache cache_;
};
