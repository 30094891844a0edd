// Cost of the subscription writers that carry nodes only (no groups, no
// rules): the share-link list of every kind, the SSD subscription and the
// SIP008 server list, each over the 10,000 nodes of the writer fixture.
#include "generator/links/share_link_writer.h"
#include "generator/links/sip008_writer.h"
#include "generator/links/ssd_writer.h"
#include "writer_fixture.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_BuildShareLinkList(benchmark::State &state)
{
    const std::vector<Proxy> nodes = makeNodes();
    WriterOptions options;
    size_t size = 0;
    for (auto _ : state)
        size = buildShareLinkList(nodes, 15, options).size();
    state.counters["text_MB"] = static_cast<double>(size) / 1e6;
    reportPeakMemory(state);
}
BENCHMARK(BM_BuildShareLinkList)->Unit(benchmark::kMillisecond);

void BM_BuildSSDSubscription(benchmark::State &state)
{
    const std::vector<Proxy> nodes = makeNodes();
    size_t size = 0;
    for (auto _ : state)
        size = buildSSDSubscription(nodes, "Provider", "upload=1; download=2; total=3; expire=4102444800").size();
    state.counters["text_MB"] = static_cast<double>(size) / 1e6;
    reportPeakMemory(state);
}
BENCHMARK(BM_BuildSSDSubscription)->Unit(benchmark::kMillisecond);

void BM_BuildSIP008Config(benchmark::State &state)
{
    std::vector<Proxy> nodes = makeNodes();
    size_t size = 0;
    for (auto _ : state)
        size = buildSIP008Config(R"({"timeout": 300, "mode": "tcp_and_udp"})", nodes).size();
    state.counters["text_MB"] = static_cast<double>(size) / 1e6;
    reportPeakMemory(state);
}
BENCHMARK(BM_BuildSIP008Config)->Unit(benchmark::kMillisecond);

} // namespace
