#include "parser/clash_proxies.h"

#include "parser/clash_entry.h"

#include <unordered_map>

namespace {

// A value of the loaded document, with the accessors readClashEntry needs.
// Failures raise yaml-cpp's exceptions (see the header).
class TreeValue
{
  public:
    explicit TreeValue(YAML::Node node) : node_(std::move(node)) {}

    // An absent or null parent has no members (no error); a scalar parent
    // raises YAML::BadSubscript.
    TreeValue member(const char *key) const
    {
        if (!node_.IsDefined() || node_.IsNull())
            return TreeValue(YAML::Node(YAML::NodeType::Undefined));
        return TreeValue(node_[key]);
    }

    bool isDefined() const { return node_.IsDefined(); }
    bool isNull() const { return node_.IsNull(); }

    // A list or map raises YAML::TypedBadConversion<std::string>.
    std::string text() const
    {
        if (!node_.IsDefined() || node_.IsNull())
            return "";
        return node_.as<std::string>();
    }

    bool readsAsBool(bool &flag) const
    {
        return node_.IsDefined() && node_.IsScalar() && YAML::convert<bool>::decode(node_, flag);
    }

    bool asBool() const { return node_.as<bool>(); }

    // A plain text raises YAML::BadSubscript.
    TreeValue first() const { return TreeValue(node_[0]); }

  private:
    YAML::Node node_;
};

// One list entry with its keys indexed once: yaml-cpp searches a map
// linearly, turning every key into text again on each lookup, and an entry
// is looked up a dozen times. The first of equal keys counts, as in yaml-cpp.
class TreeEntry
{
  public:
    // A zombie entry raises YAML::InvalidNode here.
    explicit TreeEntry(const YAML::Node &entry) : entry_(entry), isMap_(entry.IsMap())
    {
        if (!isMap_)
            return;
        for (const auto &pair : entry) {
            if (pair.first.IsScalar())
                keys_.emplace(pair.first.Scalar(), pair.second);
        }
    }

    // As TreeValue::member on the entry: a plain-text entry raises
    // YAML::BadSubscript.
    TreeValue member(const char *key) const
    {
        if (!isMap_)
            return entry_.member(key);
        auto found = keys_.find(key);
        return TreeValue(found == keys_.end() ? YAML::Node(YAML::NodeType::Undefined) : found->second);
    }

  private:
    TreeValue entry_;
    bool isMap_;
    std::unordered_map<std::string, YAML::Node> keys_;
};

} // namespace

void parseClashProxies(const YAML::Node &root, std::vector<Proxy> &nodes)
{
    const YAML::Node list = root[root["proxies"].IsDefined() ? "proxies" : "Proxy"];
    for (size_t index = 0; index < list.size(); ++index) {
        Proxy node;
        if (!readClashEntry(TreeEntry(list[index]), node))
            continue;
        node.Id = static_cast<uint32_t>(nodes.size());
        nodes.push_back(std::move(node));
    }
}

bool parseClashDocument(const std::string &text, std::vector<Proxy> &nodes)
{
    const YAML::Node root = YAML::Load(text);
    // Only a map has members: a text that loads as a single scalar (such as
    // proxy lines that merely mention the key) goes on to the other readers.
    if (root.IsMap() && ((root.size() > 0 && root["Proxy"].IsDefined()) || root["proxies"].IsDefined())) {
        parseClashProxies(root, nodes);
        return true;
    }
    return false;
}
