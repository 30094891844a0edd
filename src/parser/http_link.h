// Readers of single HTTP and HTTPS share links. A link that does not fit
// leaves the node untouched (kind Unknown); nothing is logged. Safe for
// concurrent use.
#pragma once

#include "parser/proxy.h"

#include <string>

// The messenger's web share address for HTTP links ("https://t.me/http");
// the HTTPS form continues it with an "s".
extern const std::string messengerHttpAddress;

// Fills the node from a messenger link (messengerHttpAddress or "tg://http",
// each optionally followed by "s") with the arguments server, port, user,
// pass, remarks and group (the last four URL-decoded). HTTPS with TLSSecure
// when the link contains "/https", else HTTP. Defaults: group
// "HTTPProvider", remark "host:port". No node for an unusable port; the four
// flags are Undef.
void parseHttpQueryLink(const std::string &link, Proxy &node);

// Fills the node from a link whose body after "://" is base64 of
// "[user:password@]host:port", optionally followed by "?remarks=&group="
// (URL-decoded). HTTPS with TLSSecure when the link contains "https://",
// else HTTP. Same defaults and refusal as parseHttpQueryLink.
void parseHttpUrlLink(const std::string &link, Proxy &node);
