/*
 * Dispatches one source link to the reader that fits it. After quote stripping, the optional
 * script step and the "tag:" split, the link is tried in order as the placeholder, a messenger
 * share link, a download, a Netch link, a local file and lastly a plain share link. Downloads and
 * local files are parsed into a separate list, which sets userinfo_out and passes
 * dropFilteredNodes before being moved onto the caller's list. Each collector returns 0 or -1, and
 * collectNodesFromLink passes that value on.
 */
#include "nodes/node_intake.h"

#include "common/file.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "net/download_cache.h"
#include "nodes/node_filter.h"
#include "nodes/script_use.h"
#include "parser/http_link.h"
#include "parser/link_dispatch.h"
#include "parser/socks_link.h"
#include "parser/user_info.h"
#include "script/script_host.h"
#include "script/script_nodes.h"

#include <algorithm>

namespace {

// Runs the user's "parse" of a "script:<file>[,argument[,more...]]" link and
// returns its answer, or the link unchanged when nothing follows "script:"
// or the script fails (reported to the error stream).
std::string parseScriptLink(const std::string &link, ScriptContext &context)
{
    logMessage(0, "Found script link. Start running...", LOG_LEVEL_INFO);
    const std::vector<std::string> pieces = split(link.substr(7), ",");
    if (pieces.empty())
        return link;
    // Any path the process can read: only requests that may run scripts get here.
    const std::string script = fileGet(pieces[0]);
    const std::string argument = pieces.size() > 1 ? pieces[1] : std::string();
    // min keeps begin()+2 inside the vector: "a.js" gives an empty argument and no more pieces,
    // while "a.js,x,y,z" gives argument "x" and more {"y", "z"}.
    const std::vector<std::string> more(pieces.begin() + std::min<size_t>(pieces.size(), 2), pieces.end());
    try {
        const auto parse = loadScriptFunction<ScriptLinkParser>(context, script, "parse");
        return parse(argument, more);
    } catch (const ScriptException &) {
        reportScriptError(context);
        return link;
    }
}

// The script step. With a clean context every link of a request that may
// run scripts gets a pair of its own, script link or not.
void resolveScriptLink(std::string &link, const IntakeOptions &options)
{
    const bool isScriptLink = startsWith(link, "script:");
    // A script link in a request without permission keeps its text after mayRunScriptStep's
    // warning and goes on to the dispatch below.
    if (!options.scripts.may_run_scripts) {
        if (isScriptLink)
            mayRunScriptStep(false, "Script link");
        return;
    }
    ScriptUse use(options.scripts);
    if (use.context() && isScriptLink)
        link = parseScriptLink(link, *use.context());
}

bool isMessengerLink(const std::string &link)
{
    return startsWith(link, messengerSocksAddress) || startsWith(link, "tg://socks") ||
           startsWith(link, messengerHttpAddress) || startsWith(link, "tg://http");
}

// Filters a downloaded or local source's nodes and appends the kept ones.
void appendFiltered(std::vector<Proxy> &work, std::vector<Proxy> &nodes, int32_t groupId, const std::string &tag,
                    const IntakeOptions &options)
{
    dropFilteredNodes(work, options.exclude_remarks, options.include_remarks, groupId);
    // The tag is written after filtering, so a "!!GROUP=" rule in the filters sees the source's
    // own Group, not the tag.
    for (Proxy &node : work) {
        node.GroupId = groupId;
        if (!tag.empty())
            node.Group = tag;
    }
    nodes.insert(nodes.end(), std::make_move_iterator(work.begin()), std::make_move_iterator(work.end()));
}

int collectShareLink(const std::string &link, std::vector<Proxy> &nodes, int32_t groupId, const std::string &tag)
{
    Proxy node;
    parseShareLink(link, node);
    // A Type of Unknown after parsing means no node was read, and nothing is appended.
    if (node.Type == ProxyKind::Unknown) {
        logMessage(0, "No valid link found.", LOG_LEVEL_VERBOSE);
        return -1;
    }
    node.GroupId = groupId;
    if (!tag.empty())
        node.Group = tag;
    nodes.push_back(std::move(node));
    return 0;
}

int collectDownload(std::string link, std::vector<Proxy> &nodes, int32_t groupId, const std::string &tag,
                    IntakeOptions &options)
{
    logMessage(0, "Downloading subscription data...", LOG_LEVEL_VERBOSE);
    // The install-config form carries the subscription address in its url argument, which is
    // URL-decoded here and downloaded instead.
    if (startsWith(link, "surge:///install-config"))
        link = urlDecode(getUrlArg(link, "url"));
    std::string headers;
    const std::string body =
        fetchUrl(link, options.proxy, options.cache_subscription, &headers, &options.client_headers,
                 options.public_addresses_only);
    // An empty body counts as a failed download, so an empty subscription also gives -1.
    if (body.empty()) {
        logMessage(0, "Cannot download subscription data.", LOG_LEVEL_VERBOSE);
        return -1;
    }
    logMessage(0, "Parsing subscription data...", LOG_LEVEL_VERBOSE);
    // Parsing into work leaves the caller's list untouched when the source fails.
    std::vector<Proxy> work;
    if (!parseConfigText(body, work)) {
        logMessage(0, "Invalid subscription: '" + link + "'!", LOG_LEVEL_VERBOSE);
        return -1;
    }
    // The user information comes from an SSD body itself, else from the response header. Only when
    // the header yields none is it derived from the remark rules, which see every node before
    // filtering.
    if (startsWith(body, "ssd://"))
        readSSDUserInfo(body, options.userinfo_out);
    else if (!parseUserInfoHeader(headers, options.userinfo_out))
        deriveUserInfoByRules(work, options.stream_rule, options.time_rule, options.userinfo_out);
    appendFiltered(work, nodes, groupId, tag, options);
    return 0;
}

int collectLocalFile(const std::string &path, std::vector<Proxy> &nodes, int32_t groupId, const std::string &tag,
                     IntakeOptions &options)
{
    // Checked before the file is read, so an untrusted request never opens it.
    if (!options.trusted) {
        logMessage(0, "Local source skipped: this request may not read local files.", LOG_LEVEL_WARNING);
        return -1;
    }
    logMessage(0, "Parsing configuration file data...", LOG_LEVEL_VERBOSE);
    std::vector<Proxy> work;
    if (!loadNodesFromFile(path, work)) {
        logMessage(0, "Invalid configuration file!", LOG_LEVEL_VERBOSE);
        return -1;
    }
    deriveUserInfoByRules(work, options.stream_rule, options.time_rule, options.userinfo_out);
    appendFiltered(work, nodes, groupId, tag, options);
    return 0;
}

} // namespace

int collectNodesFromLink(std::string link, std::vector<Proxy> &nodes, int32_t groupId, IntakeOptions &options)
{
    link.erase(std::remove(link.begin(), link.end(), '"'), link.end());
    // The script step runs before the tag split, so a parse answer may itself start with "tag:" or
    // be "nullnode".
    resolveScriptLink(link, options);

    std::string tag;
    const size_t comma = link.find(',');
    if (startsWith(link, "tag:") && comma != std::string::npos) {
        tag = link.substr(4, comma - 4);
        link.erase(0, comma + 1);
    }

    // The placeholder is a default Proxy; neither groupId nor the tag is applied to it.
    if (link == "nullnode") {
        logMessage(0, "Adding node placeholder...", LOG_LEVEL_VERBOSE);
        nodes.emplace_back();
        return 0;
    }
    logMessage(0, "Received Link.", LOG_LEVEL_VERBOSE);
    // Messenger share links are tested first: their web form is an https link
    // that must not be downloaded.
    if (isMessengerLink(link))
        return collectShareLink(link, nodes, groupId, tag);
    if (isFetchableUrl(link) || startsWith(link, "surge:///install-config"))
        return collectDownload(link, nodes, groupId, tag, options);
    if (startsWith(link, "Netch://"))
        return collectShareLink(link, nodes, groupId, tag);
    // Only an existing regular file is read as local; any other text is tried as a single share
    // link.
    if (isRegularFile(link))
        return collectLocalFile(link, nodes, groupId, tag, options);
    return collectShareLink(link, nodes, groupId, tag);
}

bool loadNodesFromFile(const std::string &path, std::vector<Proxy> &nodes)
{
    return parseConfigText(fileGet(path), nodes);
}
