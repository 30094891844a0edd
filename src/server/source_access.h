// What a request may make the service read besides its own query: the rule
// sets, scripts and lists it names by path or link. Local files are for
// trusted requests only, since a stranger could otherwise read the
// preference file (it holds the access token) or the gist credentials; and
// an untrusted request's downloads keep off the machine's inward addresses
// when the service listens beyond loopback.
#pragma once

#include "config/settings.h"
#include "server/web_server.h"

#include <string>

struct SourceAccess
{
    // Generator mode, API mode off, or a non-empty configured token the
    // request matched (isRequestTrusted).
    bool trusted = false;
    // Downloads connect to public addresses only (see fetchFileSync).
    bool public_addresses_only = true;
};

// Whether downloads for a request of this trust must keep to public
// addresses: the request is not trusted and the service listens beyond
// loopback.
bool needsPublicAddresses(bool trusted, const PreferenceSettings &settings);

// The access of a request whose raw query text is query (its "token"
// argument decides the trust).
SourceAccess sourceAccessOf(const std::string &query, const PreferenceSettings &settings);

// True when fetchFileSync would read source as a local path: anything but an
// "http://", "https://" or "data:" link.
bool namesLocalFile(const std::string &source);

// Whether a request of this trust may have the service read location (a
// path or link as fetchFileSync takes it): a trusted request any, any
// request a link, and an untrusted one a local path only when it is exactly
// the location (rulesetLocation) of a rule set the preference file
// configures, since the profiles the service writes for any client link to
// those.
bool mayReadLocation(const std::string &location, bool trusted, const PreferenceSettings &settings);

// mayReadLocation for the rule set a configuration line names: an inline
// rule (its url holds "[]") reads nothing; any other url is read at its
// rulesetLocation.
bool mayReadRuleset(const RulesetConfig &config, bool trusted, const PreferenceSettings &settings);

// The answer to an untrusted request that named a local file: sets status
// 403 and returns the body "Local files are not served to this request."
std::string refuseLocalFile(ServerResponse &response);
