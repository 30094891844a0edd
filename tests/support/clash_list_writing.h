// What a Clash profile comes to with its lists written one way or the
// other, for the tests and the fuzz target that compare the two writings.
// Header only: the fuzz programs link no test library.
#pragma once

#include "generator/clash/clash_writer.h"

#include <exception>
#include <string>
#include <vector>

// The rule-provider branch is compared too: this stand-in adds a key.
inline void addClashTestProviders(YAML::Node &document, const std::vector<RulesetContent> &, const std::string &prefix,
                                  bool, bool, bool)
{
    document["rule-providers"]["managed"]["url"] = prefix;
}

// The profile buildClashConfig writes (or "threw: " and the error's text),
// followed by the nodes' Remarks as the writer leaves them, one a line.
inline std::string clashProfileOutcome(std::vector<Proxy> nodes, const std::string &base,
                                       const std::vector<RulesetContent> &rulesets,
                                       const std::vector<ProxyGroupSpec> &groups, bool clashR,
                                       const WriterOptions &options, ClashListWriting writing)
{
    std::string text;
    try {
        text = buildClashConfig(nodes, base, rulesets, groups, clashR, options, addClashTestProviders, writing);
    } catch (const std::exception &error) {
        text = std::string("threw: ") + error.what();
    }
    for (const Proxy &node : nodes)
        text += "\nremark: " + node.Remark;
    return text;
}
