#include "generator/clash/clash_lists.h"

#include "common/keyword_hash.h"
#include "common/memory_tuning.h"
#include "common/utf8_text.h"
#include "generator/clash/clash_entry.h"
#include "generator/clash/clash_group_entry.h"
#include "generator/clash/clash_proxy_entry.h"
#include "generator/clash/yaml_emit.h"
#include "generator/writer_helpers.h"

namespace {

enum class ProxiesStyle
{
    Block,
    Flow,
    Compact
};

ProxiesStyle proxiesStyle(const std::string &style)
{
    switch (hashKeyword(style)) {
    case "block"_hash:
        return ProxiesStyle::Block;
    case "compact"_hash:
        return ProxiesStyle::Compact;
    default:
        return ProxiesStyle::Flow;
    }
}

// Makes the value a handle refers to a new null node, replacing the value
// the base had just as assigning a list built apart would, and gives the
// handle to the new node. The lists are then built in place: their nodes
// are made in the document's own store, which spares the YAML library
// copying every node from one store into another.
YAML::Node freshValue(YAML::Node value)
{
    value = YAML::Node(YAML::NodeType::Null);
    return value;
}

// Appends a list of count maps as the emitter writes it after a key (see
// YamlValueText): "~" when empty; in flow style inside a flow collection or
// with listFlow; otherwise a block list of entries in flow style with
// entryFlow, else block maps. writeEntry(index, entry) fills one entry.
// False as soon as an entry could not be written.
template <typename WriteEntry>
bool writeListText(std::string &out, bool flow, size_t indent, size_t count, bool listFlow, bool entryFlow,
                   WriteEntry writeEntry)
{
    if (count == 0) {
        out += flow ? "~" : " ~";
        return true;
    }
    if (flow || listFlow) {
        out += flow ? "[" : " [";
        for (size_t index = 0; index < count; ++index) {
            if (index > 0)
                out += ", ";
            ClashTextEntry entry(out, true, 0);
            writeEntry(index, entry);
            if (!entry.finish())
                return false;
        }
        out += ']';
        return true;
    }
    for (size_t index = 0; index < count; ++index) {
        out += '\n';
        out.append(indent, ' ');
        out += "- ";
        ClashTextEntry entry(out, entryFlow, indent + 2);
        writeEntry(index, entry);
        if (!entry.finish())
            return false;
    }
    return true;
}

} // namespace

ClashLists::ClashLists(std::vector<Proxy> &nodes, const std::vector<ProxyGroupSpec> &groups, bool clashR,
                       const WriterOptions &options)
    : nodes_(nodes), groups_(groups), clashR_(clashR), options_(options)
{
}

void ClashLists::place(YAML::Node &document, bool asTrees)
{
    if (options_.nodes_only) {
        trees_ = asTrees;
        YAML::Node list(YAML::NodeType::Map);
        proxies_.reset(freshValue(list["proxies"]));
        nameNodes();
        if (trees_)
            writeProxyTree();
        document.reset(list);
        return;
    }
    // An alias of a list's value elsewhere would see the list, which only
    // the tree has.
    trees_ = asTrees || yamlSharesNodes(document);
    const bool newNames = options_.clash_use_new_field_name;
    proxies_.reset(freshValue(document[newNames ? "proxies" : "Proxy"]));
    nameNodes();
    if (trees_)
        writeProxyTree();
    // Another endpoint fills the groups itself and hands no specs: its
    // groups stay.
    if (groups_.empty())
        return;
    hasGroups_ = true;
    groupsValue_.reset(freshValue(document[newNames ? "proxy-groups" : "Proxy Group"]));
    chooseGroupMembers();
    if (trees_)
        writeGroupTree();
}

std::string ClashLists::emit(YAML::Node &document, const std::string &after)
{
    if (trees_)
        return emitYaml(document) + after;
    std::vector<YamlValueText> values;
    values.push_back(
        {proxies_, [this](std::string &out, bool flow, size_t indent) { return writeProxyText(out, flow, indent); }});
    if (hasGroups_) {
        values.push_back({groupsValue_, [this](std::string &out, bool flow, size_t indent) {
                              return writeGroupText(out, flow, indent);
                          }});
    }
    std::string out;
    // One block for the whole profile: growing it step by step would copy
    // megabytes several times over and touch fresh pages each time.
    reserveLargeText(out, textSizeBound() + after.size());
    if (tryEmitYaml(document, out, values))
        return out.append(after);
    writeProxyTree();
    if (hasGroups_)
        writeGroupTree();
    trees_ = true;
    return emitYaml(document) + after;
}

// Room for the lists as text, rarely exceeded: the longest fixed parts of an
// entry, each text once, and for a group each member name with its dash
// and indentation. What stays unused is never touched.
size_t ClashLists::textSizeBound() const
{
    size_t size = 4096;
    for (size_t index : written_) {
        const Proxy &node = nodes_[index];
        size += 512 + node.Remark.size() + node.Hostname.size() + node.Username.size() + node.Password.size() +
                node.EncryptMethod.size() + node.PluginOption.size() + node.Protocol.size() +
                node.ProtocolParam.size() + node.OBFS.size() + node.OBFSParam.size() + node.UserId.size() +
                2 * node.Host.size() + node.Path.size() + node.Edge.size() + node.ServerName.size();
    }
    for (const ChosenGroup &chosen : chosen_) {
        size += 256 + chosen.group->name.size() + chosen.group->url.size();
        for (const std::string &member : chosen.members)
            size += 16 + member.size();
        for (const std::string &provider : chosen.group->use)
            size += 16 + provider.size();
    }
    return size;
}

// Every node is named, the ones left out too (their names stay free).
void ClashLists::nameNodes()
{
    UsedNames used;
    written_.reserve(nodes_.size());
    for (size_t index = 0; index < nodes_.size(); ++index) {
        Proxy &node = nodes_[index];
        // Made readable (see yamlReadableText) before naming, so that names
        // stay unique.
        if (!isStrictUtf8(node.Remark))
            node.Remark = replaceInvalidUtf8(node.Remark);
        if (options_.append_proxy_type)
            node.Remark = "[" + proxyKindName(node.Type) + "] " + node.Remark;
        const std::string name = uniqueRemark(node.Remark, used, false);
        if (!clashCanCarry(node, clashR_, options_))
            continue;
        addUsedName(used, name);
        written_.push_back(index);
    }
    if (written_.size() == nodes_.size())
        return;
    writtenCopies_.reserve(written_.size());
    for (size_t index : written_)
        writtenCopies_.push_back(nodes_[index]);
}

const std::vector<Proxy> &ClashLists::writtenNodes() const
{
    return written_.size() == nodes_.size() ? nodes_ : writtenCopies_;
}

// Members are chosen for every group written, also for one a later group of
// its name then replaces.
void ClashLists::chooseGroupMembers()
{
    for (const ProxyGroupSpec &group : groups_) {
        if (!clashGroupWritable(group))
            continue;
        std::vector<std::string> members = clashGroupMembers(group, writtenNodes(), options_);
        size_t position = 0;
        while (position < chosen_.size() && chosen_[position].group->name != group.name)
            ++position;
        if (position < chosen_.size())
            chosen_[position] = {&group, std::move(members)};
        else
            chosen_.push_back({&group, std::move(members)});
    }
}

void ClashLists::writeProxyTree()
{
    const ProxiesStyle style = proxiesStyle(options_.clash_proxies_style);
    for (size_t index = 0; index < written_.size(); ++index) {
        const Proxy &node = nodes_[written_[index]];
        YAML::Node entry = proxies_[index];
        ClashTreeEntry writer(entry);
        writeClashProxyEntry(node, node.Remark, clashR_, options_, writer);
        entry.SetStyle(style == ProxiesStyle::Block ? YAML::EmitterStyle::Block : YAML::EmitterStyle::Flow);
    }
    if (!written_.empty() && style == ProxiesStyle::Compact)
        proxies_.SetStyle(YAML::EmitterStyle::Flow);
}

void ClashLists::writeGroupTree()
{
    for (size_t index = 0; index < chosen_.size(); ++index) {
        ClashTreeEntry writer(groupsValue_[index]);
        writeClashGroupEntry(*chosen_[index].group, chosen_[index].members, writer);
    }
}

bool ClashLists::writeProxyText(std::string &out, bool flow, size_t indent) const
{
    const ProxiesStyle style = proxiesStyle(options_.clash_proxies_style);
    return writeListText(out, flow, indent, written_.size(), style == ProxiesStyle::Compact,
                         style != ProxiesStyle::Block, [this](size_t index, ClashTextEntry &entry) {
                             const Proxy &node = nodes_[written_[index]];
                             writeClashProxyEntry(node, node.Remark, clashR_, options_, entry);
                         });
}

bool ClashLists::writeGroupText(std::string &out, bool flow, size_t indent) const
{
    return writeListText(out, flow, indent, chosen_.size(), false, false, [this](size_t index, ClashTextEntry &entry) {
        writeClashGroupEntry(*chosen_[index].group, chosen_[index].members, entry);
    });
}
