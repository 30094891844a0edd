// End to end: every sample source in fixtures/parser/sources/ goes through
// parseConfigText, and its nodes, one printNode line each, must equal the
// lines of fixtures/parser/golden/<source>.nodes.
//
// After an intended change of the readers, regenerate the golden files from
// the tests folder with the variable TW_UPDATE_GOLDEN set, then read the
// diff line by line before committing it:
//   cd tests && TW_UPDATE_GOLDEN=1 ../build/tests/parser_tests --gtest_filter='*Golden*'
#include "parser/link_dispatch.h"

#include "common/file.h"
#include "common/string_utils.h"
#include "node_list_support.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

class LinkDispatchGoldenTest : public testing::TestWithParam<const char *>
{
};

TEST_P(LinkDispatchGoldenTest, NodesMatchGoldenFile)
{
    const std::string source = GetParam();
    std::vector<Proxy> nodes;
    parseConfigText(parserFixture("sources/" + source), nodes);
    std::string printed;
    for (const std::string &line : printNodes(nodes))
        printed += line + "\n";

    const std::string goldenPath = "fixtures/parser/golden/" + source + ".nodes";
    if (!environmentValue("TW_UPDATE_GOLDEN").empty()) {
        ASSERT_EQ(fileWrite(goldenPath, printed, true), 0) << goldenPath;
        GTEST_SKIP() << "wrote " << goldenPath;
    }
    ASSERT_TRUE(isRegularFile(goldenPath)) << goldenPath;
    EXPECT_EQ(printed, fileGet(goldenPath));
}

const char *const sources[] = {
    "base64_crlf.txt", "base64_wrapped.txt", "base64_spaces.txt", "plain_links.txt", "clash.yaml", "surge.conf",
    "quantumultx.txt", "sip008.json",        "ssd.txt",           "v2rayn.json",     "netch.json",
};

std::string sourceCaseName(const testing::TestParamInfo<const char *> &info)
{
    std::string name;
    for (const char *c = info.param; *c; ++c)
        name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sources, LinkDispatchGoldenTest, testing::ValuesIn(sources), sourceCaseName);

} // namespace
