// The conversion endpoint "/sub" and its shortcut "/sub2clashr". A request
// names subscription sources and a target client and gets a complete
// profile for that client. The handler runs four stages, in the order a
// reader follows them:
//   1. arguments, target and access (sub_arguments.h);
//   2. per-request settings (sub_settings.h);
//   3. node collection and processing (sub_nodes.h);
//   4. output by target and the reply headers (sub_output.h).
// A stage that fails answers 400 with its error text; nothing after it runs.
// Everything of one request belongs to the call; any number of workers may
// run it at once.
#pragma once

#include "server/web_server.h"

#include <string>

// The handler of "/sub" (GET, "text/plain;charset=utf-8"), also called
// directly by the profile endpoint and the generator. Returns the profile,
// or an error text with the response's status set to 400. Exceptions of the
// stages (script runtime creation, writer and YAML errors, a malformed
// client version) reach the caller, whose dispatcher answers them.
std::string handleSub(ServerRequest &request, ServerResponse &response);

// handleSub for a request that its caller admitted itself (the profile
// endpoint, after its own check): the conversion has the rights of a
// request holding the configured token, whatever "token" the query carries
// (SubAccess::Admitted). Otherwise the same as handleSub.
std::string handleAdmittedSub(ServerRequest &request, ServerResponse &response);

// The handler of "/sub2clashr": "sublink=" and a link in the query become
// the request "target=clashr&url=" + the encoded link, answered by
// handleSub on the same records.
std::string handleSub2ClashR(ServerRequest &request, ServerResponse &response);
