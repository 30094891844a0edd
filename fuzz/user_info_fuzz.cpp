// The subscription user information readers: the response header, the SSD
// document's figures, the amount and expiry texts, and the figures derived
// from node remarks by stream and time rules. The input is a list of pieces
// (see FuzzedDataProvider::ConsumeRandomLengthString): header text, amount,
// expiry, SSD JSON, then rule match and replace texts and remarks.
#include "common/base64.h"
#include "parser/user_info.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // A clock from 1970 to the year 2514: what the now argument can hold.
    const int64_t now = input.ConsumeIntegralInRange<int64_t>(0, int64_t(1) << 34);
    std::string out;

    parseUserInfoHeader(input.ConsumeRandomLengthString(), out);
    (void)trafficTextToBytes(input.ConsumeRandomLengthString());
    (void)expiryTextToTimestamp(input.ConsumeRandomLengthString(), now);
    readSSDUserInfo("ssd://" + base64Encode(input.ConsumeRandomLengthString()), out, now);

    std::vector<RegexRule> streamRules(1), timeRules(1);
    streamRules[0].match = input.ConsumeRandomLengthString(64);
    streamRules[0].replace = input.ConsumeRandomLengthString(64);
    timeRules[0].match = input.ConsumeRandomLengthString(64);
    timeRules[0].replace = input.ConsumeRandomLengthString(64);
    std::vector<Proxy> nodes;
    while (input.remaining_bytes() > 0 && nodes.size() < 8) {
        nodes.emplace_back();
        nodes.back().Remark = input.ConsumeRandomLengthString(128);
    }
    deriveUserInfoByRules(nodes, streamRules, timeRules, out, now);
    return 0;
}
