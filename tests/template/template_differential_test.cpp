// Renders the same templates with this engine and with Debian's Jinja
// (python3-jinja2, an independent implementation of the semantics the
// engine follows) under the service's settings, and compares the outputs
// byte for byte. The templates stay inside what both share: no boolean or
// null output (Jinja writes True and None), no "else if", no "for k, v",
// no blanks between a block tag and its line break (the engine removes
// them with the line break, Jinja keeps them).
#include "template/template_engine.h"

#include "support/python_run.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// The Python side sets the same options as the engine: trimmed and left-stripped blocks and the
// "#~#" line prefix. It also keeps the final newline and fails on undefined names. It defines
// length and default as globals to match the engine's functions, reads the case list from the file
// named by its first argument, and prints all outputs as one JSON array in case order.
const char *jinjaScript = R"(
import json, sys
import jinja2

env = jinja2.Environment(trim_blocks=True, lstrip_blocks=True, line_statement_prefix="#~#",
                         keep_trailing_newline=True, undefined=jinja2.StrictUndefined)
env.globals["length"] = len
env.globals["default"] = lambda value, fallback: fallback if isinstance(value, jinja2.Undefined) else value
cases = json.load(open(sys.argv[1]))
print(json.dumps([env.from_string(c["template"]).render(**c["data"]) for c in cases]))
)";

// One template with its data as JSON text; both engines render the same pair.
struct Case
{
    std::string template_;
    std::string data;
};

// The cases cover output, if/elif/else, nested loops with the loop variables, line statements, and
// set inside loops. They also cover which values count as false, how and, or and not bind,
// comparisons, in, whitespace control and comments. The last case is a small configuration
// document built from groups and rules, close to real service use.
const Case cases[] = {
    {"Hello {{ name }}!\n", R"({"name":"W\u00f6rld"})"},
    {"{% if n == 1 %}\n  one\n{% elif n == 2 %}\n  two\n{% else %}\n  many\n{% endif %}\nend\n", R"({"n":2})"},
    {"{% if n == 1 %}\n  one\n{% elif n == 2 %}\n  two\n{% else %}\n  many\n{% endif %}\nend\n", R"({"n":5})"},
    {"list:\n{% for x in xs %}\n  - {{ loop.index }}/{{ loop.length }} {{ x }}{% if loop.first %} first{% endif "
     "%}{% if loop.last %} last{% endif %}\n\n{% endfor %}\ndone",
     R"({"xs":["a","b","c"]})"},
    {"{% for r in rows %}\n{{ r.name }}:\n  {% for c in r.cells %}\n  - {{ c }} ({{ loop.index0 }})\n  {% endfor "
     "%}\n{% endfor %}\n",
     R"({"rows":[{"name":"a","cells":[1,2]},{"name":"b","cells":[]}]})"},
    {"#~#for x in xs\n- {{ x }}\n#~#if x == \"b\"\n  (bee)\n#~#endif\n#~#endfor\ntail\n", R"({"xs":["a","b"]})"},
    {"{% set a = \"top\" %}\n{% for x in xs %}\n{% set a = x %}\n{{ a }}\n{% endfor %}\n{{ a }}\n",
     R"({"xs":["1","2"]})"},
    {"{% if not k == \"\" %}has{% else %}none{% endif %}|{% if not k %}empty{% endif %}", R"({"k":""})"},
    {"{% if not k == \"\" %}has{% else %}none{% endif %}|{% if not k %}empty{% endif %}", R"({"k":"v"})"},
    {"{{ \"\" or \"y\" }}|{{ \"a\" and \"b\" }}|{{ 0 or 7 }}|{{ (0 or \"\") or \"z\" }}", "{}"},
    {"{% for v in vs %}{% if v %}T{% else %}F{% endif %}{% endfor %}",
     R"({"vs":["",[],{},0,0.0,null,false,"x",[0],{"a":0},-1,0.5,true]})"},
    {"{% if 1 < 2 and \"b\" >= \"a\" and not 3 <= 2 and 1 == 1.0 and \"1\" != 1 and 1 < 2 < 3 %}cmp{% endif %}", "{}"},
    {"{% if \"b\" in \"abc\" and 2 in xs and \"k\" in o and 3 not in xs and not \"z\" in o %}in{% endif %}",
     R"({"xs":[1,2],"o":{"k":1}})"},
    {"a  {%- if true -%}  b  {%- endif %}\n  {{- x -}}  \n c", R"({"x":"X"})"},
    {"a\n  {# a comment #}\nb\n{#- stripped -#}\n  c", "{}"},
    {"{{ \"tab\\there\\nline \\u00e9 \\\"q\\\" 'single'\" }}|{{ 'dq \" inside' }}", "{}"},
    {"{{ 3 }} {{ 2.5 }} {{ -4 }} {{ 0.125 }} {{ 1000000 }}", "{}"},
    {"{{ length(\"h\\u00e9llo\") }} {{ length(xs) }} {{ length(o) }} {{ default(missing, \"fb\") }} {{ "
     "default(o.k, 0) }}",
     R"({"xs":[1,2,3],"o":{"k":"set"}})"},
    {"{{ a.b.1 }} {{ a.c }} {% for k in o %}{{ k }}{% endfor %}", R"({"a":{"b":["x","y"],"c":"z"},"o":{"a":1,"b":2}})"},
    {"   {% if true %}\n   indented\n   {% endif %}\n{% if true %}\ntext\n{% endif %}", "{}"},
    {"port: 7890\n"
     "#~#if request.target == \"clash\"\n"
     "mode: rule\n"
     "#~#endif\n"
     "proxy-groups:\n"
     "{% for g in groups %}\n"
     "  - name: {{ g.name }}\n"
     "    type: {{ g.type }}\n"
     "    proxies:\n"
     "    {% for p in g.proxies %}\n"
     "      - {{ p }}\n"
     "    {% endfor %}\n"
     "{% endfor %}\n"
     "rules:\n"
     "{% for r in rules %}\n"
     "{% if r.kind == \"final\" %}\n"
     "  - MATCH,{{ r.group }}\n"
     "{% elif not r.keyword == \"\" %}\n"
     "  - DOMAIN-KEYWORD,{{ r.keyword }},{{ r.group }}\n"
     "{% else %}\n"
     "  - RULE-SET,{{ r.name }},{{ r.group }}\n"
     "{% endif %}\n"
     "{% endfor %}\n",
     R"({"request":{"target":"clash"},
         "groups":[{"name":"Auto","type":"url-test","proxies":["a","b"]},{"name":"Pick","type":"select","proxies":["Auto"]}],
         "rules":[{"kind":"set","keyword":"","name":"ads","group":"Reject"},
                  {"kind":"set","keyword":"video","name":"","group":"Pick"},
                  {"kind":"final","keyword":"","name":"","group":"Pick"}]})"},
};

TEST(TemplateDifferentialTest, OutputsMatchJinjaByteForByte)
{
    // These three settings are the engine's side of the options in the Python script; a mismatch
    // here would show up as a difference in blank lines or in how "#~#" lines are read.
    TemplateEnvironment environment;
    environment.syntax.trim_blocks = true;
    environment.syntax.lstrip_blocks = true;
    environment.syntax.line_statement_prefix = "#~#";
    // Collects every template and its parsed data so the Python side renders exactly what the
    // engine rendered.
    json document = json::array();
    std::vector<std::string> ours;
    for (const Case &c : cases) {
        json data = json::parse(c.data);
        document.push_back({{"template", c.template_}, {"data", data}});
        // An engine error is kept as its message, so the comparison reports it as a mismatch in
        // that case instead of ending the test.
        try {
            ours.push_back(environment.render(c.template_, data));
        } catch (const std::exception &e) {
            ours.push_back(e.what());
        }
    }
    // The Python output must be one JSON array with one rendered text per case; the size check
    // guards the index pairing below.
    json theirs = json::parse(pythonOutput(jinjaScript, document.dump()));
    ASSERT_EQ(theirs.size(), ours.size());
    // Results are paired by position, so the cases keep their order on both sides.
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i].get<std::string>()) << cases[i].template_;
}

} // namespace
