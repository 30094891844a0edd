#include "nodes/node_match.h"

#include "common/regex.h"
#include "common/string_utils.h"

#include <iterator>

namespace {

using Selector = NodeRule::Selector;

struct SelectorForm
{
    const char *prefix;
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
    const auto index = static_cast<size_t>(kind);
    if (kind == ProxyKind::Unknown || index >= std::size(selectorTypeNames))
        return false;
    return regexFullMatch(selectorTypeNames[index], expression);
}

// One range term: the first form that fits the whole term decides what it
// does; returns the new result.
bool applyRangeTerm(const std::string &term, int32_t value, bool result)
{
    std::string a, b;
    auto fits = [&](const char *pattern) { return regexCapture(term, pattern, 3, nullptr, &a, &b) == 0; };
    if (fits(R"(^(-?\d+)$)"))
        return result || value == toInt(a);
    if (fits(R"(^(\d+)-(\d+)$)"))
        return result || (toInt(a) <= value && value <= toInt(b));
    // The sign after "!" is dropped: "!-3" excludes 3.
    if (fits(R"(^\!-?(\d+)$)"))
        return value != toInt(a);
    if (fits(R"(^\!(\d+)-(\d+)$)"))
        return value < toInt(a) || value > toInt(b);
    if (fits(R"(^(\d+)-$)"))
        return result || value <= toInt(a);
    if (fits(R"(^(\d+)\+$)"))
        return result || value >= toInt(a);
    return result;
}

// The form of the rule's selector, or null when it has none.
const SelectorForm *selectorFormOf(const std::string &rule)
{
    if (!startsWith(rule, "!!"))
        return nullptr;
    for (const SelectorForm &form : selectorForms) {
        if (startsWith(rule, form.prefix))
            return &form;
    }
    return nullptr;
}

} // namespace

NodeRule parseNodeRule(const std::string &rule)
{
    NodeRule parsed;
    if (const SelectorForm *form = selectorFormOf(rule)) {
        parsed.selector = form->selector;
        regexCapture(rule, form->pattern, 3, nullptr, &parsed.value, &parsed.remainder);
    } else {
        parsed.remainder = rule;
    }
    if (parsed.selector == Selector::Group || parsed.selector == Selector::Server)
        parsed.valuePattern = RegexPattern(parsed.value);
    parsed.remainderPattern = RegexPattern(parsed.remainder);
    return parsed;
}

bool passesSelector(const NodeRule &rule, const Proxy &node)
{
    switch (rule.selector) {
    case Selector::None:
        return true;
    case Selector::Group:
        return regexFind(node.Group, rule.valuePattern);
    case Selector::GroupId:
        return numberInRanges(rule.value, node.GroupId);
    case Selector::Insert:
        return numberInRanges(rule.value, -node.GroupId);
    case Selector::Type:
        return typeMatches(node.Type, rule.value);
    case Selector::Port:
        return numberInRanges(rule.value, node.Port);
    case Selector::Server:
        return regexFind(node.Hostname, rule.valuePattern);
    }
    return false;
}

bool matchesNodeRule(const NodeRule &rule, const Proxy &node)
{
    return passesSelector(rule, node) && (rule.remainder.empty() || regexFind(node.Remark, rule.remainderPattern));
}

bool matchNodeRule(const std::string &rule, std::string &remainder, const Proxy &node)
{
    NodeRule parsed = parseNodeRule(rule);
    remainder = std::move(parsed.remainder);
    return passesSelector(parsed, node);
}

bool numberInRanges(const std::string &ranges, int32_t value)
{
    bool result = false;
    for (const std::string &term : split(ranges, ","))
        result = applyRangeTerm(term, value, result);
    return result;
}
