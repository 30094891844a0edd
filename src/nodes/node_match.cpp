/*
 * Parses node-matching rules into NodeRule and tests nodes against them. parseNodeRule picks the
 * selector by prefix, captures its value and the Remark expression, and prepares what the selector
 * needs once: compiled patterns for group and server, range terms for group id, insert and port,
 * and a type bitmask for type. passesSelector decides the selector alone, and ruleSelectsNode adds
 * the Remark search. The string-taking entry points parse on every call.
 */
#include "nodes/node_match.h"

#include "common/regex.h"
#include "common/string_utils.h"

#include <iterator>

namespace {

using Selector = NodeRule::Selector;

struct SelectorForm
{
    const char *prefix;
    // Group 1 captures the value, lazily up to the first "!!"; group 2 captures the Remark
    // expression after it, so "!!GROUP=HK!!Premium" gives "HK" and "Premium".
    const char *pattern;
    Selector selector;
};

// Tried in this order; "!!GROUP=" comes first and does not swallow
// "!!GROUPID=" because the prefixes end in "=".
const SelectorForm selectorForms[] = {
    {"!!GROUP=", R"(^!!(?:GROUP)=(.+?)(?:!!(.*))?$)", Selector::Group},
    {"!!GROUPID=", R"(^!!(?:GROUPID|INSERT)=([\d\-+!,]+)(?:!!(.*))?$)", Selector::GroupId},
    {"!!INSERT=", R"(^!!(?:GROUPID|INSERT)=([\d\-+!,]+)(?:!!(.*))?$)", Selector::Insert},
    {"!!TYPE=", R"(^!!(?:TYPE)=(.+?)(?:!!(.*))?$)", Selector::Type},
    {"!!PORT=", R"(^!!(?:PORT)=(.+?)(?:!!(.*))?$)", Selector::Port},
    {"!!SERVER=", R"(^!!(?:SERVER)=(.+?)(?:!!(.*))?$)", Selector::Server},
};

// The names the type selector matches, by ProxyKind; upper case, unlike the
// display names. Unknown has none and never matches.
const char *const selectorTypeNames[] = {"", "SS", "SSR", "VMESS", "TROJAN", "SNELL", "HTTP", "HTTPS", "SOCKS5"};

bool typeMatches(ProxyKind kind, const std::string &expression)
{
    // The array is indexed by ProxyKind's numeric value; the bound check guards kinds beyond its
    // end.
    const auto index = static_cast<size_t>(kind);
    if (kind == ProxyKind::Unknown || index >= std::size(selectorTypeNames))
        return false;
    return regexFullMatch(selectorTypeNames[index], expression);
}

// Each bit k records whether ProxyKind k passes: "SS|SSR" full-matches names 1 and 2, which sets
// bits 1 and 2 for the value 6.
uint32_t passingTypesOf(const std::string &expression)
{
    uint32_t passing = 0;
    for (size_t index = 0; index < std::size(selectorTypeNames); ++index) {
        if (typeMatches(static_cast<ProxyKind>(index), expression))
            passing |= 1u << index;
    }
    return passing;
}

bool typePasses(uint32_t passingTypes, ProxyKind kind)
{
    const auto index = static_cast<size_t>(kind);
    return index < std::size(selectorTypeNames) && (passingTypes >> index & 1u) != 0;
}

// One range term: the first form that fits the whole term decides what it does.
RangeTerm parseRangeTerm(const std::string &term)
{
    using Form = RangeTerm::Form;
    std::string a, b;
    // A form fits when regexCapture returns 0; a and b receive its first and second captures.
    auto fits = [&](const char *pattern) { return regexCapture(term, pattern, 3, nullptr, &a, &b) == 0; };
    auto read = [&](Form form) { return RangeTerm{form, toInt(a), toInt(b)}; };
    // Forms are tried in order and each is anchored to the whole term: "5" is Equal, "3-5"
    // Between, "3-" AtMost and "3+" AtLeast, while "-3-5" fits none and is Ignored.
    if (fits(R"(^(-?\d+)$)"))
        return read(Form::Equal);
    if (fits(R"(^(\d+)-(\d+)$)"))
        return read(Form::Between);
    // The sign after "!" is dropped: "!-3" excludes 3.
    if (fits(R"(^\!-?(\d+)$)"))
        return read(Form::NotEqual);
    if (fits(R"(^\!(\d+)-(\d+)$)"))
        return read(Form::NotBetween);
    if (fits(R"(^(\d+)-$)"))
        return read(Form::AtMost);
    if (fits(R"(^(\d+)\+$)"))
        return read(Form::AtLeast);
    return RangeTerm();
}

// Returns the new result.
bool applyRangeTerm(const RangeTerm &term, int32_t value, bool result)
{
    using Form = RangeTerm::Form;
    switch (term.form) {
    case Form::Ignored:
        return result;
    case Form::Equal:
        // Positive forms can turn the result true but never false.
        return result || value == term.first;
    case Form::Between:
        return result || (term.first <= value && value <= term.last);
    case Form::NotEqual:
        // Negated forms replace the result, so order counts: for the value 2, "1-3,!2" ends false
        // while "!2,1-3" ends true.
        return value != term.first;
    case Form::NotBetween:
        return value < term.first || value > term.last;
    case Form::AtMost:
        return result || value <= term.first;
    case Form::AtLeast:
        return result || value >= term.first;
    }
    return result;
}

// The form of the rule's selector, or null when it has none.
const SelectorForm *selectorFormOf(const std::string &rule)
{
    // Rules without "!!" skip the prefix scan.
    if (!startsWith(rule, "!!"))
        return nullptr;
    for (const SelectorForm &form : selectorForms) {
        if (startsWith(rule, form.prefix))
            return &form;
    }
    // An unknown "!!" prefix gives no selector, so the whole rule, "!!" included, becomes the
    // Remark expression.
    return nullptr;
}

} // namespace

NodeRule parseNodeRule(const std::string &rule)
{
    NodeRule parsed;
    if (const SelectorForm *form = selectorFormOf(rule)) {
        parsed.selector = form->selector;
        // When the pattern does not fit, value and remainder stay empty, so "!!PORT=" reads no
        // ranges and passes no node.
        regexCapture(rule, form->pattern, 3, nullptr, &parsed.value, &parsed.remainder);
    } else {
        parsed.remainder = rule;
    }
    switch (parsed.selector) {
    case Selector::Group:
    case Selector::Server:
        parsed.valuePattern = RegexPattern(parsed.value);
        break;
    case Selector::GroupId:
    case Selector::Insert:
    case Selector::Port:
        parsed.ranges = parseRanges(parsed.value);
        break;
    case Selector::Type:
        parsed.passingTypes = passingTypesOf(parsed.value);
        break;
    case Selector::None:
        break;
    }
    // Compiled even when empty; ruleSelectsNode tests for the empty remainder before searching
    // with it.
    parsed.remainderPattern = RegexPattern(parsed.remainder);
    return parsed;
}

bool passesSelector(const NodeRule &rule, const Proxy &node)
{
    switch (rule.selector) {
    case Selector::None:
        return true;
    case Selector::Group:
        // This is a search, not a full match, so "!!GROUP=HK" also passes the group "HKT".
        return regexFind(node.Group, rule.valuePattern);
    case Selector::GroupId:
        return numberInRanges(rule.ranges, node.GroupId);
    case Selector::Insert:
        // The sign is flipped, so a GroupId of -2 is tested as 2 and "!!INSERT=2" selects it.
        return numberInRanges(rule.ranges, -node.GroupId);
    case Selector::Type:
        return typePasses(rule.passingTypes, node.Type);
    case Selector::Port:
        return numberInRanges(rule.ranges, node.Port);
    case Selector::Server:
        return regexFind(node.Hostname, rule.valuePattern);
    }
    return false;
}

bool ruleSelectsNode(const NodeRule &rule, const Proxy &node)
{
    return passesSelector(rule, node) && (rule.remainder.empty() || regexFind(node.Remark, rule.remainderPattern));
}

bool matchNodeRule(const std::string &rule, std::string &remainder, const Proxy &node)
{
    NodeRule parsed = parseNodeRule(rule);
    // The whole rule is parsed, patterns included, though only the selector is tested here.
    remainder = std::move(parsed.remainder);
    return passesSelector(parsed, node);
}

std::vector<RangeTerm> parseRanges(const std::string &ranges)
{
    std::vector<RangeTerm> terms;
    for (const std::string &term : split(ranges, ","))
        terms.push_back(parseRangeTerm(term));
    return terms;
}

bool numberInRanges(const std::vector<RangeTerm> &ranges, int32_t value)
{
    bool result = false;
    for (const RangeTerm &term : ranges)
        result = applyRangeTerm(term, value, result);
    return result;
}

bool numberInRanges(const std::string &ranges, int32_t value)
{
    return numberInRanges(parseRanges(ranges), value);
}
