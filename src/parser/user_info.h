// Subscription user information: traffic and expiry of a subscription as
// one text in the form of the "Subscription-UserInfo" header value,
// "upload=0; download=U; total=T; expire=E" (keys separated by "; ").
// Read from a download's response headers, from an SSD subscription, or
// derived from node remarks with the stream (traffic) and time (expiry)
// rules. Figures that cannot be worked out (not a number, out of the
// unsigned 64-bit range, a division by zero) are never written as wrapped
// numbers and never raise: they give no information. All functions work on
// their arguments alone and read the clock only through their now argument
// and the local time zone from the platform: safe for concurrent use.
#pragma once

#include "common/regex_rule.h"
#include "parser/proxy.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The value of the first "Subscription-UserInfo: " line (name in any case,
// one space after the colon) of the raw response header text, without
// trailing white space. Returns false, out untouched, when there is none
// or its value is empty.
bool parseUserInfoHeader(const std::string &headers, std::string &out);

// The traffic and expiry figures of an "ssd://" subscription (the caller
// checks the prefix): "traffic_used" and "traffic_total" in units of 2^30
// bytes, "expiry" as local time "Y-M-D h:m:s". Returns false, out untouched,
// when the document does not decode, a traffic figure is missing or no
// number, or a figure is out of range.
bool readSSDUserInfo(const std::string &ssdText, std::string &out, int64_t now = std::time(nullptr));

// Derives the information from the remarks: for each node in order, the
// first stream rule whose match fits the whole remark and whose replacement
// changes it gives the stream text (a query text with total, left and used,
// total possibly a percentage of the plan left), likewise the first time
// rule the expiry text. Only match and replace of the rules are used.
// Returns false, out untouched, for an empty list or when no rule gave a
// text. Traffic figures that cannot be worked out (a percentage that is no
// number, or of 100 with "used" or of 0 with "left") give no information:
// false, unless an expiry text was found; then the traffic reads 0. More
// "left" than the total reads as 0 used.
bool deriveUserInfoByRules(const std::vector<Proxy> &nodes, const std::vector<RegexRule> &streamRules,
                           const std::vector<RegexRule> &timeRules, std::string &out, int64_t now = std::time(nullptr));

// An amount such as "512MB" or "1.5 GB" (units B, KB, MB, GB, TB, PB, EB, in
// powers of 1024, upper case only) in bytes, the number read in single
// precision. No unit gives 1; a text that is no number, a negative amount
// and one beyond the 64-bit range give 0.
uint64_t trafficTextToBytes(const std::string &text);

// An expiry as a Unix time: "left=<days>d" counts from now;
// "Y:M:D:h:m:s" (six fields) is local time with the daylight-saving state
// of now. "left=" without the "d" gives now; anything else, and a time out
// of range, gives 0.
int64_t expiryTextToTimestamp(const std::string &text, int64_t now = std::time(nullptr));
