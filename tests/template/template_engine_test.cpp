/*
 * Tests TemplateEngine parsing and rendering: expressions, statements, whitespace rules, error
 * messages with their line and column, and reuse of a parsed template. They also cover how
 * includes are resolved and the limits on nesting depth, rendering steps and output size.
 * TestEnvironment ties a TemplateEnvironment to a data member that its callbacks read and change
 * while a render is running. Its render stores the data first and then renders against it, so
 * callbacks such as put and grow change the same tree the template reads. Errors come back as
 * their what() text, so each case compares one string.
 */
#include "template/template_engine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

// An environment with a few callbacks of its own: "upper" (one text),
// "count" (any number), "put" (stores a member of the data), "grow" (adds
// elements to the data's array xs, moving it in memory) and "boom" (raises
// the JSON library's type error).
struct TestEnvironment
{
    // The tree being rendered; the put and grow callbacks capture this object and change this
    // member during a render.
    json data;
    TemplateEnvironment environment;

    // serviceSyntax turns on trim_blocks, lstrip_blocks and the "#~#" line statement prefix.
    explicit TestEnvironment(bool serviceSyntax = false)
    {
        if (serviceSyntax) {
            environment.syntax.trim_blocks = true;
            environment.syntax.lstrip_blocks = true;
            environment.syntax.line_statement_prefix = "#~#";
        }
        // The arity is part of the lookup: calling upper with two arguments reports an unknown
        // function at parse time. Calling it with a number lets the JSON type error pass through
        // unchanged.
        environment.addCallback("upper", 1, [](const std::vector<json> &a) -> json {
            std::string text = a[0].get<std::string>();
            for (char &c : text)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            return text;
        });
        environment.addCallback("count", kAnyArgumentCount,
                                [](const std::vector<json> &a) -> json { return a.size(); });
        // Writes the second argument under the name in the first, then returns an empty text so
        // the call adds nothing to the output.
        environment.addCallback("put", 2, [this](const std::vector<json> &a) -> json {
            data[a[0].get<std::string>()] = a[1];
            return "";
        });
        // Adding 1000 elements forces xs to reallocate, which checks that the engine holds no
        // stale reference into the array.
        environment.addCallback("grow", 0, [this](const std::vector<json> &) -> json {
            for (int i = 0; i < 1000; ++i)
                data["xs"].push_back(i);
            return "";
        });
        // Asking a number for a string raises the library's type_error 302, which reaches the
        // caller with its original message.
        environment.addCallback("boom", 0,
                                [](const std::vector<json> &) -> json { return json(1).get<std::string>(); });
    }

    // The output, or the error's text.
    std::string render(const std::string &text, const std::string &dataText = "{}")
    {
        return render(text, json::parse(dataText));
    }

    // The data is moved into the member before rendering, so the callbacks see the same tree as
    // the template; a thrown exception becomes its message.
    std::string render(const std::string &text, json tree)
    {
        data = std::move(tree);
        try {
            return environment.render(text, data);
        } catch (const std::exception &e) {
            return e.what();
        }
    }
};

struct Case
{
    std::string text;
    std::string data;
    std::string expected;
};

// One environment serves all cases, and each render replaces the data, so only data written during
// a single render carries between its parts.
void runCases(const std::vector<Case> &cases, bool serviceSyntax)
{
    TestEnvironment test(serviceSyntax);
    for (const Case &c : cases)
        EXPECT_EQ(test.render(c.text, c.data), c.expected) << c.text << "\n" << c.data;
}

TEST(TemplateEngineTest, ExpressionsAndStatements)
{
    // The grow case prints "ab2002": the loop runs over its own copy of the two items, while xs
    // itself grows by 1000 on each pass to 2002. In the comparison case, the copied "a" is unequal
    // to the empty text that grow returns, and xs becomes 1001 long.
    runCases(
        {
            {"Hello {{ name }}!", R"({"name":"World"})", "Hello World!"},
            {"{{ a.b.1 }}{{ a.c }}", R"({"a":{"b":["x","y"],"c":"z"}})", "yz"},
            {"{{ 42 }} {{ -1.5 }} {{ true }} {{ null }} {{ [1, 'a'] }}", "{}", "42 -1.5 true null [1,\"a\"]"},
            {"{{ o }}", R"({"o":{"b":1,"a":[true]}})", R"({"a":[true],"b":1})"},
            {R"({{ "a\tb\u00e9\ud83d\ude00" }}{{ 'q"\'' }})", "{}", "a\tb\xC3\xA9\xF0\x9F\x98\x80q\"'"},
            {"a{# hidden {{ x }} #}b", "{}", "ab"},
            {"{% if n == 1 %}one{% else if n == 2 %}two{% elif n == 3 %}three{% else %}many{% endif %}", R"({"n":2})",
             "two"},
            {"{% if n == 1 %}one{% else if n == 2 %}two{% elif n == 3 %}three{% else %}many{% endif %}", R"({"n":3})",
             "three"},
            {"{% if n == 1 %}one{% else if n == 2 %}two{% elif n == 3 %}three{% else %}many{% endif %}", R"({"n":7})",
             "many"},
            // What counts as false.
            {"{% for v in vs %}{% if v %}T{% else %}F{% endif %}{% endfor %}",
             R"({"vs":["",[],{},0,0.0,null,false,"x",[0],{"a":0},-1,0.5,true]})", "FFFFFFFTTTTTT"},
            // not binds looser than ==, and and / or give the deciding operand.
            {"{% if not k == '' %}set{% else %}empty{% endif %}", R"({"k":""})", "empty"},
            {"{% if not k == '' %}set{% else %}empty{% endif %}", R"({"k":"x"})", "set"},
            {"{{ '' or 'x' }}|{{ 0 and 1 }}|{{ 1 and 2 }}|{{ not 0 }}|{{ (1 or 0) and not (0 or 0) }}", "{}",
             "x|0|2|true|true"},
            {"{{ 1 < 2 }} {{ 'b' >= 'a' }} {{ 1 == 1.0 }} {{ '1' == 1 }} {{ 1 < 2 < 3 }} {{ 3 > 2 > 2 }} {{ 2 != 3 }}",
             "{}", "true true true false true false true"},
            {"{{ 'b' in 'abc' }} {{ 2 in [1, 2] }} {{ 'k' in o }} {{ 3 not in [1] }} {{ 'z' in o }}",
             R"({"o":{"k":1}})", "true true true true false"},
            {"{% for x in xs %}{{ loop.index }}:{{ x }}{% if not loop.last %},{% endif %}{% endfor %}",
             R"({"xs":["a","b","c"]})", "1:a,2:b,3:c"},
            {"{% for x in xs %}{{ loop.index0 }}{{ loop.first }}{{ loop.is_first }}{{ loop.is_last }}{{ loop.length "
             "}};{% endfor %}",
             R"({"xs":[5,6]})", "0truetruefalse2;1falsefalsetrue2;"},
            {"{% for k, v in o %}{{ k }}={{ v }};{% endfor %}{% for k in o %}{{ k }}{% endfor %}",
             R"({"o":{"b":2,"a":1}})", "a=1;b=2;ab"},
            {"{% for r in rows %}{% for c in r.cells %}{{ r.name }}{{ c }}{{ loop.index }} {% endfor %}{{ loop.index "
             "}}|{% endfor %}",
             R"({"rows":[{"name":"a","cells":[1,2]},{"name":"b","cells":[3]}]})", "a11 a22 1|b31 2|"},
            {"{% for x in [1] %}{{ x }}{% endfor %}{{ x }}", R"({"x":"data"})", "1data"},
            {"{% set a = 1 %}{% for x in [2, 3] %}{% set a = x %}{{ a }}{% endfor %}{{ a }}{% set a = [a, 'b'] %}{{ a "
             "}}",
             "{}", "231[1,\"b\"]"},
            {"{{ exists('a.b') }} {{ exists('a.c') }} {{ default(a.c.d, 'd') }} {{ default(a.b, 'd') }} {{ "
             "length('h\xC3\xA9llo') }} {{ length([1, 2]) }} {{ length(a) }}",
             R"({"a":{"b":1}})", "true false d 1 5 2 1"},
            {"{{ upper('ab') }}{{ count() }}{{ count(1, [2], 'x') }}{{ upper(upper('c')) }}", "{}", "AB03C"},
            // Callbacks change the live data; later reads see it.
            {"{{ put('k', 'v') }}{{ k }}{% if exists('k') %}!{% endif %}", "{}", "v!"},
            // A loop whose body changes the data runs over its own copy.
            {"{% for x in xs %}{{ grow() }}{{ x }}{% endfor %}{{ length(xs) }}", R"({"xs":["a","b"]})", "ab2002"},
            {"{% for x in xs %}{% set x = 's' %}{% set y = x %}{{ x }}{{ y }}{% endfor %}{{ xs.0 }}",
             R"({"xs":["a","b"]})", "ssssa"},
            // The borrowed left operand is copied before a callback moves the array.
            {"{{ xs.0 == grow() }}{{ length(xs) }}", R"({"xs":["a"]})", "false1001"},
            {"a  {%- if true -%}  b  {%- endif %}", "{}", "ab"},
            {"a \n {{- x -}} \n b", R"({"x":"X"})", "aXb"},
        },
        false);
}

TEST(TemplateEngineTest, WhitespaceRulesAndLineStatements)
{
    // Left stripping drops the blanks before a block tag at a line start, and trim_blocks drops
    // the line break after it, including blanks or a carriage return before that break. A "#~#"
    // line counts as a statement only at the very start of a line, so a leading blank keeps it as
    // text.
    runCases(
        {
            {"{% if true %}\n  x\n  {% endif %}\ny", "{}", "  x\ny"},
            {"{% if true %}  \nx{% endif %}", "{}", "x"},
            {"{% if true %}  x{% endif %}", "{}", "  x"},
            {"{% if true %}\r\nx{% endif %}", "{}", "x"},
            {"x {% if true %}y{% endif %}", "{}", "x y"},
            {"a\n  {# note #}\nb", "{}", "a\nb"},
            {"{{ x }}\n", R"({"x":1})", "1\n"},
            {"#~#if a\nyes\n#~#else\nno\n#~#endif\nend", R"({"a":true})", "yes\nend"},
            {"#~#for x in xs\n- {{ x }}\n#~#endfor", R"({"xs":[1,2]})", "- 1\n- 2\n"},
            {" #~#if true\n", "{}", " #~#if true\n"},
        },
        true);
}

TEST(TemplateEngineTest, ErrorsNameTheirKindAndPlace)
{
    // Parse errors give the position where the problem was found, and render errors the position
    // of the failing expression or statement. The nesting case fails at column 68, the 65th of the
    // opening parentheses that start at column 4.
    runCases(
        {
            {"ab {{ x.y }}", "{}", "[inja.exception.render_error] (at 1:7) variable 'x.y' not found"},
            {"{{ nope(1) }}", "{}", "[inja.exception.parser_error] (at 1:4) unknown function nope"},
            {"\n {{ upper(1, 2) }}", "{}", "[inja.exception.parser_error] (at 2:5) unknown function upper"},
            {"{{ upper(1) }}", "{}", "[json.exception.type_error.302] type must be string, but is number"},
            {"{{ boom() }}", "{}", "[json.exception.type_error.302] type must be string, but is number"},
            {"{% if true %}x", "{}",
             "[inja.exception.parser_error] (at 1:15) unexpected end of template, expected 'endif'"},
            {"{% for x in [] %}", "{}",
             "[inja.exception.parser_error] (at 1:18) unexpected end of template, expected 'endfor'"},
            {"{{ 1 ", "{}", "[inja.exception.parser_error] (at 1:6) unexpected end of template, expected '}}'"},
            {"{% frob %}", "{}", "[inja.exception.parser_error] (at 1:4) unknown statement 'frob'"},
            {"{% endif %}", "{}", "[inja.exception.parser_error] (at 1:4) unknown statement 'endif'"},
            {"{% if true %}{% endfor %}", "{}", "[inja.exception.parser_error] (at 1:17) unknown statement 'endfor'"},
            {"{{ 'abc }}", "{}", "[inja.exception.parser_error] (at 1:4) unterminated string"},
            {"{{ '\\q' }}", "{}", "[inja.exception.parser_error] (at 1:4) invalid escape in string"},
            {"{{ a ~ b }}", "{}", "[inja.exception.parser_error] (at 1:6) unexpected character '~'"},
            {"{{ 1 2 }}", "{}", "[inja.exception.parser_error] (at 1:6) expected '}}', got '2'"},
            {"{{ 007 }}", "{}", "[inja.exception.parser_error] (at 1:4) invalid number 007"},
            {"{% set = 1 %}", "{}", "[inja.exception.parser_error] (at 1:8) expected a variable name, got '='"},
            {"{% include x %}", "{}",
             "[inja.exception.parser_error] (at 1:12) expected a template name in quotes, got 'x'"},
            {"{# open", "{}", "[inja.exception.parser_error] (at 1:1) unterminated comment"},
            {"{{ 1 < 'a' }}", "{}", "[inja.exception.render_error] (at 1:4) cannot compare number with string"},
            {"{{ 1 in 2 }}", "{}", "[inja.exception.render_error] (at 1:4) cannot look for number in number"},
            {"{% for x in 1 %}{% endfor %}", "{}", "[inja.exception.render_error] (at 1:4) cannot loop over number"},
            {"{% for k, v in [1] %}{% endfor %}", "{}",
             "[inja.exception.render_error] (at 1:4) two loop variables need an object, not array"},
            {"{{ length(1) }}", "{}",
             "[inja.exception.render_error] (at 1:4) length() needs a text, an array or an object, not number"},
            {"{% include 'none' %}", "{}", "[inja.exception.file_error] template 'none' not found"},
            {"{{ " + std::string(70, '(') + "1" + std::string(70, ')') + " }}", "{}",
             "[inja.exception.parser_error] (at 1:68) template nested too deeply"},
        },
        false);
}

// A parsed template is immutable and shared, so one parse serves many renders with different data;
// each render appends to the given output string.
TEST(TemplateEngineTest, ParsedTemplateRendersAgainWithOtherData)
{
    TemplateEnvironment environment;
    std::shared_ptr<const Template> parsed =
        environment.parse("{% for x in xs %}{{ x }}{% endfor %}{% if flag %}!{% endif %}");
    for (const auto &[data, expected] : std::vector<std::pair<std::string, std::string>>{
             {R"({"xs":[1,2],"flag":true})", "12!"}, {R"({"xs":["a"],"flag":false})", "a"}}) {
        json tree = json::parse(data);
        std::string output;
        environment.render(*parsed, tree, output);
        EXPECT_EQ(output, expected);
    }
}

// Named templates added with addTemplate are used before the include callback. The callback's text
// is kept per name: "file" is included three times but asked for once. A set inside an included
// template does not reach the outer data, so exists('inner') is false after it.
TEST(TemplateEngineTest, IncludesComeFromNamedTemplatesThenTheCallbackOncePerName)
{
    TemplateEnvironment environment;
    environment.addTemplate("item", "[{{ x }}{% set inner = 1 %}]");
    std::vector<std::string> asked;
    environment.setIncludeCallback([&asked](const std::string &name) {
        asked.push_back(name);
        if (name == "missing")
            throw TemplateError(TemplateErrorKind::File, "no such file");
        return std::string("<{{ default(x, '-') }}>");
    });
    json data = json::object();
    EXPECT_EQ(environment.render("{% for x in [1, 2] %}{% include 'item' %}{% include 'file' %}{% endfor %}"
                                 "{% include 'file' %}{{ exists('inner') }}",
                                 data),
              "[1]<1>[2]<2><->false");
    EXPECT_EQ(asked, std::vector<std::string>{"file"});

    // Resolved while parsing, so a branch that never renders still fails.
    try {
        environment.parse("{% if false %}{% include 'missing' %}{% endif %}");
        ADD_FAILURE() << "parsed";
    } catch (const TemplateError &e) {
        EXPECT_STREQ(e.what(), "[inja.exception.file_error] no such file");
    }
}

TEST(TemplateEngineTest, IncludeCyclesAndChainsStopAtTheDepthLimit)
{
    TemplateEnvironment environment;
    // "self" includes itself at every level, while any other name includes that name plus "+",
    // which makes an endless chain of new names.
    environment.setIncludeCallback([](const std::string &name) {
        if (name == "self")
            return std::string("x{% include 'self' %}");
        return "{% include '" + name + "+' %}";
    });
    json data = json::object();
    std::shared_ptr<const Template> cycle = environment.parse("{% include 'self' %}");
    std::string output;
    try {
        environment.render(*cycle, data, output);
        ADD_FAILURE() << "rendered";
    } catch (const TemplateError &e) {
        EXPECT_STREQ(e.what(), "[inja.exception.render_error] (at 1:5) includes nested deeper than 32 levels");
    }
    // The 32 levels each wrote their "x" before the 33rd include failed, so output keeps what was
    // rendered up to the error.
    EXPECT_EQ(output, std::string(32, 'x'));
    try {
        // The chain of distinct names fails already while parsing, because each name is resolved
        // when its include is parsed.
        environment.parse("{% include 'a' %}");
        ADD_FAILURE() << "parsed";
    } catch (const TemplateError &e) {
        EXPECT_STREQ(e.what(), "[inja.exception.render_error] (at 1:12) includes nested deeper than 32 levels");
    }
}

TEST(TemplateEngineTest, CopyingLargeValuesCountsTowardTheStepLimit)
{
    TestEnvironment test;
    // Each copy of a 100 kB text costs 6,251 steps.
    json data = {{"big", std::string(100000, 'a')}, {"xs", std::vector<int>(1700, 0)}};
    // 1700 passes at 6,251 steps per copy make 10,626,700 steps, more than 10,000,000, so the
    // limit is reached inside the loop at the set.
    EXPECT_EQ(test.render("{% for x in xs %}{% set y = big %}{% endfor %}", data),
              "[inja.exception.render_error] (at 1:21) rendering takes more than 10000000 steps");
}

TEST(TemplateEngineTest, ComparingLargeValuesCountsTowardTheStepLimit)
{
    TestEnvironment test;
    // Each pass compares the 100 kB text with itself and searches it; the charge scales with the
    // size, so 1000 passes exceed the limit.
    json data = {{"big", std::string(100000, 'a')}, {"xs", std::vector<int>(1000, 0)}};
    EXPECT_EQ(test.render("{% for x in xs %}{% if big == big or 'b' in big %}{% endif %}{% endfor %}", data),
              "[inja.exception.render_error] (at 1:24) rendering takes more than 10000000 steps");
}

TEST(TemplateEngineTest, OutputStopsAt64MiB)
{
    TestEnvironment test;
    // 1024 copies of 64 KiB are exactly 64 MiB; the 1025th copy passes the limit.
    json data = {{"big", std::string(64 * 1024, 'a')}, {"xs", std::vector<int>(1025, 0)}};
    EXPECT_EQ(test.render("{% for x in xs %}{{ big }}{% endfor %}", data),
              "[inja.exception.render_error] (at 1:18) output larger than 64 MiB");
}

TEST(TemplateEngineTest, ArrayLiteralsStopAtTheDepthLimit)
{
    TestEnvironment test;
    std::string nesting;
    for (int i = 0; i < 130; ++i)
        nesting += "{% set b = [b] %}";
    // The error is at the "[" of the 129th set, so 128 levels of nesting are still accepted.
    EXPECT_EQ(test.render("{% set b = 1 %}" + nesting),
              "[inja.exception.render_error] (at 1:2203) value nested too deeply");
}

} // namespace
