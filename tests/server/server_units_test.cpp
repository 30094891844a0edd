// The small pure parts of the server: token comparison, loopback host names
// and content types of file names.
#include "server/access_token.h"
#include "server/loopback_host.h"
#include "server/static_files.h"

#include <gtest/gtest.h>

namespace {

TEST(TokenMatchesTest, EqualTextsOnly)
{
    // Only equal texts match: empty matches empty, but a prefix, an extra character, a change of
    // case or a doubled token does not.
    EXPECT_TRUE(tokenMatches("", ""));
    EXPECT_TRUE(tokenMatches("s3cret", "s3cret"));
    EXPECT_FALSE(tokenMatches("", "s3cret"));
    EXPECT_FALSE(tokenMatches("s3cret", ""));
    EXPECT_FALSE(tokenMatches("s3cre", "s3cret"));
    EXPECT_FALSE(tokenMatches("s3cret!", "s3cret"));
    EXPECT_FALSE(tokenMatches("S3cret", "s3cret"));
    EXPECT_FALSE(tokenMatches("s3crets3cret", "s3cret")) << "a repeat of the token is longer, not equal";
    // This text has the token's length of 6 but holds a NUL at index 3, so the comparison must
    // cover every byte rather than stop at the NUL.
    EXPECT_FALSE(tokenMatches(std::string("s3c\0et", 6), "s3cret"));
}

TEST(LoopbackHostTest, LoopbackNamesAndAddresses)
{
    // A port may follow a ':', an IPv6 address must be bracketed, and any 127.x.x.x address or
    // localhost in any case counts.
    for (const char *host :
         {"localhost", "LOCALHOST:25500", "127.0.0.1", "127.0.0.1:80", "127.8.9.10", "[::1]", "[::1]:25500"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    // A bare ::1, an empty or non-numeric port, a second colon, trailing text, and a loopback name
    // inside a longer domain are all refused.
    for (const char *host :
         {"", "example.com", "localhost.example.com", "128.0.0.1", "0.0.0.0", "10.0.0.1", "::1", "[::2]",
          "127.0.0.1:port", "127.0.0.1:", "[::1]x", "127.0.0.1.example.com", "localhost:1:2"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(MimeTypeTest, ByExtension)
{
    // The type comes from the text after the last dot of the last path part, matched
    // case-sensitively, so .PNG, .gz, an empty extension and a dotted folder name all give
    // octet-stream.
    const std::pair<const char *, const char *> cases[] = {
        {"www/index.html", "text/html"},
        {"a.shtml", "text/html"},
        {"a.css", "text/css"},
        {"a.jpg", "image/jpeg"},
        {"a.js", "application/javascript"},
        {"a.txt", "text/plain"},
        {"a.png", "image/png"},
        {"a.ico", "image/x-icon"},
        {"a.svgz", "image/svg+xml"},
        {"a.woff", "application/font-woff"},
        {"a.json", "application/json"},
        {"a.PNG", "application/octet-stream"},
        {"a.tar.gz", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
        {"dir.html/file", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(mimeTypeOfFile(row.first), row.second) << row.first;
}

} // namespace
