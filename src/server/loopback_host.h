// Whether a request's "Host" names this machine's loopback interface. Routes
// that expose the user's files or act as a fetch proxy check it, so a web
// page cannot reach them through a name it controls (DNS rebinding).
#pragma once

#include <string>

// True for "localhost" (any letter case), an IPv4 address in 127.0.0.0/8
// and "[::1]", each optionally followed by ":" and a port; false for
// anything else, the empty text included.
bool isLoopbackHost(const std::string &host);
