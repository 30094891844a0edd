/*
 * Checks the free helpers that shape a subscription reply: the Content-Disposition header, the
 * managed-configuration directive put ahead of a body, the managed link, and the bound on echoed
 * template errors.
 */
#include "server/sub_output.h"

#include "common/base64.h"
#include "common/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name appears twice: quoted, with quotes, backslashes and control characters removed, and as
// filename* percent-encoded, so a space becomes %20 and a colon %3A.
TEST(SubOutput, ContentDispositionNamesTheFileOnceQuotedOnceEncoded)
{
    struct Case
    {
        std::string name;
        std::string header;
    };
    const Case cases[] = {
        {"clash.yaml", "attachment; filename=\"clash.yaml\"; filename*=utf-8''clash.yaml"},
        {"my profile", "attachment; filename=\"my profile\"; filename*=utf-8''my%20profile"},
        {"配置.conf", "attachment; filename=\"配置.conf\"; filename*=utf-8''%E9%85%8D%E7%BD%AE.conf"},
        // Quotes, backslashes and control characters could end or split it.
        {"a\"b\\c\r\nX-Evil: 1\t\x7f.txt",
         "attachment; filename=\"abcX-Evil: 1.txt\"; filename*=utf-8''abcX-Evil%3A%201.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(contentDisposition(c.name), c.header) << c.name;
}

TEST(SubOutput, ManagedConfigurationLine)
{
    // A zero interval leaves interval= out; a blank line parts the directive from the body, even
    // an empty one.
    EXPECT_EQ(prependManagedConfigLine("[General]\n", "http://m/sub?target=surge", 0, false),
              "#!MANAGED-CONFIG http://m/sub?target=surge strict=false\n\n[General]\n");
    EXPECT_EQ(prependManagedConfigLine("", "L", 86400, true), "#!MANAGED-CONFIG L interval=86400 strict=true\n\n");
}

TEST(SubOutput, ManagedLinkFromProfileDataElsePrefixAndQuery)
{
    PreferenceSettings settings;
    settings.managed_config_prefix = "http://m";
    SubRequest request;
    EXPECT_EQ(managedConfigLink(request, "target=surge&url=a%7Cb", settings), "http://m/sub?target=surge&url=a%7Cb");
    // Once profile_data is present, its decoded text is the link and the query is not used.
    readSubArguments("profile_data=" + urlEncode(base64Encode("http://m/getprofile?name=p&token=t")), request.args);
    EXPECT_EQ(managedConfigLink(request, "target=surge", settings), "http://m/getprofile?name=p&token=t");
}

TEST(SubOutput, RenderErrorsEchoAtMost256BytesOfTheReason)
{
    const std::string prefix = "Template render failed! Reason: ";
    EXPECT_EQ(boundedRenderError(prefix + "short"), prefix + "short");
    // With the prefix the 256-byte cap applies to the reason after it; without it, to the whole
    // string.
    EXPECT_EQ(boundedRenderError(prefix + std::string(300, 'x')), prefix + std::string(256, 'x'));
    EXPECT_EQ(boundedRenderError(std::string(300, 'y')), std::string(256, 'y'));
}

} // namespace
