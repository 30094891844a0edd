// The profile endpoint "/getprofile": a stored set of "/sub" arguments (an
// INI file with a [Profile] section, below the working directory) named by
// a short link. The handler checks the caller's token, turns the profile's
// items into a "/sub" query and answers through handleSub, so the reply is
// exactly that of "/sub" for those arguments. The generator calls it too,
// as a caller that needs no token.
#pragma once

#include "common/ini_document.h"
#include "server/web_server.h"

#include <string>
#include <vector>

// The handler of "/getprofile" (GET, "text/plain;charset=utf-8"). Reads the
// URL-decoded "name" (profile paths joined by "|") and "token". Answers 403
// "Forbidden" without a token or a name, or when the token does not match
// (the profile's own "profile_token" for a single profile, else
// api_access_token); 404 "Profile not found" when the first path is not a
// regular file below the working directory (a leading "/" or any ".." counts
// as missing); 500 "Broken profile!" when it does not parse or its [Profile]
// section is empty. Otherwise replaces the request's query and returns what
// handleAdmittedSub returns (the conversion runs with the service's token),
// leaving its status and headers; raises what it raises. Further profiles
// contribute only their "url" items and are skipped, with a log line, when
// missing, out of scope, broken or without one. Safe for concurrent use.
std::string handleGetProfile(ServerRequest &request, ServerResponse &response);

// Who asks for a stored profile.
enum class ProfileCaller
{
    // A request from the network: admitted by its "token" only.
    Network,
    // The generator, run by the operator from the command line: admitted
    // without a token, which its query need not carry.
    Generator
};

// handleGetProfile with the caller's standing given: for the generator the
// token is neither required nor checked; everything else is the same.
std::string answerProfile(ServerRequest &request, ServerResponse &response, ProfileCaller caller);

// The items as a query text: name + "=" + urlEncode(value) per item in the
// items' order, joined by "&"; items named in leftOut are skipped. Names are
// not encoded.
std::string queryFromItems(const IniItems &items, const std::vector<std::string> &leftOut = {});
