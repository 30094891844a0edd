/*
 * Builds one "Subscription-UserInfo" value for traffic and expiry from three sources: the raw
 * response header, an SSD JSON document, or rule rewrites of node remarks. Amount texts pass
 * through amountInBytes and bytesFromDouble, which give nothing for non-finite, negative or
 * over-range figures instead of wrapping. trafficOf combines total, left and used, including a
 * total given as a percentage left. Expiry texts become Unix times through expiryTextToTimestamp,
 * which either adds days to now or builds a local time in localTimeOf. userInfoText writes the
 * result with upload always 0.
 */
#include "parser/user_info.h"

#include "common/base64.h"
#include "common/number_text.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "parser/json_document.h"
#include "parser/json_member_text.h"
#include "parser/link_text.h"

#include <climits>
#include <cmath>
#include <optional>

namespace {

// 2^64 and 2^63 are exact in a double, so the range checks below compare without rounding.
constexpr double twoTo64 = 18446744073709551616.0;
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double gibibyte = 1073741824.0;

// A byte count from a computed amount: nothing for a value that is not
// finite, negative or beyond the unsigned 64-bit range.
std::optional<uint64_t> bytesFromDouble(double amount)
{
    // The upper bound is exclusive because 2^64 itself does not fit; converting it to uint64_t
    // would be undefined.
    if (!std::isfinite(amount) || amount < 0 || amount >= twoTo64)
        return std::nullopt;
    return static_cast<uint64_t>(amount);
}

// Bytes of an amount with its unit; a negative amount or one beyond the
// 64-bit range gives nothing, a text that is no number 0.
std::optional<uint64_t> amountInBytes(const std::string &text)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
    if (text.empty())
        return 0;
    // Units are tried from EB down, so "512MB" matches MB before the bare "B" suffix could claim
    // it. A text ending in none of them gives 1.
    for (int exponent = 6; exponent >= 0; --exponent) {
        const std::string unit = units[exponent];
        if (text.size() < unit.size() || text.compare(text.size() - unit.size(), unit.size(), unit) != 0)
            continue;
        const std::optional<float> value = readFloatText(text.substr(0, text.size() - unit.size()), true);
        // A number that does not parse gives 0, not nothing, so trafficOf carries on with 0.
        if (!value)
            return 0;
        // Example: "1.5GB" is 1.5 * 1024^3 = 1610612736 bytes.
        return bytesFromDouble(static_cast<double>(*value) * std::pow(1024.0, exponent));
    }
    return 1;
}

struct Traffic
{
    uint64_t used = 0;
    uint64_t total = 0;
};

// used and total from a "total", "left", "used" query text; nothing when a
// figure cannot be worked out.
std::optional<Traffic> trafficOf(const std::string &streamText)
{
    const std::string total = getUrlArg(streamText, "total");
    const std::string left = getUrlArg(streamText, "left");
    const std::string used = getUrlArg(streamText, "used");
    Traffic traffic;
    // Without a "%" the total is an amount, and used wins over left when both are given. Example:
    // total 100GB with left 40GB gives used 60GB.
    if (total.find('%') == std::string::npos) {
        const std::optional<uint64_t> totalBytes = amountInBytes(total);
        if (!totalBytes)
            return std::nullopt;
        traffic.total = *totalBytes;
        if (!used.empty()) {
            const std::optional<uint64_t> usedBytes = amountInBytes(used);
            if (!usedBytes)
                return std::nullopt;
            traffic.used = *usedBytes;
        } else if (!left.empty()) {
            const std::optional<uint64_t> leftBytes = amountInBytes(left);
            if (!leftBytes)
                return std::nullopt;
            // More left than the plan holds: nothing is used, never a wrapped figure.
            traffic.used = *leftBytes > traffic.total ? 0 : traffic.total - *leftBytes;
        }
        return traffic;
    }
    // A percentage of the plan that is left.
    const std::optional<float> percent = readFloatText(total.substr(0, total.size() - 1), false);
    if (!percent || !std::isfinite(*percent))
        return std::nullopt;
    const double leftShare = static_cast<double>(*percent) / 100;
    if (!used.empty()) {
        const std::optional<uint64_t> usedBytes = amountInBytes(used);
        // used is the spent share, so total = used / (1 - left share). Example: "40%" with used
        // 60GB gives 60GB / 0.6 = 100GB. A share of 1 or more would divide by zero or go negative,
        // so it gives nothing.
        const std::optional<uint64_t> totalBytes =
            usedBytes && leftShare < 1 ? bytesFromDouble(static_cast<double>(*usedBytes) / (1 - leftShare))
                                       : std::nullopt;
        if (!totalBytes)
            return std::nullopt;
        traffic.used = *usedBytes;
        traffic.total = *totalBytes;
    } else if (!left.empty()) {
        const std::optional<uint64_t> leftBytes = amountInBytes(left);
        const std::optional<uint64_t> totalBytes =
            leftBytes && leftShare > 0 ? bytesFromDouble(static_cast<double>(*leftBytes) / leftShare) : std::nullopt;
        if (!totalBytes)
            return std::nullopt;
        traffic.total = *totalBytes;
        traffic.used = *leftBytes > traffic.total ? 0 : traffic.total - *leftBytes;
    }
    // With neither used nor left, both figures stay 0.
    return traffic;
}

std::string userInfoText(const Traffic &traffic, int64_t expire)
{
    std::string text =
        "upload=0; download=" + std::to_string(traffic.used) + "; total=" + std::to_string(traffic.total);
    // A time before 1970 cannot be written without a sign: it is left out.
    if (expire > 0)
        text += "; expire=" + std::to_string(expire);
    return text;
}

// The first rule whose match fits the whole remark and whose replacement
// changes it gives the result; empty when none does.
std::string applyFirstRule(const std::string &remark, const std::vector<RegexRule> &rules)
{
    for (const RegexRule &rule : rules) {
        if (!regexFullMatch(remark, rule.match))
            continue;
        std::string candidate = regexReplace(remark, rule.match, rule.replace, true);
        // A rule that matches but rewrites to the same text does not count, so the search goes on
        // to the next rule.
        if (candidate != remark)
            return candidate;
    }
    return "";
}

// The number read in the range of int, or nothing.
std::optional<int> fieldInRange(int64_t value)
{
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

int64_t localTimeOf(const std::vector<std::string> &fields, int64_t now)
{
    std::tm moment{};
    const std::time_t current = static_cast<std::time_t>(now);
    std::tm currentLocal{};
    // The current local time is read only for its daylight-saving flag. Copying that flag into the
    // result keeps mktime from shifting the time by an hour.
    if (!localtime_r(&current, &currentLocal))
        return 0;
    // Values widen to 64 bits before the offset, so the subtraction cannot overflow int. A result
    // outside int gives 0.
    const std::optional<int> year = fieldInRange(static_cast<int64_t>(toInt(fields[0])) - 1900);
    const std::optional<int> month = fieldInRange(static_cast<int64_t>(toInt(fields[1])) - 1);
    if (!year || !month)
        return 0;
    moment.tm_year = *year;
    moment.tm_mon = *month;
    moment.tm_mday = toInt(fields[2]);
    moment.tm_hour = toInt(fields[3]);
    moment.tm_min = toInt(fields[4]);
    moment.tm_sec = toInt(fields[5]);
    moment.tm_isdst = currentLocal.tm_isdst;
    // mktime normalises out-of-range fields, carrying a day of 32 into the next month. A result of
    // -1 is treated as failure and gives 0.
    const std::time_t result = std::mktime(&moment);
    return result == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(result);
}

} // namespace

uint64_t trafficTextToBytes(const std::string &text)
{
    return amountInBytes(text).value_or(0);
}

int64_t expiryTextToTimestamp(const std::string &text, int64_t now)
{
    if (startsWith(text, "left=")) {
        std::string days = text.substr(5);
        if (days.empty() || days.back() != 'd')
            return now;
        days.pop_back();
        // Example: "left=2.5d" gives trunc(2.5 * 86400) = 216000 seconds after now. A days text
        // that is no number reads as 0, which gives now.
        const double seconds = std::trunc(readDoubleText(days, true).value_or(0) * 86400);
        int64_t expire = 0;
        // The bounds keep the cast to int64_t defined, and an overflow of now plus seconds also
        // gives 0.
        if (!std::isfinite(seconds) || seconds <= -twoTo63 || seconds >= twoTo63 ||
            __builtin_add_overflow(now, static_cast<int64_t>(seconds), &expire))
            return 0;
        return expire;
    }
    const std::vector<std::string> fields = split(text, ":");
    return fields.size() == 6 ? localTimeOf(fields, now) : 0;
}

bool parseUserInfoHeader(const std::string &headers, std::string &out)
{
    const std::string pattern = "^(?i:Subscription-UserInfo): (.*?)\\s*?$";
    std::string value;
    if (!regexFind(headers, pattern))
        return false;
    // Capture count 2 covers the whole match and the value group. Running regexFind first lets a
    // missing header return false without touching out.
    regexCapture(headers, pattern, 2, nullptr, &value);
    if (value.empty())
        return false;
    out = std::move(value);
    return true;
}

bool readSSDUserInfo(const std::string &ssdText, std::string &out, int64_t now)
{
    rapidjson::Document document;
    // The six-character scheme is dropped before base64url decoding.
    if (!parseJsonObject(document, base64UrlDecode(dropPrefix(ssdText, 6))))
        return false;
    const std::string usedText = jsonMemberText(document, "traffic_used");
    const std::string totalText = jsonMemberText(document, "traffic_total");
    if (usedText.empty() || totalText.empty())
        return false;
    const std::optional<double> usedUnits = readDoubleText(usedText, false);
    const std::optional<double> totalUnits = readDoubleText(totalText, false);
    if (!usedUnits || !totalUnits)
        return false;
    // SSD figures are in units of 2^30 bytes, so 1.5 becomes 1610612736.
    const std::optional<uint64_t> used = bytesFromDouble(*usedUnits * gibibyte);
    const std::optional<uint64_t> total = bytesFromDouble(*totalUnits * gibibyte);
    if (!used || !total)
        return false;
    const std::string expiry =
        regexReplace(jsonMemberText(document, "expiry"), "(\\d+)-(\\d+)-(\\d+) (.*)", "$1:$2:$3:$4", true);
    out = userInfoText({*used, *total}, expiryTextToTimestamp(expiry, now));
    return true;
}

bool deriveUserInfoByRules(const std::vector<Proxy> &nodes, const std::vector<RegexRule> &streamRules,
                           const std::vector<RegexRule> &timeRules, std::string &out, int64_t now)
{
    std::string streamText, timeText;
    for (const Proxy &node : nodes) {
        // Each text comes from the first node that yields it, so stream and time may come from
        // different nodes. The loop stops once both are set.
        if (streamText.empty())
            streamText = applyFirstRule(node.Remark, streamRules);
        if (timeText.empty())
            timeText = applyFirstRule(node.Remark, timeRules);
        if (!streamText.empty() && !timeText.empty())
            break;
    }
    if (streamText.empty() && timeText.empty())
        return false;
    // Traffic figures that cannot be worked out tell nothing; an expiry still does.
    const std::optional<Traffic> traffic = streamText.empty() ? Traffic{} : trafficOf(streamText);
    if (!traffic && timeText.empty())
        return false;
    const int64_t expire = timeText.empty() ? 0 : expiryTextToTimestamp(timeText, now);
    out = userInfoText(traffic.value_or(Traffic{}), expire);
    return true;
}
