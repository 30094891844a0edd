/*
 * Renders small templates through render_template to check each callback function the renderer
 * offers. A shared helper supplies fixed global, request and local maps. The cases compare either
 * the rendered text or the failure message that render_template writes into the output instead of
 * throwing. The writing functions (set, append, split) change the template's data, which later
 * expressions in the same template then read. The fetch checks use a loopback HTTP server with
 * proxies disabled, so only local requests are made.
 */
#include "template/template_renderer.h"

#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

namespace {

// render_template writes this prefix plus the exception text into the output when rendering fails.
const std::string failed = "Template render failed! Reason: ";

// Every render starts from the same maps: global a is "x", request a is "1" and local k is "v".
// The template has an empty path and uses the given settings.
std::string render(const std::string &content, const TemplateSettings &settings)
{
    template_args vars;
    vars.global_map = {{"a", "x"}};
    vars.request_map = {{"a", "1"}};
    vars.local_map = {{"k", "v"}};
    std::string output;
    render_template(content, vars, output, "", settings);
    return output;
}

TEST(TemplateCallbacksTest, EveryFunction)
{
    TemplateSettings settings;
    settings.managed_config_prefix = "https://sub.example";
    settings.proxy_config = "NONE";
    struct Case
    {
        std::string content, expected;
    };
    // The cases show several rules. trim leaves an all-blank text unchanged and does not strip
    // tabs. trim_of leaves a text unchanged if nothing would remain. split skips empty parts and
    // overwrites elements by index, so "z" into ["a","b"] gives ["z","b"]. set quietly skips a key
    // that is blocked by the scalar global.a, while append reports it. string drops the fraction,
    // so 2.7 gives 2 and -2.7 gives -2, and 4294967297 prints 1. or and and treat 0.5 as false.
    const Case cases[] = {
        {R"({{ UrlEncode("a b/\u00fc~") }})", "a%20b%2F%C3%BC~"},
        {R"({{ UrlDecode("a+b%2Fc") }})", "a b/c"},
        {R"({{ trim_of("xxabcxx", "xy") }}|{{ trim_of("xxabc", "") }}|{{ trim_of("xxx", "x") }})", "abc|xxabc|xxx"},
        {R"([{{ trim("  a b  ") }}|{{ trim("   ") }}|{{ trim("\ta\t") }}])", "[a b|   |\ta\t]"},
        {R"({{ find("abc\ndef", "^def") }} {{ find("abc", "x") }})", "true false"},
        {R"t({{ replace("a1b22", "[0-9]+", "<$0>") }}|{{ replace("a.b", "(a)\\.(b)", "$2$1") }}|)t"
         R"t({{ replace("", "a", "b") }}|{{ replace("abc", "", "x") }})t",
         "a<1>b<22>|ba||abc"},
        {R"({{ set("local.x", "v2") }}{{ local.x }}|{{ set("new.y", "n") }}{{ new.y }})", "v2|n"},
        {R"({{ set("global.a.b", "y") }}{{ global.a }})", "x"},
        {R"({{ append("z", "a") }}{{ append("z", "b") }}{{ z }}|{{ append("local", "t") }}{{ local }})", "ab|t"},
        {R"({{ append("global.a.b", "y") }})",
         failed + "[json.exception.out_of_range.404] unresolved reference token 'b'"},
        {R"({{ append("a~b", "y") }})",
         failed + "[json.exception.parse_error.108] parse error: escape character '~' must be followed with '0' or "
                  "'1'"},
        {R"({{ append("l.0", "a") }}{{ append("l.5000", "b") }})",
         failed + "[inja.exception.render_error] cannot append at key 'l.5000': too many pieces or an array index "
                  "too far"},
        {R"({{ split("a,,b", ",", "s") }}{{ s }}|{{ split("z", ",", "s") }}{{ s }})", R"(["a","b"]|["z","b"])"},
        {R"({{ split("p;q", ";", "local") }}{{ local }}|{{ split("p", ",", "request.a") }}{{ request.a }})",
         R"({"0":"p","1":"q","k":"v"}|1)"},
        {R"({{ split("", ",", "e") }}{{ exists("e") }})", "false"},
        {R"({{ getLink("/getruleset?type=1") }})", "https://sub.example/getruleset?type=1"},
        {R"({{ startsWith("abc", "ab") }} {{ startsWith("abc", "") }} {{ startsWith("a", "ab") }})", "true true false"},
        {R"({{ endsWith("abc", "bc") }} {{ endsWith("c", "abc") }} {{ endsWith("abc", "") }})", "true false true"},
        {R"({{ startsWith(1, true) }})",
         failed + "[json.exception.type_error.302] type must be string, but is boolean"},
        {R"({{ endsWith(1, true) }})", failed + "[json.exception.type_error.302] type must be string, but is boolean"},
        {R"({{ or() }} {{ and() }} {{ or(0, false) }} {{ or(0, 2) }} {{ and(1, 0) }} {{ and(0, "x") }} {{ or(0.5) }})",
         "false true false true false false false"},
        {R"({{ and(1, "x") }})", failed + "[json.exception.type_error.302] type must be number, but is string"},
        {R"({{ bool("TRUE") }}{{ bool("yes") }}{{ bool("") }}{{ bool("1") }})", "1001"},
        {R"({{ bool(true) }})", failed + "[json.exception.type_error.302] type must be string, but is boolean"},
        {R"({{ string(3) }}|{{ string(true) }}|{{ string(2.7) }}|{{ string(-5) }}|{{ string(4294967297) }}|)"
         R"({{ string(-2.7) }}|{{ string(1e300) }})",
         "3|1|2|-5|1|-2|2147483647"},
        {R"({{ string("x") }})", failed + "[json.exception.type_error.302] type must be number, but is string"},
        {R"({{ fetch("data:,hello%20x") }}|{{ fetch("data:text/plain;base64,aGk=") }})", "hello x|hi"},
        // The writing functions write nothing where they stand.
        {R"([{{ set("q", "1") }}{{ split("a", ",", "r") }}{{ append("q", "2") }}]{{ q }})", "[]12"},
    };
    // Each case gets a fresh render, so data written by set, append or split never carries into
    // the next case.
    for (const Case &c : cases)
        EXPECT_EQ(render(c.content, settings), c.expected) << c.content;
}

TEST(TemplateCallbacksTest, GetLinkWithoutPrefixReturnsItsArgument)
{
    // With a default TemplateSettings the prefix is empty, so getLink returns its argument
    // unchanged.
    EXPECT_EQ(render(R"({{ getLink("/sub") }})", TemplateSettings()), "/sub");
}

TEST(TemplateCallbacksTest, FetchDownloadsFromTheServer)
{
    // NoProxyEnvironment and proxy_config "NONE" keep the fetches from going through any proxy on
    // the machine running the tests.
    NoProxyEnvironment noProxy;
    LoopbackHttpServer server;
    LoopbackResponse rules;
    rules.body = "DOMAIN,example.com\n";
    server.on("/rules.list", rules);
    TemplateSettings settings;
    settings.proxy_config = "NONE";
    // The path the server does not serve yields an empty text rather than a failure, which leaves
    // the two bars side by side.
    EXPECT_EQ(
        render("{{ fetch(\"" + server.url("/rules.list") + "\") }}|{{ fetch(\"" + server.url("/missing") + "\") }}|",
               settings),
        "DOMAIN,example.com\n||");
    // Exactly two requests prove that each fetch call made its own request, and the first one
    // asked for the served path.
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests().front().target, "/rules.list");
}

} // namespace
