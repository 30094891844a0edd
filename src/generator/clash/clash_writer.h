// The Clash and ClashR profile writer: the node list, the proxy groups and
// the rules go into the YAML document of the base configuration, which is
// emitted as the YAML library's default emitter writes it (emitYaml), with
// the rules block appended as text. The profile writes the node and group
// lists as text in their places (see clash_lists.h). The key order of the base stays; keys
// the writer adds go after the existing ones, and a key it sets again keeps
// its place.
// Runs on the request's thread; takes no lock.
#pragma once

#include "generator/rules/ruleset.h"
#include "generator/writer_options.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <yaml-cpp/yaml.h>

#include <functional>
#include <string>
#include <vector>

// Writes the proxies and the groups into document:
// - every node, in order, is named first: "[" + proxyKindName + "] " in
//   front of its Remark with append_proxy_type, then uniqueRemark (no comma
//   quoting); the Remark in the caller's list keeps that name, also for a
//   node that is then left out (see clashCanCarry), whose name stays
//   free;
// - entries are flow maps, block maps with the style "block", and flow maps
//   in a flow sequence with "compact" (clash_proxies_style as a keyword);
// - node-list mode (nodes_only): document becomes a new map holding only
//   "proxies";
// - otherwise "proxies" (new field names) or "Proxy" is set to the list, and,
//   when groups is not empty, "proxy-groups" or "Proxy Group" to the groups
//   written (writeClashGroupEntry, members chosen among the nodes written; a
//   later group of an earlier one's name takes its place). With groups
//   empty, the groups the document holds stay as they are. A list with
//   nothing written is null.
// Throws what the YAML library throws for a document that is a single
// scalar, and what group member selection throws.
void fillClashYaml(std::vector<Proxy> &nodes, YAML::Node &document, const std::vector<ProxyGroupSpec> &groups,
                   bool clashR, const WriterOptions &options);

// Adds rule providers pointing back at the service and the rules that use
// them, or in script mode the rule script, to a Clash document. Built with
// the template engine, which lives above this layer; the service hands it in.
using ClashRuleProviderWriter = std::function<void(YAML::Node &document, const std::vector<RulesetContent> &rulesets,
                                                   const std::string &managedPrefix, bool scriptMode,
                                                   bool overwriteOriginalRules, bool classicRules)>;

// How buildClashConfig writes the proxies and groups: as text while the
// document is emitted, the fast way, or into the document's tree as
// fillClashYaml does. Both give the same bytes.
enum class ClashListWriting
{
    Text,
    Tree
};

// The profile: the base text read as YAML (an empty text is an empty
// document), filled as fillClashYaml describes (the lists written as
// listWriting says), emitted, and, unless nodes_only or
// with enable_rule_generator off, the rules:
// - with a managed_config_prefix or script_mode: an existing "mode" becomes
//   "script" or "rule" ("Script" or "Rule" without new field names), then
//   writeRuleProviders adds the providers or the script to the document;
// - otherwise buildClashRulesText, with the options' max_allowed_rules, is
//   appended to the document emitted in block style (also when the base
//   was one flow map, as a JSON base is).
// A base that is not valid YAML logs "Clash base loader failed with error: "
// and the reason at level 1 and gives the empty text, with the nodes
// untouched. writeRuleProviders is required (a caller that never asks for
// providers may pass one that does nothing). Exceptions of the YAML library,
// of a rule-set future and of writeRuleProviders pass to the caller.
std::string buildClashConfig(std::vector<Proxy> &nodes, const std::string &base,
                             const std::vector<RulesetContent> &rulesets, const std::vector<ProxyGroupSpec> &groups,
                             bool clashR, const WriterOptions &options,
                             const ClashRuleProviderWriter &writeRuleProviders,
                             ClashListWriting listWriting = ClashListWriting::Text);
