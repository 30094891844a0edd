// Reading the form body of an upload to the service. Pure function: safe
// for concurrent use.
#pragma once

#include <string>

// The content of the first part of a multipart form body with CRLF line
// ends: the text after the part's empty header line up to the next
// boundary (the body's first line without its CR), or to the end. The empty
// text when the body has no such part.
std::string extractMultipartContent(const std::string &body);
