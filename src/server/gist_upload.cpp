/*
 * Uploads a generated profile to a gist and records the outcome in gistconf.ini. publishToGist
 * holds gistConfigMutex for the whole sequence: it reads and checks [common], picks the file name,
 * then sends a POST to create a gist or a PATCH to update one, with the body built by
 * gistRequestJson. It then reads the id and owner login back from the reply, rewrites [common] and
 * the file's section, and replaces the file. Every failure goes through skip, which logs and
 * returns -1 before the file is rewritten.
 */
#include "server/gist_upload.h"

#include "common/file.h"
#include "common/header_map.h"
#include "common/ini_document.h"
#include "common/json.h"
#include "common/log.h"
#include "common/process.h"
#include "common/url.h"
#include "generator/links/json_text.h"
#include "net/http_client.h"
#include "parser/json_document.h"

#include <mutex>

// apiAddress reads this variable on every request, so a change takes effect at the next upload.
const char *const gistApiAddressVariable = "TIDEWRANGLER_GIST_API";

namespace {

const std::string gistConfigFile = "gistconf.ini";
const std::string defaultApiAddress = "https://api.github.com";
// Raw-content addresses always use this base, whatever apiAddress returns.
const std::string rawContentBase = "https://gist.githubusercontent.com/";

// Held for a whole upload: the read, the exchange with the service and the
// rewrite of the credentials file.
std::mutex gistConfigMutex;

std::string apiAddress()
{
    // An empty value counts as unset and falls back to the default address.
    const std::string configured = environmentValue(gistApiAddressVariable);
    return configured.empty() ? defaultApiAddress : configured;
}

std::string rawContentAddress(const std::string &username, const std::string &id, const std::string &fileName)
{
    // Example: username "u", id "g1" and file "p.yaml" give the base followed by
    // "u/g1/raw/p.yaml".
    return rawContentBase + username + "/" + id + "/raw/" + fileName;
}

int skip(const std::string &message)
{
    logMessage(0, message, LOG_LEVEL_ERROR);
    // Returning -1 lets each failure path end with a single return skip(...).
    return -1;
}

std::string chooseFileName(IniDocument &config, const std::string &name, const std::string &path)
{
    if (!path.empty())
        return path;
    // Example: name "clash", an empty path and [clash] path=c.yaml give "c.yaml".
    if (config.hasItem(name, "path"))
        return config.get(name, "path");
    return name;
}

// Reads id and owner login from a reply; false when it is not a JSON object.
bool readGistReply(const std::string &reply, std::string &id, std::string &username)
{
    rapidjson::Document document;
    // id and username arrive holding the values from [common]; whatever the reply carries is read
    // over them, so the final rewrite stores what the service reported.
    if (!parseJsonObject(document, reply))
        return false;
    readJsonMember(document, "id", id);
    const auto owner = document.FindMember("owner");
    // Without an "owner" member, username keeps the value it came in with.
    if (owner != document.MemberEnd())
        readJsonMember(owner->value, "login", username);
    return true;
}

} // namespace

std::string gistRequestJson(const std::string &path, const std::string &content)
{
    // writeJsonText escapes both the file-name key and the content, so neither can break the
    // object's structure.
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("description");
    writer.String("tidewrangler");
    writer.Key("public");
    writer.Bool(false);
    writer.Key("files");
    writer.StartObject();
    writeJsonText(writer, path);
    writer.StartObject();
    writer.Key("content");
    writeJsonText(writer, content);
    writer.EndObject();
    writer.EndObject();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

int publishToGist(std::string name, std::string path, std::string content, bool writeManagedConfig)
{
    // Taken before the first read, so concurrent uploads cannot interleave a read with a rewrite;
    // a second upload sees the id stored by the first and patches that gist instead of creating
    // another.
    const std::lock_guard<std::mutex> lock(gistConfigMutex);
    if (!isRegularFile(gistConfigFile))
        return skip("gistconf.ini not found. Skipping...");
    IniDocument config;
    config.parse(fileGet(gistConfigFile));
    // Without [common] there is no token to send, so the upload stops here.
    if (config.sections.count("common") == 0)
        return skip("gistconf.ini has incorrect format. Skipping...");
    config.selectSection("common");
    const std::string token = config.get("common", "token");
    std::string id = config.get("common", "id");
    std::string username = config.get("common", "username");
    if (token.empty())
        return skip("No token is provided. Skipping...");
    const std::string fileName = chooseFileName(config, name, path);
    // "common" is rejected because the clearSection of the file's section below would wipe the
    // credentials; a section holding "path" is rejected because its mapping would be replaced by
    // type and url.
    if (fileName == "common" || config.hasItem(fileName, "path"))
        return skip("Gist file name '" + fileName + "' is reserved in gistconf.ini. Skipping...");

    HeaderMap headers;
    headers.emplace("Authorization", "token " + token);
    const std::string proxy = proxyFromEnvironment();
    std::string reply;
    // An empty id means no gist exists yet; the POST creates one, and the reply is the only source
    // of its id.
    if (id.empty()) {
        logMessage(0, "No Gist id is provided. Creating new Gist...", LOG_LEVEL_ERROR);
        const int32_t status =
            sendPost(apiAddress() + "/gists", gistRequestJson(fileName, content), proxy, headers, &reply);
        if (status != 201)
            return skip("Create new Gist failed!\nReturn code: " + std::to_string(status) + "\nReturn data:\n" + reply);
    } else {
        const std::string address = rawContentAddress(username, id, fileName);
        logMessage(0, "Gist id provided. Modifying Gist...", LOG_LEVEL_INFO);
        // The line is only added when updating, because the raw address needs an id that is known
        // before the request.
        if (writeManagedConfig)
            content = "#!MANAGED-CONFIG " + address + "\n" + content;
        const int32_t status =
            sendPatch(apiAddress() + "/gists/" + id, gistRequestJson(fileName, content), proxy, headers, &reply);
        if (status != 200)
            return skip("Modify Gist failed!\nReturn code: " + std::to_string(status) + "\nReturn data:\n" + reply);
    }
    if (!readGistReply(reply, id, username))
        return skip("Writing to Gist failed! The reply is not a JSON object:\n" + reply);

    // Rebuilt because the reply may have changed id or username.
    const std::string address = rawContentAddress(username, id, fileName);
    logMessage(0,
               "Writing to Gist success!\nGenerator: " + name + "\nPath: " + fileName + "\nRaw URL: " + address +
                   "\nGist owner: " + username,
               LOG_LEVEL_INFO);
    // [common] is cleared and written back with the three items only, so any other items it held
    // are dropped.
    config.clearSection("common");
    config.addItem("common", "token", token);
    config.addItem("common", "id", id);
    config.addItem("common", "username", username);
    config.clearSection(fileName);
    config.addItem(fileName, "type", name);
    config.addItem(fileName, "url", address);
    // Reached only after the service accepted the upload, so a failure here leaves the gist
    // changed but the file unrecorded.
    if (fileReplace(gistConfigFile, config.toString()) != 0)
        return skip("Writing gistconf.ini failed!");
    return 0;
}
