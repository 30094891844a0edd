/*
 * Tests render_template through a small helper: how the global, request and local maps become the
 * data tree, how tag-only lines are dropped, what a failed render returns, and how includes are
 * confined to a scope directory. A failed render is expected to put the prefix and the reason into
 * the output, return -1 and log the same text to stderr. The include tests build a temporary tree
 * in SetUp and change into it, so relative names and scopes resolve against that tree.
 */
#include "template/template_renderer.h"

#include "common/file.h"
#include "support/capture_stderr.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// Prefix expected before the error reason, both in the output and in the stderr log.
const std::string failed = "Template render failed! Reason: ";

// Returns only the output, and passes the return code out through status when one is given. The
// empty default scope leaves includes unconfined, as the outside.tpl case with an empty scope
// shows.
std::string render(const std::string &content, const template_args &vars = {}, const std::string &scope = "",
                   int *status = nullptr)
{
    std::string output;
    int result = render_template(content, vars, output, scope, TemplateSettings());
    if (status != nullptr)
        *status = result;
    return output;
}

TEST(TemplateRendererTest, MapsBecomeTheDataTree)
{
    struct Case
    {
        const char *what;
        template_args vars;
        std::string content, expected;
    };
    // Each vars brace lists the global, request and local maps in that order. Dotted keys become
    // nested objects or arrays, and numbered keys become arrays. The request tree also gets _args,
    // which joins the pairs as a query string and overwrites any given _args key. A key with an
    // empty value appears in _args only, as a bare key. A scalar a wins over a later a.b. Index
    // 2000000000 is dropped rather than padding the array. Values are never decoded.
    const Case cases[] = {
        {"empty value only in _args",
         {{}, {{"a", "1"}, {"b", ""}, {"c", "3"}}, {}},
         "{{ request }}",
         R"({"_args":"a=1&b&c=3","a":"1","c":"3"})"},
        {"empty maps",
         {},
         "{{ request }} {{ exists(\"global\") }} {{ exists(\"local\") }}",
         R"({"_args":""} false false)"},
        {"a before a.b", {{{"a", "x"}, {"a.b", "y"}}, {}, {}}, "{{ global }}", R"({"a":"x"})"},
        {"dotted local", {{}, {}, {{"clash.new_field_name", "true"}}}, "{{ local.clash.new_field_name }}", "true"},
        {"_args replaced", {{}, {{"_args", "zz"}, {"t", "clash"}}, {}}, "{{ request._args }}", "_args=zz&t=clash"},
        {"list pieces", {{}, {}, {{"list.0", "a"}, {"list.1", "b"}}}, "{{ local.list }}", R"(["a","b"])"},
        {"far index skipped", {{}, {{"x.0", "a"}, {"x.2000000000", "b"}}, {}}, "{{ request.x }}", R"(["a"])"},
        {"empty key and value", {{}, {{"", ""}, {"a", "1"}}, {}}, "{{ request._args }}", "&a=1"},
        {"values as they are", {{}, {{"u", "a%20b+ "}}, {}}, "[{{ request.u }}]", "[a%20b+ ]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render(c.content, c.vars), c.expected) << c.what;
}

// Lines holding only a #~# directive or a {% %} tag, even an indented one, must vanish together
// with their newline.
TEST(TemplateRendererTest, BlockLinesAndHashLinesLeaveNoEmptyLines)
{
    template_args vars;
    vars.request_map = {{"target", "clash"}};
    vars.local_map = {{"clash.new_field_name", "true"}};
    const std::string base = "port: 7890\n"
                             "#~#if request.target == \"clash\"\n"
                             "mode: rule\n"
                             "#~#endif\n"
                             "{% if exists(\"local.clash.new_field_name\") %}\n"
                             "proxies: ~\n"
                             "  {% else %}\n"
                             "Proxy: ~\n"
                             "{% endif %}\n"
                             "{% for g in [\"a\", \"b\"] %}\n"
                             "  - {{ g }}\n"
                             "{% endfor %}\n"
                             "end\n";
    EXPECT_EQ(render(base, vars), "port: 7890\nmode: rule\nproxies: ~\n  - a\n  - b\nend\n");
    // Second pass: target surge drops the mode line, and the cleared local map makes exists()
    // false, so the else branch is taken.
    vars.request_map = {{"target", "surge"}};
    vars.local_map.clear();
    EXPECT_EQ(render(base, vars), "port: 7890\nProxy: ~\n  - a\n  - b\nend\n");
}

TEST(TemplateRendererTest, FailuresGiveTheReasonAndMinusOne)
{
    struct Case
    {
        std::string content, reason;
    };
    const Case cases[] = {
        {"{{ UrlEncode(\"a\", \"b\") }}", "[inja.exception.parser_error] (at 1:4) unknown function UrlEncode"},
        {"{{ UrlEncode(1) }}", "[json.exception.type_error.302] type must be string, but is number"},
        {"x\n{{ request.nope }}", "[inja.exception.render_error] (at 2:4) variable 'request.nope' not found"},
        {"{% if %}", "[inja.exception.parser_error] (at 1:7) expected a value, got end of statement"},
    };
    for (const Case &c : cases) {
        int status = 0;
        // Holds what is written to stderr during the render, so the logged reason can be checked.
        CaptureStderr log;
        EXPECT_EQ(render(c.content, {}, "", &status), failed + c.reason);
        EXPECT_EQ(status, -1);
        EXPECT_NE(log.text().find(failed + c.reason), std::string::npos) << log.text();
    }
}

// Rendering the same text three times with changing targets shows that a reused parsed template
// takes the new data and not the old.
TEST(TemplateRendererTest, ParsedTemplatesAreReusedWithNewData)
{
    const std::string content = "target={{ request.target }}";
    template_args vars;
    for (const char *target : {"clash", "surge", "clash"}) {
        vars.request_map = {{"target", target}};
        EXPECT_EQ(render(content, vars), std::string("target=") + target);
    }
}

class TemplateIncludeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // fileWrite returns -1 instead of creating missing parents, so mkdir -p must run first.
        ASSERT_EQ(fileWrite(dir_.file("templates/part.tpl"), "", true), -1); // no directories yet
        ASSERT_EQ(system(("mkdir -p " + dir_.file("templates/sub") + " " + dir_.file("templates2")).c_str()), 0);
        fileWrite(dir_.file("templates/part.tpl"), "part {{ request.a }}\n{% include \"templates/sub/inner.tpl\" %}",
                  true);
        fileWrite(dir_.file("templates/sub/inner.tpl"), "inner", true);
        // The template includes itself, so the depth limit of 32 ends the render.
        fileWrite(dir_.file("templates/self.tpl"), "x{% include \"templates/self.tpl\" %}", true);
        fileWrite(dir_.file("templates2/sibling.tpl"), "sibling", true);
        // Lies beside templates, outside a templates scope.
        fileWrite(dir_.file("outside.tpl"), "outside", true);
    }

    // Sets request.a to 1 so that part.tpl renders as "part 1".
    std::string include(const std::string &name, const std::string &scope)
    {
        template_args vars;
        vars.request_map = {{"a", "1"}};
        return render("{% include \"" + name + "\" %}", vars, scope);
    }

    TempDir dir_;
};

TEST_F(TemplateIncludeTest, IncludesResolveOnlyInsideTheTemplateDirectory)
{
    // Relative include names and scopes resolve against the temporary directory while cwd lives.
    ScopedWorkingDirectory cwd(dir_.path());
    auto outOfScope = [](const std::string &name) {
        return failed + "[inja.exception.file_error] access denied when trying to include '" + name + "': out of scope";
    };
    struct Case
    {
        std::string name, scope, expected;
    };
    // A scope written as "./templates/" works like "templates". A missing file fails while its
    // path is made canonical, before the scope check. An empty scope lets outside.tpl through.
    const Case cases[] = {
        {"templates/part.tpl", "templates", "part 1\ninner"},
        {"templates/part.tpl", "./templates/", "part 1\ninner"},
        {"templates/../templates/sub/inner.tpl", "templates", ""},
        {dir_.file("templates/sub/inner.tpl"), "templates", ""},
        {"outside.tpl", "templates", outOfScope("outside.tpl")},
        {"templates2/sibling.tpl", "templates", outOfScope("templates2/sibling.tpl")},
        {"templates/missing.tpl", "templates",
         failed + "[inja.exception.file_error] filesystem error: cannot make canonical path: No such file or "
                  "directory [templates/missing.tpl]"},
        {"outside.tpl", "", "outside"},
        {"templates/self.tpl", "templates",
         failed + "[inja.exception.render_error] (at 1:5) includes nested deeper than 32 levels"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(include(c.name, c.scope), c.expected) << c.name << " in " << c.scope;
}

// An unresolvable scope refuses every include as out of scope and logs the canonicalization error,
// while text without includes still renders.
TEST_F(TemplateIncludeTest, AScopeThatCannotBeResolvedRefusesEveryInclude)
{
    ScopedWorkingDirectory cwd(dir_.path());
    CaptureStderr log;
    EXPECT_EQ(include("templates/part.tpl", "no-such-dir"),
              failed + "[inja.exception.file_error] access denied when trying to include 'templates/part.tpl': out of "
                       "scope");
    EXPECT_NE(log.text().find("filesystem error: cannot make canonical path: No such file or directory [no-such-dir]"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(render("no includes", {}, "no-such-dir"), "no includes");
}

TEST_F(TemplateIncludeTest, TemplatesWithIncludesReadTheirFilesAgain)
{
    ScopedWorkingDirectory cwd(dir_.path());
    EXPECT_EQ(include("templates/sub/inner.tpl", "templates"), "inner");
    // The second render must show the rewritten text, so an included file's first contents are not
    // reused.
    fileWrite(dir_.file("templates/sub/inner.tpl"), "changed", true);
    EXPECT_EQ(include("templates/sub/inner.tpl", "templates"), "changed");
}

} // namespace
