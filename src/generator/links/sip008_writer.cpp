#include "generator/links/sip008_writer.h"

#include "common/json.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "generator/links/json_text.h"
#include "generator/links/ss_crossover.h"

#include <rapidjson/error/en.h>

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Writing a value recurses once per level; a deeper base is refused rather
// than risk the stack.
constexpr int maxBaseDepth = 256;

const std::array<const char *, 7> standardKeys = {"remarks",  "server", "server_port", "method",
                                                  "password", "plugin", "plugin_opts"};

// The base members as the server objects carry them: a value the base gives
// for a standard key, then the other members once each, as compact JSON.
struct BaseMembers
{
    std::array<std::optional<std::string>, standardKeys.size()> standard;
    std::vector<std::pair<std::string, std::string>> extra;
    // Where each name of extra stands.
    std::unordered_map<std::string, size_t> extraIndex;
};

bool deeperThan(const rapidjson::Value &value, int levels)
{
    if (levels < 0)
        return true;
    if (value.IsObject()) {
        for (const auto &member : value.GetObject()) {
            if (deeperThan(member.value, levels - 1))
                return true;
        }
    } else if (value.IsArray()) {
        for (const auto &item : value.GetArray()) {
            if (deeperThan(item, levels - 1))
                return true;
        }
    }
    return false;
}

std::string compactJson(const rapidjson::Value &value)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Sets a member by name: its first place, the value given last.
void setMember(BaseMembers &members, const std::string &name, std::string value)
{
    for (size_t index = 0; index < standardKeys.size(); ++index) {
        if (name == standardKeys[index]) {
            members.standard[index] = std::move(value);
            return;
        }
    }
    const auto [place, added] = members.extraIndex.emplace(name, members.extra.size());
    if (added)
        members.extra.emplace_back(name, std::move(value));
    else
        members.extra[place->second].second = std::move(value);
}

BaseMembers readBase(const std::string &baseText)
{
    BaseMembers members;
    std::string text = trimWhitespace(baseText, false, true);
    if (text.empty())
        text = "{}";
    rapidjson::Document document;
    // Iterative parsing accepts the same texts with the same errors, without
    // recursing on nested brackets. Texts must be UTF-8, as in the output.
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.c_str(), text.size());
    if (document.HasParseError()) {
        logMessage(0,
                   std::string("SIP008 base loader failed with error: ") +
                       rapidjson::GetParseError_En(document.GetParseError()) + " (" +
                       std::to_string(document.GetErrorOffset()) + ")",
                   LOG_LEVEL_ERROR);
        return members;
    }
    jsonAssertOrThrow(document.IsObject());
    if (deeperThan(document, maxBaseDepth)) {
        logMessage(
            0, "SIP008 base loader failed with error: nested deeper than " + std::to_string(maxBaseDepth) + " levels",
            LOG_LEVEL_ERROR);
        return members;
    }
    for (const auto &member : document.GetObject())
        setMember(members, std::string(member.name.GetString(), member.name.GetStringLength()),
                  compactJson(member.value));
    return members;
}

void writeServer(JsonWriter &writer, const Proxy &node, const BaseMembers &base)
{
    size_t index = 0;
    // The standard members in their order; the base's value wins where given.
    auto standard = [&](auto writeNodeValue) {
        writer.Key(standardKeys[index]);
        if (const std::optional<std::string> &value = base.standard[index])
            writer.RawValue(value->data(), value->size(), rapidjson::kObjectType);
        else
            writeNodeValue();
        ++index;
    };
    writer.StartObject();
    standard([&] { writeJsonText(writer, node.Remark); });
    standard([&] { writeJsonText(writer, node.Hostname); });
    standard([&] { writer.Uint(node.Port); });
    standard([&] { writeJsonText(writer, node.EncryptMethod); });
    standard([&] { writeJsonText(writer, node.Password); });
    standard([&] { writeJsonText(writer, node.Plugin); });
    standard([&] { writeJsonText(writer, node.PluginOption); });
    for (const auto &[name, value] : base.extra) {
        writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
        writer.RawValue(value.data(), value.size(), rapidjson::kObjectType);
    }
    writer.EndObject();
}

} // namespace

std::string buildSIP008Config(const std::string &base, std::vector<Proxy> &nodes)
{
    const BaseMembers baseMembers = readBase(base);
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    buffer.Put('[');
    bool first = true;
    for (Proxy &node : nodes) {
        if (node.Type == ProxyKind::SS) {
            if (node.Plugin == "simple-obfs")
                node.Plugin = "obfs-local";
        } else if (node.Type != ProxyKind::SSR || !ssrNodeIsPlainSS(node)) {
            continue;
        }
        if (!first)
            buffer.Put(',');
        first = false;
        // Each object is a document of its own to the writer.
        writer.Reset(buffer);
        writeServer(writer, node, baseMembers);
    }
    buffer.Put(']');
    return std::string(buffer.GetString(), buffer.GetSize());
}
