// The decoders every link and subscription goes through: base64 in both
// alphabets, URL and percent decoding, and URL arguments. Decoding any bytes
// must not fail; encoding then decoding must give the bytes back.
#include "common/base64.h"
#include "common/percent_decode.h"
#include "common/string_utils.h"
#include "common/url.h"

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
    const std::string key = input.ConsumeRandomLengthString(16);
    const std::string text = input.ConsumeRemainingBytesAsString();

    (void)base64Decode(text);
    (void)base64Decode(text, true);
    (void)base64UrlDecode(text);
    (void)urlDecode(text);
    (void)percentDecode(text);

    const std::string encoded = base64Encode(text);
    require(base64Decode(encoded) == text);
    require(base64Decode(base64UrlToStandard(base64StandardToUrl(encoded))) == text);
    require(base64UrlDecode(base64UrlEncode(text)) == text);
    require(urlDecode(urlEncode(text)) == text);
    require(percentDecode(urlEncode(text)) == text);

    require(getUrlArg(text, key).find('&') == std::string::npos);
    return 0;
}
