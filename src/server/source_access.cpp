#include "server/source_access.h"

#include "common/string_utils.h"
#include "common/url.h"
#include "server/sub_arguments.h"

namespace {

bool isLoopbackListen(const std::string &address)
{
    return startsWith(address, "127.") || address == "::1" || address == "localhost";
}

} // namespace

bool needsPublicAddresses(bool trusted, const PreferenceSettings &settings)
{
    return !trusted && !isLoopbackListen(settings.listen);
}

SourceAccess sourceAccessOf(const std::string &query, const PreferenceSettings &settings)
{
    SourceAccess access;
    access.trusted = isRequestTrusted(settings, getUrlArg(query, "token"));
    access.public_addresses_only = needsPublicAddresses(access.trusted, settings);
    return access;
}

bool namesLocalFile(const std::string &source)
{
    return !isFetchableUrl(source);
}

std::string refuseLocalFile(ServerResponse &response)
{
    return answerWithStatus(response, 403, "Local files are not served to this request.");
}
