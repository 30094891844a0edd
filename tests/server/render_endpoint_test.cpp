// "/render" on a real server with the service's route table, over a
// template directory with a sibling directory, a file outside and links.
#include "common/file.h"
#include "common/url.h"
#include "support/http_exchange.h"
#include "support/published_settings.h"
#include "support/service_routes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Lays out a "templates" folder with a "parts" subfolder and a sibling "templates2" whose name
// begins with "templates". It also places outside.tpl beside them, plus one link leading out of
// "templates" and one staying inside.
class RenderEndpointTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char *folder : {"templates/parts", "templates2"})
            std::filesystem::create_directories(dir_.file(folder));
        // Uses a global, two request variables and an include, so one reply shows all of them
        // together.
        fileWrite(dir_.file("templates/page.tpl"),
                  "{{ global.site }} {{ request.name }} {{ request.path }} [{{ request._args }}]\n"
                  "{% include \"templates/parts/inner.tpl\" %}",
                  true);
        fileWrite(dir_.file("templates/parts/inner.tpl"), "inner", true);
        fileWrite(dir_.file("templates/empty.tpl"), "", true);
        // "{% if %}" has no condition, so rendering this template fails with a parser error.
        fileWrite(dir_.file("templates/broken.tpl"), "{% if %}", true);
        // Tries to include a file outside the template folder, which must fail as out of scope.
        fileWrite(dir_.file("templates/escape.tpl"), "{% include \"outside.tpl\" %}", true);
        fileWrite(dir_.file("templates2/sibling.tpl"), "sibling", true);
        fileWrite(dir_.file("outside.tpl"), "outside", true);
        // Points outside the template folder, so following it must be treated like a missing file.
        std::filesystem::create_symlink("../outside.tpl", dir_.file("templates/out-link.tpl"));
        // Points to parts/inner.tpl, inside the folder, so following it renders "inner".
        std::filesystem::create_symlink("parts/inner.tpl", dir_.file("templates/in-link.tpl"));

        // Sets the global "site" to "G", which page.tpl prints first.
        publishSettings(PreferenceSettings(), [](PreferenceSettings &settings) {
            settings.template_globals = {{"site", "G"}};
        });
    }

    // Paths in the queries are relative, so each test first enters dir_ with a
    // ScopedWorkingDirectory.
    HttpReply render(const std::string &query) const { return httpGet(serviceRoutes().url("/render" + query)); }

    DefaultSettingsAtEnd defaults_;
    TempDir dir_;
};

TEST_F(RenderEndpointTest, RendersTemplatesWithTheQueryAsRequestVariables)
{
    ScopedWorkingDirectory inside(dir_.path());
    // "name" appears twice and "flag" has no value. In the expected body, name takes the last
    // value (B), and _args lists flag, name and path alphabetically with only name=B kept.
    const HttpReply reply = render("?path=templates%2Fpage.tpl&name=A&flag&name=B");
    EXPECT_EQ(reply.status, 200);
    // The path is decoded to find the file; the variables keep it raw.
    EXPECT_EQ(reply.body, "G B templates%2Fpage.tpl [flag&name=B&path=templates%2Fpage.tpl]\ninner");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain;charset=utf-8");
    // A leading "./" and a link that resolves inside the folder are both accepted.
    EXPECT_EQ(render("?path=./templates/in-link.tpl").body, "inner");
}

// A file outside the template directory answers exactly as a missing one,
// so the route tells nothing about the rest of the machine.
TEST_F(RenderEndpointTest, PathsOutsideTheTemplateDirectoryAnswerLikeMissingOnes)
{
    ScopedWorkingDirectory inside(dir_.path());
    // This reply is the reference that every out-of-scope request below must match exactly.
    const HttpReply missing = render("?path=templates/missing.tpl");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Not found");
    // Covers no path, an empty path, the folder itself, a sibling folder sharing the name prefix,
    // "..", an absolute path, a link leading out, and an encoded NUL after a valid name.
    const std::string outside[] = {
        "",
        "?path=",
        "?path=templates",
        "?path=templates2/sibling.tpl",
        "?path=templates/../outside.tpl",
        "?path=templates/parts/../../templates2/sibling.tpl",
        "?path=" + urlEncode(dir_.file("outside.tpl")),
        "?path=templates/out-link.tpl",
        "?path=templates/page.tpl%00",
    };
    // Status, body and Content-Type must all be identical to the missing-file reply.
    for (const std::string &query : outside) {
        const HttpReply reply = render(query);
        EXPECT_EQ(reply.status, missing.status) << query;
        EXPECT_EQ(reply.body, missing.body) << query;
        EXPECT_EQ(reply.header("Content-Type"), missing.header("Content-Type")) << query;
    }
}

TEST_F(RenderEndpointTest, UnreadableEmptyAndBrokenTemplatesAnswer400)
{
    ScopedWorkingDirectory inside(dir_.path());
    // The empty file and the paths that are never read share this 400 body.
    const std::string outOfScope = "File empty or out of scope";
    struct Case
    {
        std::string query;
        std::string body;
    };
    const Case cases[] = {
        {"?path=templates/empty.tpl", outOfScope},
        // Inside the directory, but a path with ".." or a leading "/" is
        // never read.
        {"?path=templates/parts/../page.tpl", outOfScope},
        {"?path=" + urlEncode(dir_.file("templates/page.tpl")), outOfScope},
        {"?path=templates/escape.tpl", "Template render failed! Reason: [inja.exception.file_error] access denied "
                                       "when trying to include 'outside.tpl': out of scope"},
    };
    for (const Case &c : cases) {
        const HttpReply reply = render(c.query);
        EXPECT_EQ(reply.status, 400) << c.query;
        EXPECT_EQ(reply.body, c.body) << c.query;
    }
    // rfind with position 0 tests only whether the body starts with the parser-error prefix,
    // because the rest of the message is not fixed here.
    const HttpReply broken = render("?path=templates/broken.tpl");
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.body.rfind("Template render failed! Reason: [inja.exception.parser_error]", 0), 0u) << broken.body;
}

} // namespace
