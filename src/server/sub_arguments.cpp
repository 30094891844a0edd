/*
 * Reads a subscription request's query into SubArguments and SubRequest, and decides the request's
 * target, authorization and trust. readRequestArguments uses the request.target and surge_version
 * that settleTarget sets when it builds the request variables. Authorization needs a matching
 * token only in API mode, and trust also needs a non-empty configured token. readShortcutLink and
 * queryArgumentMap work on the raw query text without decoding it.
 */
#include "server/sub_arguments.h"

#include "common/base64.h"
#include "common/keyword_hash.h"
#include "common/string_utils.h"
#include "common/tri_state.h"
#include "common/url.h"
#include "server/access_token.h"
#include "server/user_agent.h"

#include <algorithm>

// Patterns are compared as exact strings, so only this literal text is rejected.
const std::vector<std::string> forbiddenPatterns = {"(.*)*"};

namespace {

std::string decodedArg(const std::string &query, const std::string &key)
{
    return urlDecode(getUrlArg(query, key));
}

TriState flagArg(const std::string &query, const std::string &key)
{
    return triStateFromText(getUrlArg(query, key));
}

bool isForbiddenPattern(const std::string &pattern)
{
    return std::find(forbiddenPatterns.begin(), forbiddenPatterns.end(), pattern) != forbiddenPatterns.end();
}

} // namespace

TargetClass classifyTarget(const std::string &target)
{
    switch (hashKeyword(target)) {
    case "clash"_hash:
    case "clashr"_hash:
    case "surge"_hash:
    case "surfboard"_hash:
    case "mellow"_hash:
    case "quan"_hash:
    case "quanx"_hash:
    case "loon"_hash:
        return TargetClass::RuleBased;
    case "ss"_hash:
    case "ssr"_hash:
    case "v2ray"_hash:
    case "trojan"_hash:
    case "mixed"_hash:
    case "ssd"_hash:
    case "sssub"_hash:
        return TargetClass::NodeList;
    default:
        return TargetClass::Unknown;
    }
}

bool settleTarget(const std::string &query, const std::string &userAgent, SubRequest &request, std::string &errorBody)
{
    SubArguments &args = request.args;
    args.target = getUrlArg(query, "target");
    args.ver = getUrlArg(query, "ver");
    args.new_name = flagArg(query, "new_name");
    request.target = args.target;
    // A missing ver gives 3, and so does a non-numeric one through toInt's default; "ver=4" gives
    // 4.
    request.surge_version = args.ver.empty() ? 3 : toInt(args.ver, 3);
    // Only the literal "auto" consults the user agent, and detection may rewrite target, new_name
    // and surge_version.
    if (request.target == "auto")
        detectClientFromUserAgent(userAgent, request.target, args.new_name, request.surge_version);
    request.target_class = classifyTarget(request.target);
    // An unrecognized target stops the request here, before any other argument is read.
    if (request.target_class == TargetClass::Unknown) {
        errorBody = "Invalid target!";
        return false;
    }
    return true;
}

bool shouldReloadPreferences(const PreferenceSettings &settings)
{
    return !settings.run_generator && (!settings.api_mode || settings.reload_pref_on_request);
}

void readSubArguments(const std::string &query, SubArguments &args)
{
    // Most text arguments are percent-decoded. upload_path, dev_id, interval, strict and token
    // stay raw. groups and ruleset are URL-safe base64 with no percent step, and profile_data is
    // percent-decoded and then standard base64.
    args.url = decodedArg(query, "url");
    args.group = decodedArg(query, "group");
    args.upload_path = getUrlArg(query, "upload_path");
    args.include = decodedArg(query, "include");
    args.exclude = decodedArg(query, "exclude");
    args.groups = base64UrlDecode(getUrlArg(query, "groups"));
    args.ruleset = base64UrlDecode(getUrlArg(query, "ruleset"));
    args.config = decodedArg(query, "config");
    args.dev_id = getUrlArg(query, "dev_id");
    args.filename = decodedArg(query, "filename");
    args.interval = getUrlArg(query, "interval");
    args.strict = getUrlArg(query, "strict");
    args.rename = decodedArg(query, "rename");
    args.filter_script = decodedArg(query, "filter_script");
    args.upload = flagArg(query, "upload");
    args.emoji = flagArg(query, "emoji");
    args.add_emoji = flagArg(query, "add_emoji");
    args.remove_emoji = flagArg(query, "remove_emoji");
    args.append_type = flagArg(query, "append_type");
    args.tfo = flagArg(query, "tfo");
    args.udp = flagArg(query, "udp");
    args.list = flagArg(query, "list");
    args.sort = flagArg(query, "sort");
    args.sort_script = flagArg(query, "sort_script");
    args.script = flagArg(query, "script");
    args.insert = flagArg(query, "insert");
    args.scv = flagArg(query, "scv");
    args.fdn = flagArg(query, "fdn");
    args.expand = flagArg(query, "expand");
    args.append_info = flagArg(query, "append_info");
    args.prepend = flagArg(query, "prepend");
    args.classic = flagArg(query, "classic");
    args.tls13 = flagArg(query, "tls13");
    args.token = getUrlArg(query, "token");
    args.profile_data = base64Decode(decodedArg(query, "profile_data"));
}

bool isRequestAuthorized(const PreferenceSettings &settings, const std::string &token)
{
    // Outside API mode every request is authorized, whatever token it carries.
    return !settings.api_mode || tokenMatches(token, settings.api_access_token);
}

// Even when authorized, an API-mode request is never trusted while the configured token is empty,
// whatever tokenMatches answers for it.
bool isRequestTrusted(const PreferenceSettings &settings, const std::string &token)
{
    // In generator mode every request comes from the operator's own generator
    // file, not from the network.
    return settings.run_generator || !settings.api_mode ||
           (!settings.api_access_token.empty() && isRequestAuthorized(settings, token));
}

bool readRequestArguments(const std::string &query, const PreferenceSettings &settings, SubRequest &request,
                          std::string &errorBody, SubAccess access)
{
    SubArguments &args = request.args;
    readSubArguments(query, args);
    // The configured token is taken as it stands: a query could not carry
    // one holding "&" intact.
    const std::string &token = access == SubAccess::Admitted ? settings.api_access_token : args.token;
    request.authorized = isRequestAuthorized(settings, token);
    request.trusted = isRequestTrusted(settings, token);
    if (isForbiddenPattern(args.include) || isForbiddenPattern(args.exclude)) {
        errorBody = "Invalid request!";
        return false;
    }
    // An undefined argument falls back to enable_insert; with an empty insert_url, insert=true
    // still gives use_insert false.
    const TriState insert = args.insert == TriState::Undef ? settings.enable_insert : args.insert;
    request.use_insert = insert == TriState::True && !settings.insert_url.empty();
    // The default url is filled in only for authorized requests, so an unauthorized one with no
    // url and no insert is refused below.
    if (args.url.empty() && request.authorized)
        args.url = settings.default_url;
    if (args.url.empty() && !request.use_insert) {
        errorBody = "Invalid request!";
        return false;
    }
    request.request_variables = buildRequestVariables(query, request.target, request.surge_version);
    return true;
}

bool readShortcutLink(const std::string &query, const std::string &name, const std::string &fallback, std::string &link,
                      std::string &errorBody)
{
    // With name "sub": "sub=" takes the fallback, "sub=abc" gives "abc", and a query not starting
    // with "sub=" gives empty and a refusal. "sub=sub" gets the placeholder message.
    const std::string prefix = name + "=";
    const bool named = startsWith(query, prefix);
    link = named ? query.substr(prefix.size()) : std::string();
    if (named && link.empty())
        link = fallback;
    if (link.empty()) {
        errorBody = "Invalid request!";
        return false;
    }
    if (link == name) {
        errorBody = "Please insert your subscription link instead of clicking the default link.";
        return false;
    }
    return true;
}

std::map<std::string, std::string> queryArgumentMap(const std::string &query)
{
    std::map<std::string, std::string> arguments;
    for (const std::string &piece : split(query, "&")) {
        const size_t equals = piece.find('=');
        // A piece without "=" maps to an empty value and a repeated key keeps its last value:
        // "a=1&b&a=2" gives a "2" and b "". Values stay undecoded.
        arguments[piece.substr(0, equals)] = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
    }
    return arguments;
}

std::map<std::string, std::string> buildRequestVariables(const std::string &query, const std::string &target,
                                                         int32_t surgeVersion)
{
    std::map<std::string, std::string> variables = queryArgumentMap(query);
    // The token is removed so it never reaches the variables. target and ver overwrite any query
    // values with the settled ones, so a missing ver shows as "3".
    variables.erase("token");
    variables["target"] = target;
    variables["ver"] = std::to_string(surgeVersion);
    return variables;
}
