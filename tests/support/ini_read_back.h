// Reads an INI-style profile back with an independent reader (a Python
// script run by Debian's python3) for the tests of the INI-style writers:
// the sections in order, the proxy names, the group lines with their members,
// and the members that name neither a proxy, nor a group, nor a built-in
// policy. The proxy and group lines are read in the spelling of the client.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class IniProfileFormat
{
    // [Proxy] "name = kind, ..." and [Proxy Group] "name = kind,members,...":
    // Surge, Surfboard and Loon.
    Surge,
    // [server_local] "... , tag=name" and [policy] "word=name, members".
    QuantumultX,
    // [SERVER] "name = kind, ..." and [POLICY] base64 entries of "name :
    // word" followed by one member per line.
    Quantumult,
    // [Endpoint] "name, kind, ..." and [EndpointGroup] "name, m1:m2, ...":
    // Mellow.
    Mellow,
};

struct IniReadBack
{
    std::vector<std::string> sections;
    // In line order, one per proxy line (the built-in DIRECT line and group
    // alias lines such as "name = reject" are not proxies).
    std::vector<std::string> proxies;
    // Names of the alias lines of the proxy section.
    std::vector<std::string> aliases;
    // Group name and members, in line order; an ssid group lists none.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    // "group: member" for each member that names nothing in the profile.
    std::vector<std::string> danglingMembers;
    // A line the reader could not read, or what the script printed on
    // failure; empty when all went well.
    std::string problem;
};

IniReadBack readIniProfileBack(const std::string &profile, IniProfileFormat format);

// The members of the named group, or an empty list when there is none.
std::vector<std::string> groupMembers(const IniReadBack &readBack, const std::string &group);
