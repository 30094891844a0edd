// The cost of rendering a base configuration, which every converting
// request pays: a 200-line configuration with 30 loops and 50 function
// calls, parsed once and rendered again and again, through the engine alone
// and through render_template (data tree, environment, parsed-template
// cache).
#include "template/template_callbacks.h"
#include "template/template_data.h"
#include "template/template_engine.h"
#include "template/template_renderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

template_args sampleArgs()
{
    template_args vars;
    vars.global_map = {{"clash.http_port", "7890"}, {"clash.socks_port", "7891"}, {"managed", "true"}};
    vars.request_map = {{"target", "clash"}, {"ver", "4"}, {"url", "https://sub.example/link"}, {"udp", "true"}};
    for (int i = 0; i < 10; ++i)
        vars.local_map["names." + std::to_string(i)] = "Node " + std::to_string(i);
    vars.local_map["clash.new_field_name"] = "true";
    return vars;
}

// 80 plain lines (40 with a call) and 30 loops of four lines (10 with a
// call in the body), each loop over ten names.
std::string sampleBaseConfiguration()
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "key" + std::to_string(i) + ": {{ global.clash.http_port }}-{{ request.target }}\n";
    const char *calls[] = {
        "{{ getLink(\"/sub?target=clash\") }}",
        "{{ UrlEncode(request.url) }}",
        "{{ trim(\"  spaced  \") }}",
        "{{ replace(request.url, \"https?://\", \"\") }}",
        "{% if startsWith(request.url, \"https\") %}tls{% endif %};",
        "{{ bool(request.udp) }}",
        "{{ string(4) }}",
        "{% if find(request.target, \"^cla\") %}clash{% endif %};",
        "{% if and(1, bool(global.managed)) %}managed{% endif %};",
        "{{ set(\"local.seen\", request.ver) }}{{ local.seen }}",
    };
    for (int i = 0; i < 40; ++i)
        text += "call" + std::to_string(i) + ": " + calls[i % 10] + "\n";
    for (int i = 0; i < 30; ++i) {
        text += "group" + std::to_string(i) + ":\n";
        text += "{% for n in local.names %}\n";
        if (i < 10)
            text += "  - {{ n }} {{ endsWith(n, \"9\") }}\n";
        else
            text += "  - {{ loop.index }}/{{ loop.length }} {{ n }}\n";
        text += "{% endfor %}\n";
    }
    return text;
}

void BM_RenderParsedBaseConfiguration(benchmark::State &state)
{
    std::string base = sampleBaseConfiguration();
    TemplateSettings settings;
    nlohmann::json data;
    TemplateEnvironment environment;
    environment.syntax = {true, true, "#~#"};
    addTemplateCallbacks(environment, data, settings);
    std::shared_ptr<const Template> parsed = environment.parse(base);
    // Rebuilt every round, as render_template does, since "set" changes it.
    const nlohmann::json pristine = buildTemplateData(sampleArgs());
    std::string output;
    for (auto _ : state) {
        data = pristine;
        output.clear();
        environment.render(*parsed, data, output);
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["lines"] = static_cast<double>(std::count(output.begin(), output.end(), '\n'));
}
BENCHMARK(BM_RenderParsedBaseConfiguration)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_RenderTemplateCall(benchmark::State &state)
{
    template_args vars = sampleArgs();
    std::string base = sampleBaseConfiguration();
    std::string output;
    for (auto _ : state) {
        render_template(base, vars, output, "", TemplateSettings());
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_RenderTemplateCall)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace
