#include "nodes/node_match.h"

#include "common/regex.h"
#include "common/string_utils.h"

#include <iterator>

namespace {

enum class Selector
{
    Group,
    GroupId,
    Insert,
    Type,
    Port,
    Server
};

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

bool selectorPasses(Selector selector, const std::string &value, const Proxy &node)
{
    switch (selector) {
    case Selector::Group:
        return regexFind(node.Group, value);
    case Selector::GroupId:
        return numberInRanges(value, node.GroupId);
    case Selector::Insert:
        return numberInRanges(value, -node.GroupId);
    case Selector::Type:
        return typeMatches(node.Type, value);
    case Selector::Port:
        return numberInRanges(value, node.Port);
    case Selector::Server:
        return regexFind(node.Hostname, value);
    }
    return false;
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

} // namespace

bool matchNodeRule(const std::string &rule, std::string &remainder, const Proxy &node)
{
    if (startsWith(rule, "!!")) {
        for (const SelectorForm &form : selectorForms) {
            if (!startsWith(rule, form.prefix))
                continue;
            std::string value;
            remainder.clear();
            regexCapture(rule, form.pattern, 3, nullptr, &value, &remainder);
            return selectorPasses(form.selector, value, node);
        }
    }
    remainder = rule;
    return true;
}

bool numberInRanges(const std::string &ranges, int32_t value)
{
    bool result = false;
    for (const std::string &term : split(ranges, ","))
        result = applyRangeTerm(term, value, result);
    return result;
}
