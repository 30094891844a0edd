// The small routes around the conversion service: the version line, the
// reloads guarded by the access token ("/refreshrules", "/readconf",
// "/updateconf"), the cache flush, and the plain fetches "/get" and
// "/getlocal" offered only without API mode. Each has the route-handler
// form of web_server.h: it reads the settings record it takes once, leaves
// response.status at 200 unless said otherwise, and returns the body.
//
// Tokens are the raw "token" argument (not decoded), compared in constant
// time. A reload route passes when no token is configured or the argument
// equals it, else answers 403 "Forbidden\n"; "/updateconf" also answers 403
// while no token is configured.
#pragma once

#include "server/web_server.h"

#include <string>

// "tidewrangler v0.7.2 backend\n".
std::string handleVersion(ServerRequest &request, ServerResponse &response);

// Reloads the configured rule sets and publishes them; "done\n".
std::string handleRefreshRules(ServerRequest &request, ServerResponse &response);

// Reloads the preference file (and, unless they are loaded per request, the
// rule sets); "done\n" whatever the reload's outcome, which it logs.
std::string handleReadConf(ServerRequest &request, ServerResponse &response);

// Replaces the preference file with the body ("type" "direct") or the
// content of the body's first multipart part ("form"), then reloads as
// handleReadConf: "done\n". Another "type" gives 501 "Not Implemented\n".
// A text that does not read as a preference file gives 400 with the reason,
// and a failed write 500; the file stays as it was in both cases. The new
// file is written aside and renamed into place.
std::string handleUpdateConf(ServerRequest &request, ServerResponse &response);

// Empties the download cache when "token" equals the configured token (two
// empty texts are equal): "done"; otherwise 403 "Forbidden".
std::string handleFlushCache(ServerRequest &request, ServerResponse &response);

// The body of a GET of the URL-decoded "url" argument, without proxy or
// cache; "" when the download fails.
std::string handleGet(ServerRequest &request, ServerResponse &response);

// The bytes of the file named by the URL-decoded "path" argument (any path
// the process may read); "" when it cannot be read.
std::string handleGetLocal(ServerRequest &request, ServerResponse &response);
