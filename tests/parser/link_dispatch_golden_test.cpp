// End to end: every sample source in fixtures/parser/sources/ goes through
// parseConfigText, and its nodes, one printNode line each, must equal the
// lines of fixtures/parser/golden/<source>.nodes.
//
// Regenerating the golden files: see support/golden_file.h.
#include "parser/link_dispatch.h"

#include "node_list_support.h"
#include "support/golden_file.h"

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

    expectMatchesGoldenFile(printed, "fixtures/parser/golden/" + source + ".nodes");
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
