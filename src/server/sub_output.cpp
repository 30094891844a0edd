/*
 * Turns the collected nodes into the target client's profile text and sets the reply headers that
 * go with it. writeRequestProfile dispatches on the settled target to one writer, most of which
 * first fetch and render their base template through renderBaseConfig unless node-list mode skips
 * it. After a successful write it may upload to a gist, prepends the managed-config line for Surge
 * and Surfboard, and adds a download file name. A target without a case of its own, "mixed"
 * included, falls to the mixed share-link list.
 */
#include "server/sub_output.h"

#include "common/keyword_hash.h"
#include "common/log.h"
#include "common/url.h"
#include "config/template_settings.h"
#include "generator/clash/clash_rule_providers.h"
#include "generator/clash/clash_writer.h"
#include "generator/ini/loon_writer.h"
#include "generator/ini/mellow_writer.h"
#include "generator/ini/quantumult_writer.h"
#include "generator/ini/quantumultx_writer.h"
#include "generator/ini/surge_writer.h"
#include "generator/links/share_link_writer.h"
#include "generator/links/sip008_writer.h"
#include "generator/links/ssd_writer.h"
#include "net/file_fetch.h"
#include "server/gist_upload.h"
#include "template/clash_script.h"

#include <algorithm>

namespace {

const std::string renderFailurePrefix = "Template render failed! Reason: ";
// The number of renderer bytes echoed after the failure prefix, so a long render error cannot
// swell the reply.
constexpr size_t maxEchoedBytes = 256;
const std::string scriptModeNeedsPrefix =
    "Clash script mode needs managed_config_prefix for rule sets not in a Clash format!";

// What one target's writer gets besides the nodes.
struct ProfileInputs
{
    const SubRequest &request;
    const PreferenceSettings &settings;
    RequestSettings &requestSettings;
    template_args &variables;
};

// Passes the request's config proxy and bases_public_only, so downloading the base and the
// template's own fetches follow the address rule that the external configuration set.
bool renderBase(const std::string &path, const ProfileInputs &in, std::string &rendered, std::string &errorBody)
{
    return renderBaseConfig(path, in.requestSettings.config_proxy, in.settings, in.variables, rendered, errorBody,
                            in.requestSettings.bases_public_only);
}

// Script mode points providers of Surge and Quantumult X rule sets at the
// service's "/getruleset", whose address only the managed prefix gives.
bool scriptModeLacksPrefix(const WriterOptions &writer, const std::vector<RulesetContent> &rulesets)
{
    // Refused only when all three hold: script mode on, no managed prefix, rule generator on; then
    // any rule set needing a "/getruleset" link triggers it.
    if (!writer.script_mode || !writer.managed_config_prefix.empty() || !writer.enable_rule_generator)
        return false;
    return std::any_of(rulesets.begin(), rulesets.end(), needsGetrulesetLink);
}

bool writeClash(std::vector<Proxy> &nodes, bool clashR, const ProfileInputs &in, HeaderMap &responseHeaders,
                std::string &output, std::string &errorBody)
{
    const WriterOptions &writer = in.requestSettings.writer;
    // Set before the base is rendered so the template can read it.
    in.variables.local_map["clash.new_field_name"] = writer.clash_use_new_field_name ? "true" : "false";
    // A negative interval asks for no updates, like 0.
    responseHeaders.erase("profile-update-interval");
    // Seconds to whole hours, rounded down: 43200 gives 12, 1800 gives 0, and -5 is clamped to 0
    // first.
    responseHeaders.emplace("profile-update-interval", std::to_string(std::max(in.requestSettings.interval, 0) / 3600));
    if (writer.nodes_only) {
        // Node-list mode writes the nodes with no base, rule sets or groups.
        output = buildClashConfig(nodes, "", {}, {}, clashR, writer, writeClashRuleProviders);
        return true;
    }
    // Checked before the base is fetched, so a refused request downloads nothing.
    if (scriptModeLacksPrefix(writer, in.requestSettings.rulesets)) {
        errorBody = scriptModeNeedsPrefix;
        return false;
    }
    std::string base;
    if (!renderBase(in.requestSettings.bases.clash, in, base, errorBody))
        return false;
    output = buildClashConfig(nodes, base, in.requestSettings.rulesets, in.requestSettings.groups, clashR, writer,
                              writeClashRuleProviders);
    return true;
}

bool writeSurge(std::vector<Proxy> &nodes, int32_t version, const ProfileInputs &in, std::string &output,
                std::string &errorBody)
{
    RequestSettings &rs = in.requestSettings;
    // -3 marks Surfboard, which renders its base even in node-list mode; Surge with version 4 in
    // node-list mode gets no base.
    if (rs.writer.nodes_only && version != -3) {
        output = buildSurgeConfig(nodes, "", {}, {}, version, rs.writer);
        return true;
    }
    std::string base;
    // The version picks the base: -3 the Surfboard one, any other the Surge one.
    if (!renderBase(version == -3 ? rs.bases.surfboard : rs.bases.surge, in, base, errorBody))
        return false;
    output = buildSurgeConfig(nodes, base, rs.rulesets, rs.groups, version, rs.writer);
    return true;
}

// Quantumult, Quantumult X and Loon: no base in node-list mode, groups and
// rule sets passed all the same.
template <typename Writer>
bool writeIniClient(std::vector<Proxy> &nodes, const std::string &basePath, Writer writeProfile,
                    const ProfileInputs &in, std::string &output, std::string &errorBody)
{
    RequestSettings &rs = in.requestSettings;
    std::string base;
    // In node-list mode the base stays empty and nothing is fetched.
    if (!rs.writer.nodes_only && !renderBase(basePath, in, base, errorBody))
        return false;
    output = writeProfile(nodes, base, rs.rulesets, rs.groups, rs.writer);
    return true;
}

// Only the text of the "Generate target" log line; an unlisted target logs as "Standard
// Subscription".
std::string logTextOf(const std::string &target, int32_t surgeVersion)
{
    switch (hashKeyword(target)) {
    case "clash"_hash:
        return "Clash";
    case "clashr"_hash:
        return "ClashR";
    case "surge"_hash:
        return "Surge " + std::to_string(surgeVersion);
    case "surfboard"_hash:
        return "Surfboard";
    case "mellow"_hash:
        return "Mellow";
    case "quan"_hash:
        return "Quantumult";
    case "quanx"_hash:
        return "Quantumult X";
    case "loon"_hash:
        return "Loon";
    case "sssub"_hash:
        return "SS Subscription";
    case "ssd"_hash:
        return "SSD";
    case "ss"_hash:
        return "SS";
    case "ssr"_hash:
        return "SSR";
    case "v2ray"_hash:
        return "v2rayN";
    case "trojan"_hash:
        return "Trojan";
    default:
        return "Standard Subscription";
    }
}

bool writeProfile(std::vector<Proxy> &nodes, const ProfileInputs &in, HeaderMap &responseHeaders, std::string &output,
                  std::string &errorBody)
{
    RequestSettings &rs = in.requestSettings;
    const WriterOptions &writer = rs.writer;
    std::string base;
    // Mellow and sssub render their base whatever node-list mode says.
    switch (hashKeyword(in.request.target)) {
    case "clash"_hash:
        return writeClash(nodes, false, in, responseHeaders, output, errorBody);
    case "clashr"_hash:
        return writeClash(nodes, true, in, responseHeaders, output, errorBody);
    case "surge"_hash:
        return writeSurge(nodes, in.request.surge_version, in, output, errorBody);
    case "surfboard"_hash:
        return writeSurge(nodes, -3, in, output, errorBody);
    case "mellow"_hash:
        if (!renderBase(rs.bases.mellow, in, base, errorBody))
            return false;
        output = buildMellowConfig(nodes, base, rs.rulesets, rs.groups, writer);
        return true;
    case "quan"_hash:
        return writeIniClient(nodes, rs.bases.quan, buildQuantumultConfig, in, output, errorBody);
    case "quanx"_hash:
        return writeIniClient(nodes, rs.bases.quanx, buildQuantumultXConfig, in, output, errorBody);
    case "loon"_hash:
        return writeIniClient(nodes, rs.bases.loon, buildLoonConfig, in, output, errorBody);
    case "sssub"_hash:
        if (!renderBase(rs.bases.sssub, in, base, errorBody))
            return false;
        output = buildSIP008Config(base, nodes);
        return true;
    case "ssd"_hash:
        // SSD takes the request's "group" argument and the subscription information gathered
        // during intake.
        output = buildSSDSubscription(nodes, in.request.args.group, rs.intake.userinfo_out);
        return true;
    case "ss"_hash:
        output = buildShareLinkList(nodes, 1, writer);
        return true;
    case "ssr"_hash:
        output = buildShareLinkList(nodes, 2, writer);
        return true;
    case "v2ray"_hash:
        output = buildShareLinkList(nodes, 4, writer);
        return true;
    case "trojan"_hash:
        output = buildShareLinkList(nodes, 8, writer);
        return true;
    // Every target without a case of its own, "mixed" included, gets the mixed list.
    default:
        output = buildShareLinkList(nodes, 15, writer);
        return true;
    }
}

// The gist file's target name: the target, except "surge" + the raw "ver"
// (+ "list" for a node list) and "sub" for mixed.
std::string gistName(const SubRequest &request, bool nodesOnly)
{
    // Target "surge" with "ver=4" gives "surge4" or "surge4list"; "mixed" gives "sub"; "clash"
    // stays "clash".
    if (request.target == "surge")
        return "surge" + request.args.ver + (nodesOnly ? "list" : "");
    return request.target == "mixed" ? "sub" : request.target;
}

// Uploads only for a trusted caller: the upload spends the operator's gist
// credentials and rewrites their file.
void uploadProfile(const SubRequest &request, const WriterOptions &writer, const std::string &output)
{
    // Only an explicit true uploads; Undef and false do not.
    if (request.args.upload != TriState::True)
        return;
    if (!request.trusted) {
        logMessage(0, "Gist upload refused: the request is not trusted.", LOG_LEVEL_WARNING);
        return;
    }
    // Only Surge, Surfboard and Mellow profiles are published with the managed-config flag.
    const bool managedLine = request.target == "surge" || request.target == "surfboard" || request.target == "mellow";
    publishToGist(gistName(request, writer.nodes_only), request.args.upload_path, output, managedLine);
}

bool writesManagedConfigLine(const SubRequest &request, const PreferenceSettings &settings, const WriterOptions &writer)
{
    // Surge gets the line only as a full profile, Surfboard always; both need write_managed_config
    // on and a non-empty prefix.
    const bool surgeProfile = request.target == "surge" && !writer.nodes_only;
    return (surgeProfile || request.target == "surfboard") && settings.write_managed_config &&
           !settings.managed_config_prefix.empty();
}

} // namespace

bool writeRequestProfile(const SubRequest &request, const std::string &query, const PreferenceSettings &settings,
                         RequestSettings &requestSettings, std::vector<Proxy> &nodes, template_args &variables,
                         HeaderMap &responseHeaders, std::string &output, std::string &errorBody)
{
    logMessage(0, "Generate target: " + logTextOf(request.target, request.surge_version), LOG_LEVEL_INFO);
    const ProfileInputs inputs{request, settings, requestSettings, variables};
    // A failed write returns before any upload or header change here.
    if (!writeProfile(nodes, inputs, responseHeaders, output, errorBody))
        return false;
    // The upload gets the profile before the managed-config line is prepended.
    uploadProfile(request, requestSettings.writer, output);
    if (writesManagedConfigLine(request, settings, requestSettings.writer))
        output = prependManagedConfigLine(output, managedConfigLink(request, query, settings), requestSettings.interval,
                                          requestSettings.strict);
    logMessage(0, "Generate completed.", LOG_LEVEL_INFO);
    // Only a non-empty "filename" adds the header.
    if (!request.args.filename.empty())
        responseHeaders.emplace("Content-Disposition", contentDisposition(request.args.filename));
    return true;
}

std::string managedConfigLink(const SubRequest &request, const std::string &query, const PreferenceSettings &settings)
{
    // A request's "profile_data" takes the place of the generated link.
    if (!request.args.profile_data.empty())
        return request.args.profile_data;
    // The raw query is appended as received; with prefix P it gives P + "/sub?" + query, so the
    // client re-fetches this same request.
    return settings.managed_config_prefix + "/sub?" + query;
}

std::string prependManagedConfigLine(const std::string &profile, const std::string &link, int32_t interval, bool strict)
{
    std::string line = "#!MANAGED-CONFIG " + link;
    // An interval of 0 adds no interval part; 86400 adds " interval=86400". A blank line then
    // separates the line from the profile.
    if (interval != 0)
        line += " interval=" + std::to_string(interval);
    line += strict ? " strict=true" : " strict=false";
    return line + "\n\n" + profile;
}

std::string contentDisposition(const std::string &filename)
{
    std::string name;
    // Quotes, backslashes, control bytes and 0x7F are dropped and bytes from 0x80 up are kept, so
    // "a\"b\n.txt" becomes "ab.txt" and UTF-8 names survive.
    for (const char c : filename) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c != '"' && c != '\\' && byte >= 0x20 && byte != 0x7F)
            name += c;
    }
    // The plain name goes in quotes and the same name percent-encoded goes in "filename*", for
    // clients that read either form.
    return "attachment; filename=\"" + name + "\"; filename*=utf-8''" + urlEncode(name);
}

bool renderBaseConfig(const std::string &path, const std::string &configProxy, const PreferenceSettings &settings,
                      const template_args &variables, std::string &rendered, std::string &errorBody,
                      bool publicAddressesOnly)
{
    // The base is read with the config proxy and the configured cache setting, under the same
    // address rule as the template.
    const std::string text = fetchFileSync(path, configProxy, settings.cache_config, publicAddressesOnly);
    TemplateSettings templateSettings = templateSettingsOf(settings);
    // Copied into the template settings so fetches made while rendering keep to the same address
    // rule as the base download.
    templateSettings.public_addresses_only = publicAddressesOnly;
    // Zero means success; otherwise rendered holds the renderer's error text, which is trimmed
    // below.
    if (render_template(text, variables, rendered, settings.template_path, templateSettings) == 0)
        return true;
    errorBody = boundedRenderError(rendered);
    return false;
}

std::string boundedRenderError(const std::string &rendererText)
{
    // Text without the failure prefix keeps its first 256 bytes; text with it keeps the prefix
    // plus 256 bytes of reason.
    if (rendererText.compare(0, renderFailurePrefix.size(), renderFailurePrefix) != 0)
        return rendererText.substr(0, maxEchoedBytes);
    return rendererText.substr(0, renderFailurePrefix.size() + maxEchoedBytes);
}
