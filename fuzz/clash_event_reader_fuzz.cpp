// The event reader of Clash proxy lists against the yaml-cpp reader: on any
// text it reads, yaml-cpp must read the same document without raising and
// give the same nodes, every field equal; on any text it leaves alone, the
// list must be as it was.
#include "parser/clash_event_reader.h"
#include "parser/clash_proxies.h"

#include <yaml-cpp/exceptions.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

auto fieldsOf(const Proxy &node)
{
    return std::tie(node.Type, node.Id, node.GroupId, node.Group, node.Remark, node.Hostname, node.Port,
                    node.Username, node.Password, node.EncryptMethod, node.Plugin, node.PluginOption, node.Protocol,
                    node.ProtocolParam, node.OBFS, node.OBFSParam, node.UserId, node.AlterId, node.TransferProtocol,
                    node.FakeType, node.TLSSecure, node.Host, node.Path, node.Edge, node.QUICSecure, node.QUICSecret,
                    node.UDP, node.TCPFastOpen, node.AllowInsecure, node.TLS13, node.SnellVersion, node.ServerName);
}

bool sameNodes(const std::vector<Proxy> &left, const std::vector<Proxy> &right)
{
    if (left.size() != right.size())
        return false;
    for (size_t index = 0; index < left.size(); ++index) {
        if (fieldsOf(left[index]) != fieldsOf(right[index]))
            return false;
    }
    return true;
}

// A node already in the list, which neither reader may change.
std::vector<Proxy> earlierList()
{
    std::vector<Proxy> nodes(1);
    nodes[0].Remark = "earlier";
    return nodes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<Proxy> fast = earlierList();
    if (!readClashProxiesFromEvents(text, fast)) {
        if (!sameNodes(fast, earlierList()))
            std::abort();
        return 0;
    }
    std::vector<Proxy> tree = earlierList();
    try {
        if (!parseClashDocument(text, tree))
            std::abort();
    } catch (const YAML::Exception &) {
        std::abort();
    }
    if (!sameNodes(fast, tree))
        std::abort();
    return 0;
}
