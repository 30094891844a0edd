/*
 * Tests expandImportLines, which replaces each "!!import:" entry of a line list in place with
 * lines read from a file, a data link or a download. The fixture runs each test in a fresh
 * temporary working folder with verbose logging, so import messages can be checked, and puts the
 * level back to info afterwards. The cases cover dropping comments and blank lines, data links,
 * downloads, the rule that any failure leaves the list unchanged, and the file and address access
 * levels.
 */
#include "config/import_expansion.h"

#include "common/file.h"
#include "common/log.h"
#include "support/capture_stderr.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Imports run in a folder of their own, with every log line written.
class ImportExpansionTest : public testing::Test
{
  protected:
    ImportExpansionTest() { logLevel = LOG_LEVEL_VERBOSE; }
    // logLevel is a global, so the destructor resets it for the tests that follow.
    ~ImportExpansionTest() override { logLevel = LOG_LEVEL_INFO; }

    void write(const std::string &name, const std::string &content) { ASSERT_EQ(fileWrite(name, content, true), 0); }

    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};
    PreferenceSettings settings;
};

TEST_F(ImportExpansionTest, FileLinesTakeThePlaceOfTheEntry)
{
    // Lines starting with "#", ";" or "//" and blank lines are dropped, and the "\r" of the CRLF
    // ending is removed. The nested entry is kept as plain text, so expansion goes one level deep,
    // and the count of 3 includes that entry.
    write("rules.txt", "# comment\n\nfirst\r\n; note\n// note\nsecond\n!!import:nested.txt\n");
    Lines lines = {"before", "!!import:rules.txt", "after"};
    CaptureStderr capture;
    EXPECT_EQ(expandImportLines(lines, ImportFileAccess::AnyFile, settings), 0);
    EXPECT_EQ(lines, (Lines{"before", "first", "second", "!!import:nested.txt", "after"}));
    EXPECT_NE(capture.text().find("Trying to import items from rules.txt"), std::string::npos);
    EXPECT_NE(capture.text().find("Imported 3 item(s)."), std::string::npos);
}

TEST_F(ImportExpansionTest, DataLinksAndCarriageReturnLineEnds)
{
    struct Case
    {
        std::string entry;
        Lines expected;
    };
    // %0D ends a line too, and two in a row produce no empty line.
    const Case cases[] = {
        {"!!import:data:,one%0Dtwo%0D%0Dthree", {"one", "two", "three"}},
        {"!!import:data:text/plain;base64,YQpiCg==", {"a", "b"}},
        // The source is the text after the entry's first colon.
        {"x:data:,a%0Ab!!import:", {"a", "b!!import:"}},
    };
    for (const Case &c : cases) {
        Lines lines = {c.entry};
        // NoFiles still allows data links, since they read no file.
        EXPECT_EQ(expandImportLines(lines, ImportFileAccess::NoFiles, settings), 0) << c.entry;
        EXPECT_EQ(lines, c.expected) << c.entry;
    }
}

TEST_F(ImportExpansionTest, DownloadsThroughTheCache)
{
    NoProxyEnvironment noProxy;
    LoopbackHttpServer server;
    LoopbackResponse groups;
    groups.body = "A`select`.*\nB`select`[]DIRECT\n";
    server.on("/groups.txt", groups);
    Lines lines = {"!!import:" + server.url("/groups.txt")};
    // NoFiles does not stop a download either.
    EXPECT_EQ(expandImportLines(lines, ImportFileAccess::NoFiles, settings), 0);
    EXPECT_EQ(lines, (Lines{"A`select`.*", "B`select`[]DIRECT"}));
}

TEST_F(ImportExpansionTest, AnyFailedImportLeavesTheListAsItWas)
{
    write("good.txt", "rule\n");
    write("comments.txt", "# nothing else\n");
    // The cases are a missing file, an unsupported scheme, an empty data link and an empty file.
    // Each one fails the whole call, even when an earlier entry has already expanded, and the list
    // must come back exactly as it was.
    const Lines cases[] = {
        {"!!import:good.txt", "!!import:missing.txt"},
        {"!!import:good.txt", "!!import:ftp://example.com/x"},
        {"keep", "!!import:data:,"},
        {"!!import:empty.txt"},
    };
    // This is written before the loop, so the empty file exists and fails because it is empty, not
    // because it is missing.
    write("empty.txt", "");
    for (const Lines &original : cases) {
        Lines lines = original;
        EXPECT_EQ(expandImportLines(lines, ImportFileAccess::AnyFile, settings), -1) << original.back();
        EXPECT_EQ(lines, original);
    }
    // A file of comments alone is read: it yields no lines.
    Lines lines = {"a", "!!import:comments.txt"};
    EXPECT_EQ(expandImportLines(lines, ImportFileAccess::AnyFile, settings), 0);
    EXPECT_EQ(lines, Lines{"a"});
}

TEST_F(ImportExpansionTest, FileAccessFollowsTheCallersTrust)
{
    const std::string secret = "secret-line-from-a-private-file";
    write("inside.txt", secret + "\n");
    // This absolute path names the same file inside the working folder, yet InsideScope refuses
    // it.
    const std::string outside = dir.file("inside.txt"); // absolute: out of scope

    struct Case
    {
        std::string source;
        ImportFileAccess access;
        bool imported;
    };
    // "sub/../inside.txt" resolves to the same file but is still refused under InsideScope;
    // NoFiles refuses every file.
    const Case cases[] = {
        {"inside.txt", ImportFileAccess::AnyFile, true},
        {outside, ImportFileAccess::AnyFile, true},
        {"inside.txt", ImportFileAccess::InsideScope, true},
        {outside, ImportFileAccess::InsideScope, false},
        {"sub/../inside.txt", ImportFileAccess::InsideScope, false},
        {"inside.txt", ImportFileAccess::NoFiles, false},
        {outside, ImportFileAccess::NoFiles, false},
    };
    for (const Case &c : cases) {
        Lines lines = {"!!import:" + c.source};
        CaptureStderr capture;
        EXPECT_EQ(expandImportLines(lines, c.access, settings), c.imported ? 0 : -1) << c.source;
        // On failure the list is unchanged, so front() still holds the entry and not the secret.
        EXPECT_EQ(lines.front() == secret, c.imported) << c.source;
        // Whatever happens, the log names the source but never a line of it.
        EXPECT_EQ(capture.text().find(secret), std::string::npos) << c.source;
    }
}

// An untrusted request's imports keep to public addresses when asked; the
// fixture's loopback address stands in for an inward one.
TEST_F(ImportExpansionTest, PublicAddressesOnlyRefusesInwardLinks)
{
    LoopbackHttpServer fixtures;
    LoopbackResponse links;
    links.body = "inward-line\n";
    fixtures.on("/links.txt", links);
    // The same loopback link is tried both ways: allowed, then refused when only public addresses
    // may be reached.
    for (const bool publicOnly : {false, true}) {
        Lines lines = {"!!import:" + fixtures.url("/links.txt")};
        CaptureStderr quiet;
        EXPECT_EQ(expandImportLines(lines, ImportAccess(ImportFileAccess::NoFiles, publicOnly), settings),
                  publicOnly ? -1 : 0);
        EXPECT_EQ(lines.front() == "inward-line", !publicOnly);
    }
}

} // namespace
