/*
 * Checks that extractMultipartContent treats the first input line as the boundary and returns the
 * text after the first blank CRLF line, up to the next boundary line or the end of input. Input
 * with no blank line, or with no text before the boundary, gives an empty result.
 */
#include "server/multipart.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase
{
    std::string text;
    std::string expected;
};

TEST(Multipart, GivesTheFirstPartsContent)
{
    const std::string form = "--XyZ\r\n"
                             "Content-Disposition: form-data; name=\"file\"; filename=\"pref.ini\"\r\n"
                             "\r\n"
                             "[common]\r\n"
                             "api_mode=false\r\n"
                             "--XyZ--\r\n";
    const TextCase cases[] = {
        {form, "[common]\r\napi_mode=false\r\n"},
        {"--XyZ\r\nHeader: x\r\n\r\nno closing boundary", "no closing boundary"},
        {"--XyZ\r\n--XyZ--\r\n", ""},                // boundary before any content
        {"--XyZ\nHeader: x\n\nbody\n--XyZ--\n", ""}, // bare line feeds have no empty line
        {"\r\nHeader: x\r\n\r\nbody", ""},           // an empty boundary matches the next line
        {"--XyZ\r\nHeader: x\r\n", ""},
        {"", ""},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(extractMultipartContent(c.text), c.expected) << testing::PrintToString(c.text);
}

} // namespace
