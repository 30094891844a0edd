// What a client would see in a generated profile, read without the
// service's own writers: the proxy names of a Clash profile (Debian's
// python3-yaml) and the remarks of a share-link subscription (the
// subscription reader, which the writers do not use).
#pragma once

#include <string>
#include <vector>

// The "name" of every entry of "proxies" (or the older "Proxy"), joined by
// ",". A document without either fails the calling test.
std::string clashProxyNames(const std::string &yaml);

// The remarks of the nodes the subscription text holds, in order.
std::vector<std::string> shareLinkRemarks(const std::string &body);
