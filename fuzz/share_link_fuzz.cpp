// Share links from subscriptions and requests: every reader parseShareLink
// dispatches to, on any bytes. Nothing may throw, crash or hang.
#include "parser/link_dispatch.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string link(reinterpret_cast<const char *>(data), size);
    Proxy node;
    parseShareLink(link, node);
    return 0;
}
