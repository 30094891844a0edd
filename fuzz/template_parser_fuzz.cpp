// Templates from downloads and requests (base and external configurations,
// "/render"). The first byte chooses the whitespace settings and the line
// statements; the rest is the template. A text that parses is rendered
// against a small data tree with callbacks that change the tree while it
// renders, so borrowed values must never outlive a change.
#include "template/template_engine.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using nlohmann::json;

json sampleData()
{
    return json::parse(R"({"request":{"target":"clash","_args":"target=clash"},
                           "local":{"clash":{"new_field_name":"true"}},
                           "xs":["a","b",""],"o":{"k":1,"n":null}})");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    json tree = sampleData();
    TemplateEnvironment environment;
    environment.syntax.trim_blocks = data[0] & 1;
    environment.syntax.lstrip_blocks = data[0] & 2;
    if (data[0] & 4)
        environment.syntax.line_statement_prefix = "#~#";
    environment.addCallback("set", 2, [&tree](const std::vector<json> &a) -> json {
        if (a[0].is_string())
            tree[a[0].get<std::string>()] = a[1];
        return "";
    });
    environment.addCallback("grow", 0, [&tree](const std::vector<json> &) -> json {
        tree["xs"] = json::array({tree.size(), "x", json::array()});
        tree["o"].clear();
        return "";
    });
    environment.addCallback("or", kAnyArgumentCount, [](const std::vector<json> &a) -> json { return a.size(); });
    environment.setIncludeCallback([](const std::string &name) -> std::string {
        if (name.size() > 3)
            throw TemplateError(TemplateErrorKind::File, "no file");
        return name + "{% include \"" + name + "x\" %}{{ " + name + " }}";
    });
    environment.addTemplate("named", "[{{ default(x, 1) }}{% for x in xs %}{{ x }}{% endfor %}]");
    try {
        std::shared_ptr<const Template> parsed =
            environment.parse(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
        std::string output;
        environment.render(*parsed, tree, output);
    } catch (const TemplateError &) {
    } catch (const json::exception &) {
    }
    return 0;
}
