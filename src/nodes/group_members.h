// Chooses the members of one proxy group for a writer: the writer hands the
// group's member rules one at a time, in order, with one member list that
// collects the names of the whole group. Runs on the request's thread.
#pragma once

#include "nodes/node_options.h"
#include "parser/proxy.h"

#include <string>
#include <vector>

// Applies one member rule:
// - "[]" and a name (with allowLiteral): appends the name as it is;
// - "script:" and a path: runGroupFilterScript with the options' scripts;
// - any other text, a node-matching rule (node_match.h): appends the Remark
//   of every node, in list order, that passes its selector and whose Remark
//   the expression after it finds (an empty one finds every Remark), unless
//   members already holds that name.
// Throws only what creating a script runtime of its own throws.
void selectGroupMembers(const std::string &rule, const std::vector<Proxy> &nodes, std::vector<std::string> &members,
                        bool allowLiteral, const NodeOptions &options);

// The script rule: reads the file after "script:" within the working
// directory (out of scope or unreadable gives the empty script), runs its
// "filter" on the whole node list, and replaces members with the answer's
// lines (trimmed, empty lines dropped). Nothing happens without a context
// (see ScriptUse), and, with a warning, when the request may not run
// scripts. A script failure is reported to the error stream and leaves
// members as they were.
void runGroupFilterScript(const RequestScripts &scripts, const std::string &rule, const std::vector<Proxy> &nodes,
                          std::vector<std::string> &members);
