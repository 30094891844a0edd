/*
 * Builds the artifacts described in generate.ini, each into the file its path item names. After
 * parsing the file, it picks the sections to build: all of them, or the comma-separated names in
 * the settings. It then generates each in turn through one of three roads: a direct download of
 * its url, the profile handler, or the subscription handler fed the section's items as a query.
 * Every outcome is logged, and the return value folds them: 0 on success; -1 for a missing file, a
 * lone failed artifact or any write failure; -2 for a broken file; -3 for an unknown name.
 */
#include "server/artifact_generator.h"

#include "common/file.h"
#include "common/ini_document.h"
#include "common/log.h"
#include "common/number_text.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "config/settings.h"
#include "net/file_fetch.h"
#include "server/profile_endpoint.h"
#include "server/sub_handler.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <vector>

namespace {

// Only WriteFailed makes the whole run fail. Failed does so only when it is the run's sole
// artifact, and Skipped never changes the result.
enum class ArtifactOutcome
{
    Written,
    Skipped,
    Failed,
    // Produced, but its file could not be written.
    WriteFailed
};

// What every artifact of one run reads.
struct RunContext
{
    // A reference, so selectSection can be called even through the const RunContext each step
    // receives.
    IniDocument &generator;
    const PreferenceSettings &settings;
    // Resolved once per run from proxy_subscription; only the direct road uses it.
    std::string downloadProxy;
};

// Put before directly downloaded text only; the handler roads write their content unchanged.
const std::string utf8Bom = "\xEF\xBB\xBF";

ArtifactOutcome fail(const std::string &message)
{
    logMessage(0, message, LOG_LEVEL_ERROR);
    return ArtifactOutcome::Failed;
}

// Replaces the output file in one step; a failed write is the artifact's
// failure.
bool writeArtifact(const std::string &name, const std::string &path, const std::string &content)
{
    if (fileReplace(path, content) == 0)
        return true;
    logMessage(0, "Artifact '" + name + "' could not be written to '" + path + "'!\n", LOG_LEVEL_ERROR);
    return false;
}

void logUserInfo(const std::string &name, const HeaderMap &headers)
{
    // Header names compare exactly, and only the first matching header is logged.
    for (const auto &[header, value] : headers) {
        if (header == "Subscription-UserInfo") {
            logMessage(0, "User Info for artifact '" + name + "': " + describeUserInfo(value), LOG_LEVEL_INFO);
            return;
        }
    }
}

ArtifactOutcome generateDirect(const std::string &name, const std::string &path, const RunContext &run)
{
    const std::string text =
        fetchFileSync(run.generator.get(name, "url"), run.downloadProxy, run.settings.cache_subscription);
    // An empty body and a failed download look the same here, so both fail without writing
    // anything.
    if (text.empty())
        return fail("Artifact '" + name + "' generate ERROR! Please check your link.\n");
    return writeArtifact(name, path, utf8Bom + text) ? ArtifactOutcome::Written : ArtifactOutcome::WriteFailed;
}

// The query of the profile road. The generator is admitted without a token;
// the configured one goes along only for the managed-configuration link,
// which points back at "/getprofile" and must be admitted there.
std::string profileQuery(const std::string &profile, const std::string &token)
{
    // For profile "home" and token "abc" this gives "name=home&token=abc&expand=true".
    std::string query = "name=" + urlEncode(profile);
    if (!token.empty())
        query += "&token=" + urlEncode(token);
    return query + "&expand=true";
}

// The profile and conversion roads: the handler answers into a fresh
// request and response.
ArtifactOutcome generateThroughHandler(const std::string &name, const std::string &path, const RunContext &run)
{
    ServerRequest request;
    ServerResponse response;
    std::string content;
    // A profile item wins over every other item of the section, direct included.
    if (run.generator.hasItem(name, "profile")) {
        request.query = profileQuery(run.generator.get(name, "profile"), run.settings.api_access_token);
        content = answerProfile(request, response, ProfileCaller::Generator);
    } else {
        IniItems items;
        run.generator.getSectionItems(name, items);
        // After any expand item of the section: the handler reads the last.
        items.emplace("expand", "true");
        request.query = queryFromItems(items, {"path"});
        // The operator's own sections: admitted as the profile road is.
        content = handleAdmittedSub(request, response);
    }
    // On a non-200 status, content holds the handler's error text, which is reused as the logged
    // reason.
    if (response.status != 200)
        return fail("Artifact '" + name + "' generate ERROR! Reason: " + content + "\n");
    if (!writeArtifact(name, path, content))
        return ArtifactOutcome::WriteFailed;
    // The user info is logged only after the file has been written.
    logUserInfo(name, response.headers);
    logMessage(0, "Artifact '" + name + "' generate SUCCESS!\n", LOG_LEVEL_INFO);
    return ArtifactOutcome::Written;
}

ArtifactOutcome generateArtifact(const std::string &name, const RunContext &run)
{
    logMessage(0, "Generating artifact '" + name + "'...", LOG_LEVEL_INFO);
    run.generator.selectSection(name);
    if (!run.generator.hasItem(name, "path")) {
        logMessage(0, "Artifact '" + name + "' output path missing! Skipping...\n", LOG_LEVEL_ERROR);
        return ArtifactOutcome::Skipped;
    }
    const std::string path = run.generator.get(name, "path");
    // Whatever a handler or a library raises ends this artifact only.
    try {
        // Direct only for the exact text "true"; "yes" or "1" take the handler road.
        const bool direct = !run.generator.hasItem(name, "profile") && run.generator.get(name, "direct") == "true";
        return direct ? generateDirect(name, path, run) : generateThroughHandler(name, path, run);
    } catch (const std::exception &error) {
        return fail("Artifact '" + name + "' generate ERROR! Reason: " + error.what() + "\n");
    } catch (...) {
        return fail("Artifact '" + name + "' generate ERROR! Reason: unknown exception\n");
    }
}

// The artifact names of the run; false (after logging) when a requested
// name is not a section.
bool chooseArtifacts(const IniDocument &generator, const std::string &requested, std::vector<std::string> &names)
{
    if (requested.empty()) {
        logMessage(0, "Generating all artifacts...", LOG_LEVEL_INFO);
        names = generator.sectionOrder;
        return true;
    }
    logMessage(0, "Generating with specific artifacts: \"" + requested + "\"...", LOG_LEVEL_INFO);
    // Each comma-separated name is trimmed, so " a , b" gives "a" and "b". A name listed twice is
    // generated twice, and one unknown name stops the run before any artifact is built.
    for (const std::string &piece : split(requested, ",")) {
        const std::string name = trim(piece, true, true);
        if (generator.sections.count(name) == 0) {
            logMessage(0, "Artifact \"" + name + "\" not found in generator settings!", LOG_LEVEL_ERROR);
            return false;
        }
        names.push_back(name);
    }
    return true;
}

// The size text: "%.2f %cB", moving to the next unit only above 1024.
std::string sizeText(uint64_t bytes)
{
    static const char units[] = {' ', 'K', 'M', 'G', 'T', 'P'};
    double amount = static_cast<double>(bytes);
    size_t unit = 0;
    // Divides only while the amount exceeds 1024 and stops at P: 1048576 gives "1024.00 KB", 1536
    // gives "1.50 KB", and 512 gives "512.00  B" with the blank unit.
    while (amount > 1024 && unit < 5) {
        amount /= 1024;
        ++unit;
    }
    char text[64];
    snprintf(text, sizeof(text), "%.2f %cB", amount, units[unit]);
    return text;
}

std::string localTimeText(int64_t unixTime)
{
    const time_t time = static_cast<time_t>(unixTime);
    tm local{};
    char text[64];
    // Either a failed conversion to local time or a text too long for the buffer gives "N/A".
    if (!localtime_r(&time, &local) || strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local) == 0)
        return "N/A";
    return text;
}

} // namespace

std::string describeUserInfo(const std::string &userInfo)
{
    // Only "; " becomes "&", so "upload=100; download=200; total=1024" reads as a query with three
    // arguments.
    const std::string query = replaceAll(userInfo, "; ", "&");
    // A missing or unreadable number counts as 0, which is then shown as "N/A".
    const uint64_t upload = readWholeUint64Text(getUrlArg(query, "upload")).value_or(0);
    const uint64_t download = readWholeUint64Text(getUrlArg(query, "download")).value_or(0);
    const uint64_t total = readWholeUint64Text(getUrlArg(query, "total")).value_or(0);
    const int64_t expire = readWholeInt64Text(getUrlArg(query, "expire")).value_or(0);
    const uint64_t used = upload + download;
    const std::string usedText = used != 0 ? sizeText(used) : "N/A";
    const std::string totalText = total != 0 ? sizeText(total) : "N/A";
    const std::string expiryText = expire != 0 ? localTimeText(expire) : "N/A";
    // For the example above, the used 300 gives "300.00  B", the total gives "1024.00  B", and the
    // missing expire gives "N/A".
    if (usedText == "N/A" && totalText == "N/A" && expiryText == "N/A")
        return "Not Available";
    return "Stream Used: " + usedText + " Stream Total: " + totalText + " Expiry Time: " + expiryText;
}

int runArtifactGenerator()
{
    logMessage(0, "Reading generator configuration...", LOG_LEVEL_INFO);
    // Read from the working directory; a missing file and an empty file are treated alike.
    const std::string text = fileGet("generate.ini");
    if (text.empty()) {
        logMessage(0, "Generator configuration not found or empty!", LOG_LEVEL_ERROR);
        return -1;
    }
    IniDocument generator;
    if (generator.parse(text) != 0) {
        logMessage(0, "Generator configuration broken! Reason:" + generator.lastErrorText(), LOG_LEVEL_ERROR);
        return -2;
    }
    logMessage(0, "Read generator configuration completed.\n", LOG_LEVEL_INFO);

    const PreferenceSnapshot settings = currentPreferences();
    std::vector<std::string> names;
    if (!chooseArtifacts(generator, settings->artifact_names, names))
        return -3;
    // One proxy resolution and one settings record serve every artifact of the run.
    const RunContext run{generator, *settings, resolveProxySetting(settings->proxy_subscription)};
    bool writeFailed = false;
    for (const std::string &name : names) {
        const ArtifactOutcome outcome = generateArtifact(name, run);
        writeFailed = writeFailed || outcome == ArtifactOutcome::WriteFailed;
        // With several artifacts, a failure is only logged and the rest still run.
        if (outcome == ArtifactOutcome::Failed && names.size() == 1)
            return -1;
    }
    // Write failures are reported once, after every artifact has been tried.
    if (writeFailed) {
        logMessage(0, "Not every artifact could be written. Exiting...", LOG_LEVEL_ERROR);
        return -1;
    }
    logMessage(0, "All artifact generated. Exiting...", LOG_LEVEL_INFO);
    return 0;
}
