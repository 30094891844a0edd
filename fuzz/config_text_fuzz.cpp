// Downloaded subscriptions and client configuration files: the document
// dispatch and every reader behind it. Only the exceptions the dispatch
// documents may leave it; any other one is a fault.
#include "parser/link_dispatch.h"

#include <yaml-cpp/exceptions.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<Proxy> nodes;
    try {
        parseConfigText(text, nodes);
    } catch (const YAML::Exception &) {
    } catch (const std::runtime_error &error) {
        if (std::string(error.what()) != "rapidjson assertion failed")
            std::abort();
    }
    return 0;
}
