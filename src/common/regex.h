// Regular expressions of the whole system, on PCRE2 with UTF-8 patterns and
// subjects. Each function has its own fixed option set, so a pattern means
// the same wherever one function is used. A pattern that does not compile is
// never an error: tests give false, capture gives -1, replace its input.
// Compiled patterns are kept in a small per-thread cache, so every function
// is safe for concurrent use.
#pragma once

#include <memory>
#include <string>
#include <vector>

// The pattern matches the whole text (anchored at both ends, multi-line,
// without the alternative \U \u \x syntax).
bool regexFullMatch(const std::string &text, const std::string &pattern);
// The pattern matches somewhere in the text.
bool regexFind(const std::string &text, const std::string &pattern);
// The pattern compiles.
bool regexIsValid(const std::string &pattern);

// Captures over all matches: each match contributes its groups 0 up to its
// highest participating group (lower ones that took no part as empty texts),
// handed to the slots in order; a null slot discards its value and slots
// beyond the values keep theirs. Returns 0 when there was a match, else -1
// with no slot touched.
int regexCaptureInto(const std::string &text, const std::string &pattern, const std::vector<std::string *> &slots);

// regexCapture(text, pattern, count, slot...) with count slots, each a
// std::string* or nullptr.
template <typename... Slots>
int regexCapture(const std::string &text, const std::string &pattern, int count, Slots... slots)
{
    std::vector<std::string *> list{static_cast<std::string *>(slots)...};
    if (count >= 0 && static_cast<size_t>(count) < list.size())
        list.resize(count);
    return regexCaptureInto(text, pattern, list);
}

// PCRE2's extended substitution ($n, ${n}, case forcing, conditionals), of
// every match or only the first. "^" and "$" always match at line ends (the
// pattern is compiled multi-line), so there is no switch for it.
// Returns the text unchanged when the substitution fails.
std::string regexReplace(const std::string &text, const std::string &pattern, const std::string &replacement,
                         bool global = true);

// A search pattern compiled once, for callers that apply it to many texts:
// regexFind and regexReplace with it answer as they do with its text, without
// looking the pattern up on every call. A pattern that does not compile finds
// nothing and replaces nothing, and so does a default-made one, which holds
// no pattern. Copies share the compiled code, and any number of threads may
// use one at once.
struct CompiledRegex;
class RegexPattern
{
  public:
    RegexPattern() = default;
    explicit RegexPattern(const std::string &pattern);

  private:
    friend bool regexFind(const std::string &text, const RegexPattern &pattern);
    friend std::string regexReplace(const std::string &text, const RegexPattern &pattern,
                                    const std::string &replacement, bool global);
    friend bool regexReplaceInto(const std::string &text, const RegexPattern &pattern, const std::string &replacement,
                                 std::string &output);

    // Null when the pattern does not compile.
    std::shared_ptr<const CompiledRegex> compiled_;
};

bool regexFind(const std::string &text, const RegexPattern &pattern);
std::string regexReplace(const std::string &text, const RegexPattern &pattern, const std::string &replacement,
                         bool global = true);
// For callers that replace in many texts of which most do not match: when
// the pattern is found in the text and the substitution succeeds, output
// becomes regexReplace(text, pattern, replacement) and the result is true.
// Otherwise the result is false, regexReplace would return the text
// unchanged, and output holds no meaningful value. Output's room is reused,
// and nothing is copied for a text the pattern does not find.
bool regexReplaceInto(const std::string &text, const RegexPattern &pattern, const std::string &replacement,
                      std::string &output);

// The text without leading and trailing \s whitespace (space, tab, line feed,
// vertical tab, form feed, carriage return); inner lines are left as they are.
std::string regexTrim(const std::string &text);

// Turns the calling thread's cache of compiled patterns on (the default) or
// off; turning it off empties it, and every call then compiles its pattern
// afresh. Results are the same either way: this exists for benchmarks.
void regexSetPatternCacheEnabled(bool enabled);
