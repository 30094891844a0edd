/*
 * Reads an INI-style profile back through a Python script run by pythonOutput. The script splits
 * the text into bracketed sections, lists proxy names and aliases (names whose value is direct,
 * reject or reject-tinygif, except DIRECT itself), and lists each group with its members, decoding
 * Quantumult group lines from base64 first. It reports members that name no proxy, alias, group or
 * built-in policy as dangling, and odd lines as problems. readIniProfileBack turns the script's
 * one-record-per-line output into an IniReadBack, and groupMembers looks up one group in it.
 */
#include "support/ini_read_back.h"

#include "support/python_run.h"

#include <sstream>

namespace {

// Prints one record per line: "section", "proxy", "alias", "group",
// "member" (group TAB member), "dangling" and "problem".
const char *const readerScript = R"PY(import base64, sys

text = open(sys.argv[1], encoding='utf-8', newline='').read()
style = sys.argv[2]
out = []

def split_outside_quotes(body, separator):
    pieces, current, quoted = [], '', False
    for ch in body:
        if ch == '"':
            quoted = not quoted
        if ch == separator and not quoted:
            pieces.append(current)
            current = ''
        else:
            current += ch
    pieces.append(current)
    return pieces

sections, order, current = {}, [], None
for line in text.split('\n'):
    if line.startswith('[') and line.endswith(']'):
        current = line[1:-1]
        order.append(current)
        sections[current] = []
    elif line.strip() and current is not None:
        sections[current].append(line)
    elif line.strip():
        out.append('problem line outside any section: ' + line)

names = {'surge': ('Proxy', 'Proxy Group'), 'quanx': ('server_local', 'policy'), 'quan': ('SERVER', 'POLICY'),
         'mellow': ('Endpoint', 'EndpointGroup')}
proxy_section, group_section = names[style]
builtins = {'direct', 'reject', 'reject-tinygif'}
proxies, aliases, groups = [], [], []

for line in sections.get(proxy_section, []):
    if style == 'mellow':
        fields = split_outside_quotes(line, ',')
        if len(fields) < 3:
            out.append('problem endpoint line without kind: ' + line)
            continue
        proxies.append(fields[0])
        continue
    if style == 'quanx':
        if ', tag=' not in line:
            out.append('problem proxy line without tag: ' + line)
            continue
        proxies.append(line.rsplit(', tag=', 1)[1])
        continue
    if ' = ' not in line:
        out.append('problem proxy line without " = ": ' + line)
        continue
    name, body = line.split(' = ', 1)
    if body in builtins:
        if name != 'DIRECT':
            aliases.append(name)
    else:
        proxies.append(name)

for line in sections.get(group_section, []):
    if style == 'mellow':
        fields = split_outside_quotes(line, ',')
        name = fields[0]
        members = fields[1].strip().split(':')
    elif style == 'surge':
        name, body = line.split(' = ', 1)
        fields = split_outside_quotes(body, ',')
        members = [] if fields[0] == 'ssid' else [f for f in fields[1:] if '=' not in f]
    elif style == 'quanx':
        word, body = line.split('=', 1)
        fields = [f.strip() for f in split_outside_quotes(body, ',')]
        name = fields[0]
        members = [] if word == 'ssid' else [f for f in fields[1:] if not f.startswith('img-url')]
    else:
        entry = base64.b64decode(line, validate=True).decode('utf-8')
        lines = entry.split('\n')
        name, word = lines[0].split(' : ', 1)
        members = [] if word.startswith('wifi') else [m for m in lines[1:] if m]
        if word.startswith('static, ') and word[len('static, '):] not in members:
            out.append('problem static default not among the members: ' + entry)
    groups.append((name, members))

known = set(proxies) | set(aliases) | {g[0] for g in groups}
for section in order:
    out.append('section ' + section)
for name in proxies:
    out.append('proxy ' + name)
for name in aliases:
    out.append('alias ' + name)
for name, members in groups:
    out.append('group ' + name)
    for member in members:
        out.append('member ' + name + '\t' + member)
        if member not in known and member.lower() not in builtins:
            out.append('dangling ' + name + ': ' + member)
print('\n'.join(out))
)PY";

// The style key chooses the section names the script reads; every unlisted format falls back to
// "surge", with sections Proxy and Proxy Group.
const char *styleName(IniProfileFormat format)
{
    switch (format) {
    case IniProfileFormat::QuantumultX:
        return "quanx";
    case IniProfileFormat::Quantumult:
        return "quan";
    case IniProfileFormat::Mellow:
        return "mellow";
    default:
        return "surge";
    }
}

} // namespace

IniReadBack readIniProfileBack(const std::string &profile, IniProfileFormat format)
{
    IniReadBack readBack;
    std::istringstream records(pythonOutput(readerScript, profile, styleName(format)));
    std::string record;
    while (std::getline(records, record)) {
        // The kind is the text before the first blank and the value everything after it: "proxy HK
        // 01" gives kind "proxy" and value "HK 01"; a record without a blank gets an empty value.
        const size_t blank = record.find(' ');
        const std::string kind = record.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : record.substr(blank + 1);
        if (kind == "section") {
            readBack.sections.push_back(value);
        } else if (kind == "proxy") {
            readBack.proxies.push_back(value);
        } else if (kind == "alias") {
            readBack.aliases.push_back(value);
        } else if (kind == "group") {
            readBack.groups.emplace_back(value, std::vector<std::string>());
        } else if (kind == "member") {
            // The script prints each group's members right after the group, so each member joins
            // the group added last. Only the name after the tab is kept; without a tab, npos + 1
            // wraps to 0 and the whole value is kept.
            readBack.groups.back().second.push_back(value.substr(value.find('\t') + 1));
        } else if (kind == "dangling") {
            readBack.danglingMembers.push_back(value);
        } else {
            // Records of any other kind, such as the script's "problem ..." lines, are kept whole,
            // one per line.
            readBack.problem += record + "\n";
        }
    }
    return readBack;
}

// Returns the first group with that name; an unknown name gives an empty list, the same as a group
// with no members.
std::vector<std::string> groupMembers(const IniReadBack &readBack, const std::string &group)
{
    for (const auto &entry : readBack.groups)
        if (entry.first == group)
            return entry.second;
    return {};
}
