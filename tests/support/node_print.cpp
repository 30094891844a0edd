/*
 * Builds the node lines: printNode writes every Proxy field as name=value, with texts quoted in C
 * style. nodeLineWith takes the line of a default Proxy, splits it into pairs with readFields,
 * overwrites the given fields and joins the pairs again. Both sides of a comparison therefore keep
 * printNode's field order. PrintTo and nodeCaseName give gtest the row's name.
 */
#include "support/node_print.h"

#include "generator/writer_helpers.h"
#include "support/quoted_text.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

std::string quoted(const std::string &text)
{
    return quotedText(text, QuoteStyle::C);
}

// The writers' kind names are the enumerator names; only a value outside the
// enumeration prints as its number instead of "Unknown".
std::string kindEnumeratorName(ProxyKind kind)
{
    // proxyKindName gives "Unknown" for any value it has no name for, so that text is kept only
    // for the real Unknown enumerator.
    std::string name = proxyKindName(kind);
    if (name == "Unknown" && kind != ProxyKind::Unknown)
        return std::to_string(static_cast<int32_t>(kind));
    return name;
}

std::string flagEnumeratorName(TriState state)
{
    switch (state) {
    case TriState::Undef:
        return "Undef";
    case TriState::False:
        return "False";
    case TriState::True:
        return "True";
    }
    // Reached only for a value outside the three enumerators, e.g. a cast 7 prints "7".
    return std::to_string(static_cast<int>(state));
}

using FieldList = std::vector<std::pair<std::string, std::string>>;

// Reads "name=value" pairs separated by blanks; a value that starts with a
// quote runs to the next quote that no backslash escapes.
FieldList readFields(const std::string &line)
{
    // E.g. 'Type=SS Remark="a \"b\"" Port=1' gives (Type, SS), (Remark, the quoted text with its
    // quotes and backslashes as written) and (Port, 1). Runs of blanks are skipped. The name is
    // everything before the first '='.
    FieldList fields;
    size_t position = 0;
    while (true) {
        position = line.find_first_not_of(' ', position);
        if (position == std::string::npos)
            return fields;
        size_t equals = line.find('=', position);
        if (equals == std::string::npos)
            throw std::invalid_argument("field without \"=\": " + line.substr(position));
        std::string name = line.substr(position, equals - position);
        size_t end = equals + 1;
        if (end < line.size() && line[end] == '"') {
            for (++end; end < line.size() && line[end] != '"'; ++end) {
                // Steps over the character after a backslash, so an escaped quote does not end the
                // value.
                if (line[end] == '\\')
                    ++end;
            }
            if (end >= line.size())
                throw std::invalid_argument("unterminated value of " + name);
            ++end;
        } else {
            // An unquoted value ends at the next blank, so it cannot contain one.
            end = line.find(' ', end);
            if (end == std::string::npos)
                end = line.size();
        }
        fields.emplace_back(name, line.substr(equals + 1, end - equals - 1));
        position = end;
    }
}

} // namespace

std::string nodeLineWith(const std::string &fields)
{
    // Values are inserted as written, not quoted again, so a text field must be given already
    // quoted, e.g. Remark="a b". A field given twice keeps its last value.
    FieldList line = readFields(printNode(Proxy()));
    for (const auto &[name, value] : readFields(fields)) {
        auto field = line.begin();
        while (field != line.end() && field->first != name)
            ++field;
        if (field == line.end())
            throw std::invalid_argument("no node field named " + name);
        field->second = value;
    }
    std::string text;
    for (const auto &[name, value] : line)
        text += (text.empty() ? "" : " ") + name + "=" + value;
    return text;
}

std::string printNode(const Proxy &node)
{
    std::string line;
    auto add = [&line](const char *name, const std::string &value) {
        if (!line.empty())
            line += ' ';
        line += name;
        line += '=';
        line += value;
    };
    add("Type", kindEnumeratorName(node.Type));
    add("Id", std::to_string(node.Id));
    add("GroupId", std::to_string(node.GroupId));
    add("Group", quoted(node.Group));
    add("Remark", quoted(node.Remark));
    add("Hostname", quoted(node.Hostname));
    add("Port", std::to_string(node.Port));
    add("Username", quoted(node.Username));
    add("Password", quoted(node.Password));
    add("EncryptMethod", quoted(node.EncryptMethod));
    add("Plugin", quoted(node.Plugin));
    add("PluginOption", quoted(node.PluginOption));
    add("Protocol", quoted(node.Protocol));
    add("ProtocolParam", quoted(node.ProtocolParam));
    add("OBFS", quoted(node.OBFS));
    add("OBFSParam", quoted(node.OBFSParam));
    add("UserId", quoted(node.UserId));
    add("AlterId", std::to_string(node.AlterId));
    add("TransferProtocol", quoted(node.TransferProtocol));
    add("FakeType", quoted(node.FakeType));
    // TLSSecure is a plain bool and prints as true or false, unlike the TriState flags below.
    add("TLSSecure", node.TLSSecure ? "true" : "false");
    add("Host", quoted(node.Host));
    add("Path", quoted(node.Path));
    add("Edge", quoted(node.Edge));
    add("QUICSecure", quoted(node.QUICSecure));
    add("QUICSecret", quoted(node.QUICSecret));
    add("UDP", flagEnumeratorName(node.UDP));
    add("TCPFastOpen", flagEnumeratorName(node.TCPFastOpen));
    add("AllowInsecure", flagEnumeratorName(node.AllowInsecure));
    add("TLS13", flagEnumeratorName(node.TLS13));
    add("SnellVersion", std::to_string(node.SnellVersion));
    add("ServerName", quoted(node.ServerName));
    return line;
}

// gtest shows the row only by its name, not by its input or expected node.
void PrintTo(const NodeCase &row, std::ostream *out)
{
    *out << row.name;
}

std::string nodeCaseName(const testing::TestParamInfo<NodeCase> &info)
{
    return info.param.name;
}
