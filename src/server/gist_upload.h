// Uploading a generated profile to a secret gist of the gist service, as one
// file, with the credentials file "gistconf.ini" in the working directory:
// [common] holds token, id and username; a section per uploaded file name
// records its target ("type") and raw-content address ("url"); a section
// named after a target may hold the file name ("path") to use for it.
#pragma once

#include <string>

// The environment variable that, when set, replaces the gist service's API
// address (scheme, host and port, without a trailing "/"). For tests only:
// it lets them talk to a loopback server that imitates the service.
extern const char *const gistApiAddressVariable;

// One upload. The file name is path, else the "path" item of the section
// named after the target name, else name itself. Without an id in [common] a
// new gist is created (POST "/gists", status 201 expected); with one, that
// gist is updated (PATCH "/gists/" + id, status 200 expected), and with
// writeManagedConfig the uploaded profile starts with a
// "#!MANAGED-CONFIG " line naming the file's raw-content address. Requests
// go through the environment's proxy. On success [common] is rewritten with
// token, id and username from the reply, the file's section receives type and
// url, the file is replaced in one step, and 0 is returned.
//
// Returns -1, with a level-1 log line and "gistconf.ini" untouched, when the
// file is missing, has no [common] or no token, the file name is "common"
// or names a section that holds a "path" item (either would lose the
// operator's settings), the service answers another status, or its reply is
// not a JSON object. Never throws for what the file or the service holds.
// Safe for concurrent use: uploads are serialised, so each one reads the
// file as the one before left it.
int publishToGist(std::string name, std::string path, std::string content, bool writeManagedConfig);

// The request body: {"description":"tidewrangler","public":false,
// "files":{<file name>:{"content":<content>}}}, compact. Bytes that are not
// UTF-8 become U+FFFD, so the body is always valid JSON.
std::string gistRequestJson(const std::string &path, const std::string &content);
