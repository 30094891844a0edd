#include "template/template_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Workers render the same base configuration at once: they share the cache
// of parsed templates and nothing else.
TEST(TemplateRendererTsanTest, ConcurrentRendersShareParsedTemplates)
{
    const std::string base = "{% for x in local.list %}{{ x }}-{{ request.n }}{{ set(\"local.seen\", x) }};{% endfor %}"
                             "{{ local.seen }}";
    std::vector<std::thread> workers;
    std::vector<int> mismatches(4, 0);
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            template_args vars;
            vars.request_map = {{"n", std::to_string(w)}};
            vars.local_map = {{"list.0", "a"}, {"list.1", "b"}};
            std::string expected = "a-" + std::to_string(w) + ";b-" + std::to_string(w) + ";b";
            for (int i = 0; i < 200; ++i) {
                std::string output;
                // Every other round a text of its own, so the cache also
                // stores and evicts while others read.
                std::string content = i % 2 == 0 ? base : base + "{# " + std::to_string(w * 1000 + i) + " #}";
                if (render_template(content, vars, output, "", TemplateSettings()) != 0 || output != expected)
                    ++mismatches[w];
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
