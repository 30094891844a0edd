#include "generator/links/ssd_writer.h"

#include "common/base64.h"
#include "common/number_text.h"
#include "common/string_utils.h"
#include "generator/links/json_text.h"
#include "generator/links/ss_crossover.h"

#include <cmath>
#include <ctime>

namespace {

constexpr double bytesPerGigabyte = 1073741824.0;

// The JSON writer refuses a number that is not finite and would leave the
// key without a value; such a figure is written as 0.
void writeTraffic(JsonWriter &writer, const char *key, double gigabytes)
{
    writer.Key(key);
    writer.Double(std::isfinite(gigabytes) ? gigabytes : 0.0);
}

// Read in 64 bits: expiry dates after 2038 are common ("no expiry" is often
// the year 2100). A time the calendar cannot hold gives the epoch.
std::string localExpiryText(const std::string &expire)
{
    std::time_t seconds = static_cast<std::time_t>(toInt64(expire));
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        seconds = 0;
        localtime_r(&seconds, &local);
    }
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, length);
}

void writeSubscriptionInfo(JsonWriter &writer, const std::string &userInfo)
{
    const std::string query = replaceAll(userInfo, "; ", "&");
    const double used = textToDouble(getUrlArg(query, "upload")) + textToDouble(getUrlArg(query, "download"));
    writeTraffic(writer, "traffic_used", used / bytesPerGigabyte);
    writeTraffic(writer, "traffic_total", textToDouble(getUrlArg(query, "total")) / bytesPerGigabyte);
    const std::string expire = getUrlArg(query, "expire");
    if (!expire.empty()) {
        writer.Key("expiry");
        writer.String(localExpiryText(expire));
    }
}

// The server object of an SS node, or of an SSR node that is plain SS
// (without the plugin members).
void writeServer(JsonWriter &writer, const Proxy &node, unsigned id)
{
    writer.StartObject();
    writer.Key("server");
    writeJsonText(writer, node.Hostname);
    writer.Key("port");
    writer.Uint(node.Port);
    writer.Key("encryption");
    writeJsonText(writer, node.EncryptMethod);
    writer.Key("password");
    writeJsonText(writer, node.Password);
    if (node.Type == ProxyKind::SS) {
        writer.Key("plugin");
        writeJsonText(writer, node.Plugin == "obfs-local" ? "simple-obfs" : node.Plugin);
        writer.Key("plugin_options");
        writeJsonText(writer, node.PluginOption);
    }
    writer.Key("remarks");
    writeJsonText(writer, node.Remark);
    writer.Key("id");
    writer.Uint(id);
    writer.EndObject();
}

} // namespace

double textToDouble(const std::string &text)
{
    return readDoubleText(text, true).value_or(0.0);
}

std::string buildSSDSubscription(const std::vector<Proxy> &nodes, const std::string &group, const std::string &userInfo)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("airport");
    writeJsonText(writer, group.empty() ? "SSD" : group);
    writer.Key("port");
    writer.Int(1);
    writer.Key("encryption");
    writer.String("aes-128-gcm");
    writer.Key("password");
    writer.String("lumbrick");
    if (!userInfo.empty())
        writeSubscriptionInfo(writer, userInfo);
    writer.Key("servers");
    writer.StartArray();
    unsigned id = 0;
    for (const Proxy &node : nodes) {
        if (node.Type == ProxyKind::SS || (node.Type == ProxyKind::SSR && ssrNodeIsPlainSS(node)))
            writeServer(writer, node, id++);
    }
    writer.EndArray();
    writer.EndObject();
    return "ssd://" + base64Encode(std::string(buffer.GetString(), buffer.GetSize()));
}
