/*
 * Gathers a conversion request's nodes from the operator's insert links and the request's own
 * links, then orders and post-processes them. The insert links are read with a copy of the
 * request's intake options set to the operator's rights, and their subscription information is
 * carried back. Both lists are merged in the order "prepend" chooses, then the filter script, the
 * "group" override and prepareNodes run in that order. sourceLinks expands "!!import:" entries
 * with file access that follows the caller's trust.
 */
#include "server/sub_nodes.h"

#include "common/file.h"
#include "common/log.h"
#include "common/string_utils.h"
#include "config/import_expansion.h"
#include "nodes/node_prepare.h"
#include "nodes/script_use.h"
#include "script/script_host.h"
#include "script/script_nodes.h"
#include "server/source_access.h"

#include <iterator>

namespace {

const std::string failedLinkText = "The following link doesn't contain any valid node info: ";

// Collects one list of links with consecutive group ids (firstId, then
// firstId + step, ...). Returns false, with errorBody set, at the first
// link that yields nothing unless failed links are skipped.
bool collectLinks(const std::vector<std::string> &links, int32_t firstId, int32_t step, IntakeOptions &intake,
                  const PreferenceSettings &settings, std::vector<Proxy> &nodes, std::string &errorBody)
{
    // With firstId 0 and step 1 the links get ids 0, 1, 2; the insert links use -1 and -1, giving
    // -1, -2, -3.
    int32_t groupId = firstId;
    for (const std::string &piece : links) {
        const std::string link = trimWhitespace(piece, true, false);
        logMessage(0, "Fetching node data from url '" + link + "'.", LOG_LEVEL_INFO);
        const int result = collectNodesFromLink(link, nodes, groupId, intake);
        // The id advances before the result is checked, so a failed or skipped link still uses up
        // its id and later links keep position-based ids.
        groupId += step;
        if (result == 0)
            continue;
        // Without skipping, collection stops at the first failing link; nodes already appended
        // stay in nodes.
        if (!settings.skip_failed_links) {
            errorBody = failedLinkText + link;
            return false;
        }
        logMessage(0, failedLinkText + link, LOG_LEVEL_WARNING);
    }
    return true;
}

// The operator's insert links: no client headers, no address rule, and the
// operator's scripts may run where the request has a context for them.
bool collectInsertNodes(const SubRequest &request, const PreferenceSettings &settings, IntakeOptions &intake,
                        std::vector<Proxy> &nodes, std::string &errorBody)
{
    if (!request.use_insert)
        return true;
    // A copy, so the request's own intake options are untouched apart from the subscription
    // information copied back below.
    IntakeOptions insertIntake = intake;
    insertIntake.client_headers.clear();
    insertIntake.public_addresses_only = false;
    // The insert links get the request's authorized flag, not its trusted flag.
    insertIntake.trusted = request.authorized;
    insertIntake.scripts.may_run_scripts = true;
    // Read as a trusted list, so its imports may read files inside the working directory.
    const bool collected = collectLinks(sourceLinks(settings.insert_url, true, settings), -1, -1, insertIntake,
                                        settings, nodes, errorBody);
    // Copied back even when collection failed, before the request's own links run with this
    // intake.
    intake.userinfo_out = insertIntake.userinfo_out;
    return collected;
}

// The request's script is used only when it is non-empty and the request is trusted; otherwise the
// configured one, which may be empty.
std::string filterScriptText(const SubRequest &request, const PreferenceSettings &settings)
{
    if (request.args.filter_script.empty())
        return settings.filter_script;
    if (request.trusted)
        return request.args.filter_script;
    logMessage(0, "Filter script of this request skipped: it may not run scripts.", LOG_LEVEL_WARNING);
    return settings.filter_script;
}

// For example Undef with setting true gives true, while False with setting true gives false.
bool flagOr(TriState argument, bool setting)
{
    return argument == TriState::Undef ? setting : argument == TriState::True;
}

} // namespace

std::vector<std::string> sourceLinks(const std::string &text, bool trusted, const PreferenceSettings &settings)
{
    std::vector<std::string> links = split(text, "|");
    // Untrusted lists may not read files at all; trusted ones only inside the working directory.
    const ImportAccess access(trusted ? ImportFileAccess::InsideScope : ImportFileAccess::NoFiles,
                              needsPublicAddresses(trusted, settings));
    expandImportLines(links, access, settings);
    return links;
}

void runFilterScript(const std::string &script, std::vector<Proxy> &nodes, RequestSettings &requestSettings)
{
    ScriptUse use(requestSettings.writer.scripts);
    if (!use.context())
        return;
    // The five characters of "path:" are cut off, so "path:x.js" reads the file "x.js".
    const std::string text = startsWith(script, "path:") ? fileGet(script.substr(5)) : script;
    // Kept nodes are gathered apart and swapped in only after every node passed the script, so an
    // error midway leaves nodes whole.
    std::vector<Proxy> kept;
    try {
        const auto filter = loadScriptFunction<ScriptNodeFilter>(*use.context(), text, "filter");
        for (const Proxy &node : nodes) {
            if (!filter(node))
                kept.push_back(node);
        }
    } catch (const ScriptException &) {
        reportScriptError(*use.context());
        return;
    }
    nodes.swap(kept);
}

bool collectRequestNodes(const SubRequest &request, const PreferenceSettings &settings,
                         RequestSettings &requestSettings, HeaderMap &responseHeaders, std::vector<Proxy> &nodes,
                         std::string &errorBody)
{
    IntakeOptions &intake = requestSettings.intake;
    std::vector<Proxy> insertNodes;
    std::vector<Proxy> ownNodes;
    // Insert links come first; a failure there stops before any of the request's own links are
    // downloaded.
    if (!collectInsertNodes(request, settings, intake, insertNodes, errorBody))
        return false;
    if (!collectLinks(sourceLinks(request.args.url, request.trusted, settings), 0, 1, intake, settings, ownNodes,
                      errorBody))
        return false;
    // One list may be empty; the request fails only when both are.
    if (insertNodes.empty() && ownNodes.empty()) {
        errorBody = "No nodes were found!";
        return false;
    }
    // Whatever intake gathered from either list is sent only when "append_info", or the setting
    // when it is Undef, asks for it.
    if (!intake.userinfo_out.empty() && flagOr(request.args.append_info, settings.append_sub_userinfo))
        responseHeaders.emplace("Subscription-UserInfo", intake.userinfo_out);

    // With "prepend" Undef and prepend_insert_url true, insert nodes lead; "prepend=false" puts
    // the request's nodes first.
    const bool insertFirst = flagOr(request.args.prepend, settings.prepend_insert_url);
    std::vector<Proxy> &first = insertFirst ? insertNodes : ownNodes;
    std::vector<Proxy> &second = insertFirst ? ownNodes : insertNodes;
    // Both source lists are moved from and are not used again.
    nodes = std::move(first);
    nodes.insert(nodes.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));

    const std::string script = filterScriptText(request, settings);
    if (!script.empty())
        runFilterScript(script, nodes, requestSettings);
    // The group override runs after the filter script, so the script sees each node's original
    // group.
    if (!request.args.group.empty()) {
        for (Proxy &node : nodes)
            node.Group = request.args.group;
    }
    // The final node pass runs last, on the ordered, filtered and regrouped list.
    prepareNodes(nodes, requestSettings.writer);
    return true;
}
