/*
 * Picks a client profile from a User-Agent by walking a constant, ordered table of known clients
 * and applying the first row that fits. detectClientFromUserAgent writes that row's target, Clash
 * name flag and Surge version into the caller's variables. ruleFits tests the prefix, then the
 * optional version pattern and minimum, with versionAtLeast comparing dotted versions numerically.
 */
#include "server/user_agent.h"

#include "common/regex.h"
#include "common/string_utils.h"

// Order decides the result because the first fitting row wins: "ClashX Pro" must precede "ClashX",
// which must precede "Clash", and each version-tested row precedes the bare row with its prefix.
const std::vector<UserAgentRule> userAgentRules = {
    {"ClashForAndroid", "\\/([0-9.]+)", "2.0", "clash", TriState::True, -1},
    {"ClashForAndroid", "\\/([0-9.]+)R", "", "clashr", TriState::False, -1},
    {"ClashForAndroid", "", "", "clash", TriState::False, -1},
    {"ClashforWindows", "\\/([0-9.]+)", "0.11", "clash", TriState::True, -1},
    {"ClashforWindows", "", "", "clash", TriState::False, -1},
    {"ClashX Pro", "", "", "clash", TriState::True, -1},
    {"ClashX", "\\/([0-9.]+)", "0.13", "clash", TriState::True, -1},
    {"Clash", "", "", "clash", TriState::True, -1},
    {"Kitsunebi", "", "", "v2ray", TriState::Undef, -1},
    {"Loon", "", "", "loon", TriState::Undef, -1},
    {"Pharos", "", "", "mixed", TriState::Undef, -1},
    {"Potatso", "", "", "mixed", TriState::Undef, -1},
    {"Quantumult%20X", "", "", "quanx", TriState::Undef, -1},
    {"Quantumult", "", "", "quan", TriState::Undef, -1},
    {"Qv2ray", "", "", "v2ray", TriState::Undef, -1},
    {"Shadowrocket", "", "", "mixed", TriState::Undef, -1},
    {"Surfboard", "", "", "surfboard", TriState::Undef, -1},
    {"Surge", "\\/([0-9.]+).*x86", "906", "surge", TriState::False, 4},
    {"Surge", "\\/([0-9.]+).*x86", "368", "surge", TriState::False, 3},
    {"Surge", "\\/([0-9.]+)", "1419", "surge", TriState::False, 4},
    {"Surge", "\\/([0-9.]+)", "900", "surge", TriState::False, 3},
    {"Surge", "", "", "surge", TriState::False, 2},
    {"Trojan-Qt5", "", "", "trojan", TriState::Undef, -1},
    {"V2rayU", "", "", "v2ray", TriState::Undef, -1},
    {"V2RayX", "", "", "v2ray", TriState::Undef, -1},
};

namespace {

bool ruleFits(const UserAgentRule &rule, const std::string &agent)
{
    if (!startsWith(agent, rule.prefix))
        return false;
    if (rule.version_pattern.empty())
        return true;
    std::string version;
    // Any non-zero result rejects the row, so an agent whose version cannot be read falls through
    // to a later row with the same prefix.
    if (regexCapture(agent, rule.version_pattern, 2, nullptr, &version) != 0)
        return false;
    // Example: "Surge/1000" fails the "1419" row (1000 < 1419), then fits the "900" row, giving
    // Surge version 3.
    return rule.min_version.empty() || versionAtLeast(version, rule.min_version);
}

} // namespace

void detectClientFromUserAgent(const std::string &agent, std::string &target, TriState &newNames, int32_t &surgeVersion)
{
    if (agent.empty())
        return;
    for (const UserAgentRule &rule : userAgentRules) {
        if (!ruleFits(rule, agent))
            continue;
        target = rule.target;
        newNames = rule.clash_new_names;
        // Only the Surge rows carry a version; every other row leaves the caller's value
        // untouched.
        if (rule.surge_version != -1)
            surgeVersion = rule.surge_version;
        return;
    }
}

bool versionAtLeast(const std::string &version, const std::string &minimum)
{
    size_t left = 0;
    size_t right = 0;
    while (true) {
        const size_t leftEnd = version.find('.', left);
        const size_t rightEnd = minimum.find('.', right);
        // std::stoi raises for a component without a number, as it should.
        const int leftNumber = std::stoi(version.substr(left, leftEnd - left));
        const int rightNumber = std::stoi(minimum.substr(right, rightEnd - right));
        if (leftNumber != rightNumber)
            return leftNumber > rightNumber;
        // A trailing dot also ends a text. For example, "2." against "2.1" compares 2 with 2 and
        // then stops as done, returning true; "1.2" against "1.10" returns false at 2 < 10.
        const bool leftDone = leftEnd == std::string::npos || leftEnd + 1 == version.size();
        const bool rightDone = rightEnd == std::string::npos || rightEnd + 1 == minimum.size();
        if (leftDone || rightDone)
            return true;
        left = leftEnd + 1;
        right = rightEnd + 1;
    }
}
