#include "common/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

// A compiled pattern, held by the cache of the thread that compiled it and by
// the RegexPattern objects made from it. Matching only reads it, so threads
// may share it; the offsets of a match go to the matching thread's own block.
struct CompiledRegex
{
    explicit CompiledRegex(pcre2_code *compiledCode) : code(compiledCode)
    {
        uint32_t groups = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
        ovectorPairs = groups + 1;
        uint32_t newline = 0;
        pcre2_pattern_info(code, PCRE2_INFO_NEWLINE, &newline);
        crLfIsNewline =
            newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANY || newline == PCRE2_NEWLINE_ANYCRLF;
        // PCRE2 relies on these units itself unless told not to; then so do we.
        uint32_t allOptions = 0;
        pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &allOptions);
        if ((allOptions & PCRE2_NO_START_OPTIMIZE) == 0) {
            addRequiredUnit(PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT);
            addRequiredUnit(PCRE2_INFO_LASTCODETYPE, PCRE2_INFO_LASTCODEUNIT);
        }
    }
    ~CompiledRegex() { pcre2_code_free(code); }
    CompiledRegex(const CompiledRegex &) = delete;
    CompiledRegex &operator=(const CompiledRegex &) = delete;

    pcre2_code *code;
    // Room a match needs: the whole match and each group.
    uint32_t ovectorPairs = 0;
    // Whether a CR LF pair counts as one newline for this pattern, so that an
    // empty match is never retried between its two bytes.
    bool crLfIsNewline = false;
    // ASCII code units that every match contains, as PCRE2 recorded them
    // (the first and the last literal), in either case of a letter since the
    // pattern may ignore case. A text without one of them cannot match, which
    // is cheaper to see than to ask the matcher.
    struct RequiredUnit
    {
        char lower;
        char upper;
    };
    RequiredUnit requiredUnits[2] = {};
    int requiredCount = 0;

  private:
    void addRequiredUnit(uint32_t typeWhat, uint32_t unitWhat)
    {
        uint32_t type = 0;
        uint32_t unit = 0;
        pcre2_pattern_info(code, typeWhat, &type);
        pcre2_pattern_info(code, unitWhat, &unit);
        if (type != 1 || unit >= 0x80)
            return;
        const char lower = static_cast<char>(unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit);
        const char upper = static_cast<char>(unit >= 'a' && unit <= 'z' ? unit - ('a' - 'A') : unit);
        requiredUnits[requiredCount++] = {lower, upper};
    }
};

namespace {

constexpr uint32_t fullMatchOptions = PCRE2_ANCHORED | PCRE2_ENDANCHORED | PCRE2_UTF | PCRE2_MULTILINE;
constexpr uint32_t searchOptions = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MULTILINE;
constexpr uint32_t validityOptions = PCRE2_UTF | PCRE2_ALT_BSUX;
constexpr uint32_t replaceOptions = PCRE2_UTF | PCRE2_MULTILINE | PCRE2_ALT_BSUX;
constexpr uint32_t substituteOptions = PCRE2_SUBSTITUTE_UNKNOWN_UNSET | PCRE2_SUBSTITUTE_UNSET_EMPTY |
                                       PCRE2_SUBSTITUTE_EXTENDED | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;

// Rule lists apply a few dozen patterns to every node; this keeps them all
// while bounding what a thread fed many one-off patterns holds.
constexpr size_t patternCacheCapacity = 256;

PCRE2_SPTR subjectOf(const std::string &text)
{
    return reinterpret_cast<PCRE2_SPTR>(text.data());
}

using PatternPtr = std::shared_ptr<const CompiledRegex>;

// Null when the pattern does not compile. A pattern that is kept for reuse
// is also compiled to machine code, which pays off from its second match on;
// where that is not possible the interpreter runs it, with the same results.
PatternPtr compilePattern(const std::string &pattern, uint32_t options, bool keptForReuse)
{
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code *code = pcre2_compile(subjectOf(pattern), pattern.size(), options, &errorCode, &errorOffset, nullptr);
    if (!code)
        return nullptr;
    if (keptForReuse)
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return std::make_shared<const CompiledRegex>(code);
}

// Least-recently-used cache of compile results keyed by (pattern, options);
// patterns that do not compile are kept as null results too.
class PatternCache
{
  public:
    PatternPtr get(const std::string &pattern, uint32_t options)
    {
        if (!enabled_)
            return compilePattern(pattern, options, false);
        auto found = index_.find(Key{pattern, options});
        if (found != index_.end()) {
            entries_.splice(entries_.begin(), entries_, found->second);
            return found->second->compiled;
        }
        PatternPtr compiled = compilePattern(pattern, options, true);
        if (entries_.size() == patternCacheCapacity) {
            index_.erase(Key{entries_.back().pattern, entries_.back().options});
            entries_.pop_back();
        }
        entries_.push_front(Entry{pattern, options, compiled});
        index_.emplace(Key{entries_.front().pattern, options}, entries_.begin());
        return compiled;
    }

    void setEnabled(bool enabled)
    {
        enabled_ = enabled;
        if (!enabled) {
            index_.clear();
            entries_.clear();
        }
    }

  private:
    struct Entry
    {
        std::string pattern;
        uint32_t options;
        PatternPtr compiled;
    };
    // The view points into the pattern of an entry (list nodes never move),
    // or into the caller's pattern for a lookup.
    struct Key
    {
        std::string_view pattern;
        uint32_t options;
        bool operator==(const Key &other) const { return options == other.options && pattern == other.pattern; }
    };
    struct KeyHash
    {
        size_t operator()(const Key &key) const
        {
            return std::hash<std::string_view>()(key.pattern) ^
                   (static_cast<size_t>(key.options) * 0x9e3779b97f4a7c15u);
        }
    };

    bool enabled_ = true;
    std::list<Entry> entries_;
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

thread_local PatternCache patternCache;

// The calling thread's match block, with room for at least the offsets the
// pattern needs. Every pattern of the thread uses this one block, so a match
// costs no allocation; a match's offsets are read before the next one starts.
pcre2_match_data *matchDataFor(const CompiledRegex &compiled)
{
    struct Block
    {
        ~Block() { pcre2_match_data_free(data); }
        pcre2_match_data *data = nullptr;
        uint32_t pairs = 0;
    };
    thread_local Block block;
    if (block.pairs < compiled.ovectorPairs) {
        pcre2_match_data *larger = pcre2_match_data_create(compiled.ovectorPairs, nullptr);
        if (!larger)
            throw std::bad_alloc();
        pcre2_match_data_free(block.data);
        block.data = larger;
        block.pairs = compiled.ovectorPairs;
    }
    return block.data;
}

// PCRE2_NO_UTF_CHECK for a text of ASCII bytes only, which is valid UTF-8
// as it stands: a rule list matches the same short text against many
// patterns, and PCRE2 would check it again before each of them.
uint32_t utfCheckOption(const std::string &text)
{
    // Eight bytes at a time: remarks are short, and this runs before every match.
    uint64_t bits = 0;
    size_t index = 0;
    for (; index + sizeof bits <= text.size(); index += sizeof bits) {
        uint64_t word;
        std::memcpy(&word, text.data() + index, sizeof word);
        bits |= word;
    }
    for (; index < text.size(); ++index)
        bits |= static_cast<unsigned char>(text[index]);
    return (bits & 0x8080808080808080u) == 0 ? PCRE2_NO_UTF_CHECK : 0;
}

// Whether the text lacks a code unit every match of the pattern contains, so
// that no match can exist. PCRE2 makes the same test before matching a short
// text (it records no unit that a character beyond ASCII matches caselessly);
// an ASCII byte never occurs inside a longer UTF-8 sequence, and an invalid
// text matches nothing anyway.
bool lacksRequiredUnit(const CompiledRegex &compiled, const std::string &text)
{
    for (int index = 0; index < compiled.requiredCount; ++index) {
        const CompiledRegex::RequiredUnit &unit = compiled.requiredUnits[index];
        if (text.find(unit.lower) == std::string::npos &&
            (unit.upper == unit.lower || text.find(unit.upper) == std::string::npos))
            return true;
    }
    return false;
}

// One match attempt. Machine code has a smaller stack than the interpreter's
// heap-based one, so a match that runs out of it is repeated interpreted:
// the answer never depends on how the pattern was compiled.
int matchAt(const CompiledRegex &compiled, const std::string &text, size_t offset, uint32_t options,
            pcre2_match_data *data)
{
    int result = PCRE2_ERROR_JIT_BADOPTION;
    // With the text known to be valid and no other option, the general entry
    // would only check its arguments and hand over to the machine code; a
    // pattern without machine code answers PCRE2_ERROR_JIT_BADOPTION.
    if (options == PCRE2_NO_UTF_CHECK)
        result = pcre2_jit_match(compiled.code, subjectOf(text), text.size(), offset, options, data, nullptr);
    if (result == PCRE2_ERROR_JIT_BADOPTION)
        result = pcre2_match(compiled.code, subjectOf(text), text.size(), offset, options, data, nullptr);
    if (result == PCRE2_ERROR_JIT_STACKLIMIT)
        result =
            pcre2_match(compiled.code, subjectOf(text), text.size(), offset, options | PCRE2_NO_JIT, data, nullptr);
    return result;
}

// The offset of the character after the one at offset (a whole UTF-8
// sequence, or a CR LF pair when that is a newline).
size_t nextCharacterOffset(const std::string &text, size_t offset, bool crLfIsNewline)
{
    if (crLfIsNewline && offset + 1 < text.size() && text[offset] == '\r' && text[offset + 1] == '\n')
        return offset + 2;
    ++offset;
    while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
        ++offset;
    return offset;
}

// Finds the matches of the pattern from the start of the text to its end, as
// a find-all loop does, calling onMatch(groupCount, ovector) for each until it
// returns false. After an empty match the search first tries a non-empty match
// at the same place, then moves on by one character. A matching error (such
// as invalid UTF-8 in the text) ends the search.
template <typename OnMatch> void forEachMatch(const CompiledRegex &compiled, const std::string &text, OnMatch onMatch)
{
    pcre2_match_data *data = matchDataFor(compiled);
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
    const uint32_t utfCheck = utfCheckOption(text);
    size_t offset = 0;
    uint32_t options = 0;
    for (;;) {
        int result = matchAt(compiled, text, offset, options | utfCheck, data);
        if (result == PCRE2_ERROR_NOMATCH && options != 0) {
            offset = nextCharacterOffset(text, offset, compiled.crLfIsNewline);
            options = 0;
            continue;
        }
        if (result < 0 || !onMatch(result, ovector))
            return;
        if (ovector[0] == ovector[1]) {
            if (ovector[1] == text.size())
                return;
            options = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
        } else {
            options = 0;
        }
        offset = ovector[1];
    }
}

// Whether the pattern matches at least once; the first match settles it.
// False when the pattern did not compile (null).
bool matchesSomewhere(const std::string &text, const CompiledRegex *compiled)
{
    return compiled && !lacksRequiredUnit(*compiled, text) &&
           matchAt(*compiled, text, 0, utfCheckOption(text), matchDataFor(*compiled)) > 0;
}

// With PCRE2_SUBSTITUTE_MATCHED in options, the first match is the one the
// thread's match block holds for this pattern and text.
int substitute(const CompiledRegex &compiled, const std::string &text, const std::string &replacement, uint32_t options,
               std::string &output, PCRE2_SIZE &length)
{
    pcre2_match_data *data = matchDataFor(compiled);
    auto run = [&](uint32_t matchOptions) {
        length = output.size();
        return pcre2_substitute(compiled.code, subjectOf(text), text.size(), 0, options | matchOptions, data, nullptr,
                                subjectOf(replacement), replacement.size(),
                                reinterpret_cast<PCRE2_UCHAR *>(output.data()), &length);
    };
    int result = run(0);
    // As in matchAt: a substitution never fails only because of machine code.
    // The failed pass may have overwritten the first match, so it is sought
    // again.
    if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
        options &= ~PCRE2_SUBSTITUTE_MATCHED;
        result = run(PCRE2_NO_JIT);
    }
    return result;
}

// Writes the substitution of every match (or the first) to output, reusing
// its room; false when the substitution fails. firstMatched: the thread's
// match block holds the first match of this pattern in this text.
bool substituteInto(const CompiledRegex &compiled, const std::string &text, const std::string &replacement, bool global,
                    bool firstMatched, std::string &output)
{
    const uint32_t options = substituteOptions | (global ? PCRE2_SUBSTITUTE_GLOBAL : 0);
    output.resize(std::max(output.capacity(), text.size() + replacement.size() + 64));
    PCRE2_SIZE length = 0;
    int result = substitute(compiled, text, replacement, options | (firstMatched ? PCRE2_SUBSTITUTE_MATCHED : 0),
                            output, length);
    if (result == PCRE2_ERROR_NOMEMORY) {
        // The first pass reported the size it needs, terminating zero included.
        // It also matched on to the end, so the retry matches from the start.
        output.resize(length);
        result = substitute(compiled, text, replacement, options, output, length);
    }
    if (result < 0)
        return false;
    output.resize(length);
    return true;
}

// regexReplace with a compiled pattern; the text unchanged when the pattern
// did not compile (null).
std::string replaceMatches(const std::string &text, const CompiledRegex *compiled, const std::string &replacement,
                           bool global)
{
    std::string output;
    if (!compiled || !substituteInto(*compiled, text, replacement, global, false, output))
        return text;
    return output;
}

} // namespace

void regexSetPatternCacheEnabled(bool enabled)
{
    patternCache.setEnabled(enabled);
}

bool regexFullMatch(const std::string &text, const std::string &pattern)
{
    return matchesSomewhere(text, patternCache.get(pattern, fullMatchOptions).get());
}

bool regexFind(const std::string &text, const std::string &pattern)
{
    return matchesSomewhere(text, patternCache.get(pattern, searchOptions).get());
}

bool regexIsValid(const std::string &pattern)
{
    return patternCache.get(pattern, validityOptions) != nullptr;
}

int regexCaptureInto(const std::string &text, const std::string &pattern, const std::vector<std::string *> &slots)
{
    PatternPtr compiled = patternCache.get(pattern, searchOptions);
    if (!compiled)
        return -1;
    // Values are collected before any slot is written, so a slot may be the
    // text itself. Matches past the ones that fill the slots change nothing.
    std::vector<std::string> values;
    bool matched = false;
    forEachMatch(*compiled, text, [&](int groupCount, const PCRE2_SIZE *ovector) {
        matched = true;
        for (int group = 0; group < groupCount && values.size() < slots.size(); ++group) {
            PCRE2_SIZE start = ovector[2 * group];
            values.push_back(start == PCRE2_UNSET ? std::string() : text.substr(start, ovector[2 * group + 1] - start));
        }
        return values.size() < slots.size();
    });
    if (!matched)
        return -1;
    for (size_t index = 0; index < values.size(); ++index) {
        if (slots[index])
            *slots[index] = std::move(values[index]);
    }
    return 0;
}

std::string regexReplace(const std::string &text, const std::string &pattern, const std::string &replacement,
                         bool global)
{
    return replaceMatches(text, patternCache.get(pattern, replaceOptions).get(), replacement, global);
}

// One compiled pattern serves both the search and the substitution.
static_assert(searchOptions == replaceOptions);

RegexPattern::RegexPattern(const std::string &pattern) : compiled_(patternCache.get(pattern, searchOptions)) {}

bool regexFind(const std::string &text, const RegexPattern &pattern)
{
    return matchesSomewhere(text, pattern.compiled_.get());
}

std::string regexReplace(const std::string &text, const RegexPattern &pattern, const std::string &replacement,
                         bool global)
{
    return replaceMatches(text, pattern.compiled_.get(), replacement, global);
}

bool regexReplaceInto(const std::string &text, const RegexPattern &pattern, const std::string &replacement,
                      std::string &output)
{
    const CompiledRegex *compiled = pattern.compiled_.get();
    if (!compiled || lacksRequiredUnit(*compiled, text) ||
        matchAt(*compiled, text, 0, utfCheckOption(text), matchDataFor(*compiled)) <= 0)
        return false;
    return substituteInto(*compiled, text, replacement, true, true, output);
}

std::string regexTrim(const std::string &text)
{
    // The \s class without Unicode properties: space, HT, LF, VT, FF, CR.
    static const char whitespace[] = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(whitespace);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}
