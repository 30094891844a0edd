// Costs of the common helpers that run once per node or per downloaded
// subscription: base64 and URL decoding of a large document, and a share-link
// capture with the per-thread pattern cache on and off.
#include "common/base64.h"
#include "common/regex.h"
#include "common/url.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

constexpr size_t megabyte = 1 << 20;

std::string randomBytes(size_t size)
{
    std::mt19937 generator(20240601);
    std::string bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

void BM_Base64Decode(benchmark::State &state)
{
    // Three bytes encode to four characters: 1 MiB of base64 text.
    const std::string encoded = base64Encode(randomBytes(megabyte / 4 * 3));
    for (auto _ : state)
        benchmark::DoNotOptimize(base64Decode(encoded));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(encoded.size()));
}
BENCHMARK(BM_Base64Decode);

void BM_UrlDecode(benchmark::State &state)
{
    // Query-string-like text: plain runs, "+" blanks and %XX escapes.
    const std::string sample = "remarks=HK%20Node%2001+%E9%A6%99%E6%B8%AF&group=Sub%2FMain&udp=true&";
    std::string encoded;
    while (encoded.size() < megabyte)
        encoded += sample;
    encoded.resize(megabyte);
    for (auto _ : state)
        benchmark::DoNotOptimize(urlDecode(encoded));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(encoded.size()));
}
BENCHMARK(BM_UrlDecode);

void BM_RegexCaptureShareLink(benchmark::State &state)
{
    const bool cached = state.range(0) != 0;
    regexSetPatternCacheEnabled(cached);
    const std::string link = "ss://YWVzLTI1Ni1nY206cGFzc3dvcmQxMjM@hk-01.example.com:8388";
    const std::string pattern = "^ss://(.*?)@(.*):(\\d+)$";
    std::string userInfo, host, port;
    for (auto _ : state) {
        benchmark::DoNotOptimize(regexCapture(link, pattern, 4, nullptr, &userInfo, &host, &port));
        benchmark::ClobberMemory();
    }
    regexSetPatternCacheEnabled(true);
    if (port != "8388")
        state.SkipWithError("capture gave a wrong port");
}
BENCHMARK(BM_RegexCaptureShareLink)->ArgName("cache")->Arg(1)->Arg(0);

} // namespace
