// Costs of the script host that a scripted request pays: preparing a fresh
// runtime and context (every request with scripts, and every script step
// when clean contexts are configured), and calling a user "rename" function
// once per node of a large list.
#include "script/script_host.h"
#include "script/script_nodes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void BM_PrepareRuntimeAndContext(benchmark::State &state)
{
    for (auto _ : state) {
        auto runtime = std::make_unique<ScriptRuntime>();
        prepareScriptRuntime(*runtime);
        auto context = std::make_unique<ScriptContext>(*runtime);
        benchmark::DoNotOptimize(prepareScriptContext(*context));
        // Releasing them is not part of the preparation.
        state.PauseTiming();
        context.reset();
        runtime.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrepareRuntimeAndContext)->Unit(benchmark::kMicrosecond);

std::vector<Proxy> sampleNodes(size_t count)
{
    std::vector<Proxy> nodes(count);
    for (size_t i = 0; i < count; ++i) {
        Proxy &node = nodes[i];
        node.Type = ProxyKind::SS;
        node.Id = static_cast<uint32_t>(i);
        node.Group = "Provider";
        node.Remark = "HK " + std::to_string(i) + " | 1.5x";
        node.Hostname = "node" + std::to_string(i) + ".example.com";
        node.Port = static_cast<uint16_t>(10000 + i % 50000);
        node.Password = "password";
        node.EncryptMethod = "aes-256-gcm";
        node.UDP = TriState::True;
    }
    return nodes;
}

void BM_RenameTenThousandNodes(benchmark::State &state)
{
    const std::vector<Proxy> nodes = sampleNodes(10000);
    ScriptRuntime runtime;
    prepareScriptRuntime(runtime);
    ScriptContext context(runtime);
    prepareScriptContext(context);
    {
        const ScriptNodeNamer rename = loadScriptFunction<ScriptNodeNamer>(
            context,
            "function rename(node) {"
            "  return node.Remark.replace(/^HK /, 'Hong Kong ') + (node.UDP.value ? ' [UDP]' : '');"
            "}",
            "rename");
        for (auto _ : state) {
            for (const Proxy &node : nodes)
                benchmark::DoNotOptimize(rename(node));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(nodes.size()));
}
BENCHMARK(BM_RenameTenThousandNodes)->Unit(benchmark::kMillisecond);

} // namespace
