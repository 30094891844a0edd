// The node-matching rules of the include and exclude lists, group members,
// rename and emoji rules, which come from requests and external
// configurations. A rule read once must answer as the rule text does, and
// a range list read once as its text does.
#include "common/regex.h"
#include "nodes/node_match.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    Proxy node;
    node.Type = static_cast<ProxyKind>(input.ConsumeIntegralInRange<int32_t>(0, 8));
    // Intake numbers the groups from 0 up and the inserted ones from -1 down.
    node.GroupId = input.ConsumeIntegralInRange<int32_t>(-INT32_MAX, INT32_MAX);
    node.Port = input.ConsumeIntegral<uint16_t>();
    node.Group = input.ConsumeRandomLengthString(64);
    node.Hostname = input.ConsumeRandomLengthString(64);
    node.Remark = input.ConsumeRandomLengthString(128);
    const std::string rule = input.ConsumeRemainingBytesAsString();

    std::string remainder;
    const bool passes = matchNodeRule(rule, remainder, node);
    const NodeRule parsed = parseNodeRule(rule);
    require(parsed.remainder == remainder);
    require(ruleSelectsNode(parsed, node) == (passes && (remainder.empty() || regexFind(node.Remark, remainder))));

    // The rule text doubles as a range list.
    const int32_t value = node.GroupId;
    require(numberInRanges(rule, value) == numberInRanges(parseRanges(rule), value));
    return 0;
}
