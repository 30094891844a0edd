// "/render": one template file of the template directory rendered with the
// request's query arguments as its request variables, so that a template
// can serve as a small configurable document. No access token is checked,
// so only the template directory's own files are served.
#pragma once

#include "server/web_server.h"

#include <string>

// The handler of "/render" (GET, "text/plain;charset=utf-8"). The URL-decoded
// "path" argument names the file, relative to the working directory. Returns
// the rendered text; 404 "Not found" when the path does not resolve (links
// followed) to a regular file inside the template directory, so a file
// elsewhere answers exactly like a missing one; 400 "File empty or out of
// scope" when the file reads as empty (also for a path that begins with "/"
// or holds ".."); 400 with the renderer's failure text (its reason cut as for
// "/sub") when rendering fails. Safe for concurrent use.
std::string handleRender(ServerRequest &request, ServerResponse &response);

// Whether path resolves, links followed, to a regular file whose canonical
// path lies inside the canonical templateDirectory; false when either
// cannot be resolved or path holds a NUL byte.
bool isServedTemplate(const std::string &path, const std::string &templateDirectory);
