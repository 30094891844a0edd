// What every INI-style profile writer (Surge and Surfboard, Loon, Quantumult,
// Quantumult X, Mellow) does the same way with its proxy lines: naming each
// node, telling a line the client cannot read from one it can, recording the
// nodes written for group member selection, and spelling the option flags.
// A writer supplies only the line of one node (an IniProxyLineBuilder) and
// where the finished line goes. Runs on the request's thread; keeps nothing.
#pragma once

#include "common/ini_document.h"
#include "generator/writer_helpers.h"
#include "generator/writer_options.h"
#include "parser/proxy.h"

#include <functional>
#include <string>
#include <vector>

// What a line builder made of one node.
enum class IniLineResult
{
    // line holds the node's line.
    Written,
    // The format has no line for this node (its kind, transport or plugin):
    // left out without a word.
    NotCarried,
    // A value of the node cannot stand in the line's syntax (a double quote
    // inside a quoted value): left out with a warning naming the node.
    Unwritable,
};

// Builds the line (or link) of one node under its final name. It may change
// the node where the client's format asks for it (EncryptMethod "auto").
using IniProxyLineBuilder = std::function<IniLineResult(Proxy &node, const std::string &name, std::string &line)>;

// Receives each finished line in node order.
using IniProxyLineSink = std::function<void(std::string &&line)>;

// The node list of node-list mode: each line and "\n" appended to text.
IniProxyLineSink nodeListSink(std::string &text);

// Each line added as a bare line of the document's current section.
IniProxyLineSink currentSectionSink(IniDocument &document);

// The names given so far and copies of the nodes written, with their final
// Remark; group members are chosen among writtenNodes only.
struct IniProxyList
{
    UsedNames usedNames;
    std::vector<Proxy> writtenNodes;
};

// Writes the nodes in order. Per node: "[" + proxyKindName + "] " in front of
// its Remark with append_proxy_type, control characters and line breaks in
// the Remark replaced by blanks (iniSafeName), then uniqueRemark with comma
// quoting; the Remark keeps that name also when the node is left out. The
// builder then makes its line. A written line that still holds a line break
// or a control character (from some other value) counts as Unwritable.
// Unwritable nodes are logged at level 2 as target + " line skipped for
// node '" + name + "': a value holds a character its syntax cannot carry";
// for a written one the line goes to sink, a copy of the node to
// writtenNodes and, when recordNames is set, the name to usedNames.
void writeIniProxies(std::vector<Proxy> &nodes, const WriterOptions &options, const std::string &target,
                     bool recordNames, const IniProxyLineBuilder &buildLine, const IniProxyLineSink &sink,
                     IniProxyList &list);

// The text with every control character (below 0x20 and 0x7F) and every
// Unicode line break (U+0085, U+2028, U+2029) replaced by one blank, so that
// it can never start a new line or section.
std::string iniSafeName(const std::string &text);

// Whether the text holds a character iniSafeName would replace.
bool holdsLineBreakOrControl(const std::string &text);

// The request's flag when it is given, else the node's own.
TriState effectiveFlag(TriState requestFlag, TriState nodeFlag);

// Appends option + whenTrue or option + whenFalse when flag is given; nothing
// for a flag that is not given. Every option flag of the INI lines is written
// this way.
void appendGivenFlag(std::string &line, const char *option, TriState flag, const char *whenTrue = "true",
                     const char *whenFalse = "false");

// Appends Q + value + Q; false, with nothing appended, when value holds a
// double quote, which would end the quoted value early.
bool appendQuoted(std::string &line, const std::string &value);
