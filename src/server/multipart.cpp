/*
 * Finds the first part's content by scanning its header lines, starting after the boundary line,
 * until the empty line that ends the headers.
 */
#include "server/multipart.h"

std::string extractMultipartContent(const std::string &body)
{
    size_t lineEnd = body.find('\n');
    if (lineEnd == std::string::npos)
        return std::string();
    // The last character (the CR) is dropped, so "--X\r\n" gives "--X". An empty first line gives
    // an empty boundary, which makes the check below match at once and return "".
    const std::string boundary = lineEnd > 0 ? body.substr(0, lineEnd - 1) : std::string();
    size_t lineStart = lineEnd + 1;
    while (lineStart <= body.size()) {
        lineEnd = body.find('\n', lineStart);
        size_t lineLength = (lineEnd == std::string::npos ? body.size() : lineEnd) - lineStart;
        if (body.compare(lineStart, boundary.size(), boundary) == 0)
            return std::string();
        // A length of 1 means the line holds only its CR, which marks the end of the headers.
        if (lineLength == 1) {
            if (lineEnd == std::string::npos)
                return std::string();
            size_t contentStart = lineEnd + 1;
            // The content stops at the boundary itself, so the CRLF that precedes the boundary
            // stays in the result.
            size_t contentEnd = body.find(boundary, contentStart);
            return body.substr(contentStart,
                               contentEnd == std::string::npos ? std::string::npos : contentEnd - contentStart);
        }
        if (lineEnd == std::string::npos)
            break;
        lineStart = lineEnd + 1;
    }
    return std::string();
}
