/*
 * Chooses proxy-group member names for INI-style writers and joins ranges of them. Members are
 * made safe with iniSafeName, as node names are when their lines are written.
 */
#include "generator/ini/ini_groups.h"

#include "generator/ini/ini_proxy_lines.h"
#include "nodes/group_members.h"

std::vector<std::string> selectIniGroupMembers(const ProxyGroupSpec &group, const std::vector<Proxy> &writtenNodes,
                                               const WriterOptions &options, bool allowLiteral)
{
    std::vector<std::string> members;
    for (const std::string &rule : group.rule)
        selectGroupMembers(rule, writtenNodes, members, allowLiteral, options);
    for (std::string &member : members)
        if (holdsLineBreakOrControl(member))
            member = iniSafeName(member);
    return members;
}

std::string joinRange(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last,
                      const std::string &delimiter)
{
    std::string text;
    for (auto item = first; item != last; ++item) {
        // The delimiter goes only between items, so a range of one item gives that item alone.
        if (item != first)
            text += delimiter;
        text += *item;
    }
    return text;
}
