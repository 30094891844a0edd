/*
 * Turns proxy nodes into lines of an INI-style profile. writeIniProxies names each node uniquely,
 * lets the writer's builder fill a line and drops lines that cannot be carried. It passes the rest
 * to a sink, which either appends to a node-list text or adds to the document's current section.
 * iniSafeName and holdsLineBreakOrControl share one scanner, so a name made safe passes the line
 * check.
 */
#include "generator/ini/ini_proxy_lines.h"

#include "common/log.h"

namespace {

// Length of the character at text[index] that iniSafeName replaces, or 0.
size_t lineBreakOrControlLength(const std::string &text, size_t index)
{
    // Matches C0 controls, DEL, NEL (0xC2 0x85) and U+2028/U+2029. The bounds checks leave a lead
    // byte at the end of the text as an ordinary byte instead of reading past it.
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20 || byte == 0x7F)
        return 1;
    if (byte == 0xC2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0x85)
        return 2;
    if (byte == 0xE2 && index + 2 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[index + 2]);
        if (last == 0xA8 || last == 0xA9)
            return 3;
    }
    return 0;
}

} // namespace

std::string iniSafeName(const std::string &text)
{
    if (!holdsLineBreakOrControl(text))
        return text;
    std::string safe;
    safe.reserve(text.size());
    for (size_t index = 0; index < text.size();) {
        const size_t length = lineBreakOrControlLength(text, index);
        if (length == 0) {
            safe += text[index];
            ++index;
        } else {
            // Each whole character becomes one space, so "a\r\nb" becomes "a  b".
            safe += ' ';
            index += length;
        }
    }
    return safe;
}

bool holdsLineBreakOrControl(const std::string &text)
{
    for (size_t index = 0; index < text.size(); ++index)
        if (lineBreakOrControlLength(text, index) != 0)
            return true;
    return false;
}

IniProxyLineSink nodeListSink(std::string &text)
{
    // The sink keeps a reference to text, which must outlive every call of it.
    return [&text](std::string &&line) {
        text += line;
        text += '\n';
    };
}

IniProxyLineSink currentSectionSink(IniDocument &document)
{
    // This sink likewise keeps a reference, here to document, and adds each line to the current
    // section under iniNoName.
    return [&document](std::string &&line) { document.addItem(iniNoName, std::move(line)); };
}

TriState effectiveFlag(TriState requestFlag, TriState nodeFlag)
{
    return triStateGiven(requestFlag) ? requestFlag : nodeFlag;
}

void appendGivenFlag(std::string &line, const char *option, TriState flag, const char *whenTrue, const char *whenFalse)
{
    if (!triStateGiven(flag))
        return;
    line += option;
    line += flag == TriState::True ? whenTrue : whenFalse;
}

bool appendQuoted(std::string &line, const std::string &value)
{
    // A value holding '"' cannot be quoted, so nothing is appended and the caller decides what to
    // do.
    if (value.find('"') != std::string::npos)
        return false;
    line += '"';
    line += value;
    line += '"';
    return true;
}

void writeIniProxies(std::vector<Proxy> &nodes, const WriterOptions &options, const std::string &target,
                     bool recordNames, const IniProxyLineBuilder &buildLine, const IniProxyLineSink &sink,
                     IniProxyList &list)
{
    list.writtenNodes.reserve(list.writtenNodes.size() + nodes.size());
    std::string line;
    for (Proxy &node : nodes) {
        if (options.append_proxy_type)
            node.Remark = "[" + proxyKindName(node.Type) + "] " + node.Remark;
        if (holdsLineBreakOrControl(node.Remark))
            node.Remark = iniSafeName(node.Remark);
        const std::string name = uniqueRemark(node.Remark, list.usedNames, true);
        line.clear();
        IniLineResult result = buildLine(node, name, line);
        // A builder may copy other values into the line, so the finished line is checked again.
        if (result == IniLineResult::Written && holdsLineBreakOrControl(line))
            result = IniLineResult::Unwritable;
        if (result == IniLineResult::Unwritable)
            logMessage(
                0, target + " line skipped for node '" + name + "': a value holds a character its syntax cannot carry",
                LOG_LEVEL_WARNING);
        if (result != IniLineResult::Written)
            continue;
        sink(std::move(line));
        // A name is recorded only after its line is written, so a skipped node leaves its name
        // free.
        if (recordNames)
            addUsedName(list.usedNames, name);
        list.writtenNodes.push_back(node);
    }
}
