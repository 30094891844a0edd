// The first stage of a conversion request: reading the query, settling the
// target client, deciding what the caller is trusted with, checking the
// sources and building the request's template variables. Plain functions
// over the query text and one settings record; nothing here is shared
// between requests.
#pragma once

#include "config/settings.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The query arguments of "/sub" that the later stages read. Texts are
// URL-decoded where the endpoint wants them decoded; flags follow the
// option-text rule ("true"/"1", "false"/"0", another number above 1 true,
// anything else Undef).
struct SubArguments
{
    std::string target;
    // Raw; the Surge version number and the Surge gist name.
    std::string ver;
    TriState new_name = TriState::Undef;
    std::string url;
    std::string group;
    std::string upload_path;
    std::string include;
    std::string exclude;
    // URL-safe base64 decoded; lines separated by "@".
    std::string groups;
    std::string ruleset;
    std::string config;
    std::string dev_id;
    std::string filename;
    std::string interval;
    std::string strict;
    std::string rename;
    std::string filter_script;
    TriState upload = TriState::Undef;
    TriState emoji = TriState::Undef;
    TriState add_emoji = TriState::Undef;
    TriState remove_emoji = TriState::Undef;
    TriState append_type = TriState::Undef;
    TriState tfo = TriState::Undef;
    TriState udp = TriState::Undef;
    TriState list = TriState::Undef;
    TriState sort = TriState::Undef;
    TriState sort_script = TriState::Undef;
    TriState script = TriState::Undef;
    TriState insert = TriState::Undef;
    TriState scv = TriState::Undef;
    TriState fdn = TriState::Undef;
    TriState expand = TriState::Undef;
    TriState append_info = TriState::Undef;
    TriState prepend = TriState::Undef;
    TriState classic = TriState::Undef;
    TriState tls13 = TriState::Undef;
    std::string token;
    // URL-decoded, then standard base64 decoded.
    std::string profile_data;
};

enum class TargetClass
{
    Unknown,
    // Takes proxy groups, rule sets and a base configuration.
    RuleBased,
    // Only lists the nodes.
    NodeList
};

// The class of a target name (exact, case-sensitive).
TargetClass classifyTarget(const std::string &target);

// What the first stage settles about one request.
struct SubRequest
{
    SubArguments args;
    // After "auto" detection.
    std::string target;
    TargetClass target_class = TargetClass::Unknown;
    int32_t surge_version = 3;
    // The caller may use the configured default sources and gets a script
    // runtime of its own.
    bool authorized = false;
    // The caller may run code it supplies and read local files: generator
    // mode, API mode off, or a non-empty configured token that the request
    // matched. Served requests get it more rarely than authorized, which an
    // empty configured token grants to anyone.
    bool trusted = false;
    // The insert links are used.
    bool use_insert = false;
    // The request map of the template variables.
    std::map<std::string, std::string> request_variables;
};

// Steps before the preference re-read: reads "target", "ver" and
// "new_name", detects the client from userAgent when the target is "auto",
// and classifies the target. Returns false, with errorBody set, when the
// target is empty or unknown.
bool settleTarget(const std::string &query, const std::string &userAgent, SubRequest &request, std::string &errorBody);

// Whether a conversion request re-reads the preference file first: not in
// generator mode, and only with API mode off or reload on request set.
bool shouldReloadPreferences(const PreferenceSettings &settings);

// What decides a conversion's rights.
enum class SubAccess
{
    // The request's own "token" argument.
    ByToken,
    // A caller that admitted the request itself (the profile endpoint after
    // its own check): the rights of a request holding the configured token,
    // whatever "token" the query carries.
    Admitted
};

// Steps after the re-read: reads the other arguments, decides the caller's
// rights, refuses forbidden include or exclude patterns, fills in the
// default sources and builds the request variables. Returns false, with
// errorBody set, when the request cannot go on.
bool readRequestArguments(const std::string &query, const PreferenceSettings &settings, SubRequest &request,
                          std::string &errorBody, SubAccess access = SubAccess::ByToken);

// The link of a shortcut route whose query is name + "=" + link (the link
// as it stands, not decoded), fallback when that link is empty. False, with
// errorBody set, when the query does not begin with name + "=" or no link
// remains ("Invalid request!"), or when the link is name itself, the sample
// link of the route ("Please insert your subscription link instead of
// clicking the default link.").
bool readShortcutLink(const std::string &query, const std::string &name, const std::string &fallback, std::string &link,
                      std::string &errorBody);

// Reads every argument but "target", "ver" and "new_name" into args.
void readSubArguments(const std::string &query, SubArguments &args);

// The API-mode authorization: API mode off, or the token equal to the
// configured one (an empty configured token matches only an absent or
// empty token). Compares in time independent of where the texts differ.
bool isRequestAuthorized(const PreferenceSettings &settings, const std::string &token);

// Trusted with code and local files: generator mode, API mode off, or a
// non-empty configured token that the request matched.
bool isRequestTrusted(const PreferenceSettings &settings, const std::string &token);

// Include or exclude expressions refused outright (catastrophic
// backtracking on every remark).
extern const std::vector<std::string> forbiddenPatterns;

// The raw query split at "&" (empty pieces dropped), each piece a key and
// its raw value (the text after the first "=", empty without one), later
// pieces replacing earlier ones.
std::map<std::string, std::string> queryArgumentMap(const std::string &query);

// The template request map: queryArgumentMap with "token" left out, then
// "target" and "ver" set to the settled values.
std::map<std::string, std::string> buildRequestVariables(const std::string &query, const std::string &target,
                                                         int32_t surgeVersion);
