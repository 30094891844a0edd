/*
 * Registers the service's template functions. Each function converts its arguments through text or
 * integer, which throw the JSON library's type errors for wrong types. set, split and append
 * capture the data tree by reference and write through dotted keys. getLink and fetch capture the
 * settings by reference.
 */
#include "template/template_callbacks.h"

#include "common/keyword_hash.h"
#include "common/log.h"
#include "common/regex.h"
#include "common/string_utils.h"
#include "common/url.h"
#include "net/download_cache.h"
#include "template/dotted_key.h"
#include "template/template_engine.h"
#include "template/template_error.h"

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;
using Arguments = std::vector<json>;

std::string text(const json &argument)
{
    return argument.get<std::string>();
}

// Booleans count 0 or 1, integers by their low 32 bits, and floating
// numbers are cut toward zero (held to the 32-bit range, which the service
// leaves open, so that no conversion is undefined).
int32_t integer(const json &argument)
{
    switch (argument.type()) {
    case json::value_t::boolean:
        return argument.get<bool>() ? 1 : 0;
    case json::value_t::number_integer:
        // Keeps only the low 32 bits. Example: 2^32 + 5 gives 5.
        return static_cast<int32_t>(static_cast<uint32_t>(argument.get<int64_t>()));
    case json::value_t::number_unsigned:
        return static_cast<int32_t>(static_cast<uint32_t>(argument.get<uint64_t>()));
    case json::value_t::number_float: {
        // Example: 2.9 gives 2, -2.9 gives -2, and 1e10 is held to 2147483647.
        double value = std::trunc(argument.get<double>());
        if (std::isnan(value))
            return 0;
        return static_cast<int32_t>(std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                               static_cast<double>(std::numeric_limits<int32_t>::max())));
    }
    default:
        // Raises the library's own "type must be number" error.
        return argument.get<int32_t>();
    }
}

// Unlike the engine's own "or", this returns a JSON boolean, not the deciding operand. With no
// arguments it gives false.
json anyNonZero(const Arguments &arguments)
{
    for (const json &argument : arguments) {
        if (integer(argument) != 0)
            return true;
    }
    return false;
}

// With no arguments it gives true. The first zero ends the loop.
json noneZero(const Arguments &arguments)
{
    for (const json &argument : arguments) {
        if (integer(argument) == 0)
            return false;
    }
    return true;
}

json boolNumber(const Arguments &arguments)
{
    // The test ignores case, so "TRUE" gives 1. Any other text, such as "yes", gives 0.
    switch (hashKeyword(toLower(text(arguments[0])))) {
    case "true"_hash:
    case "1"_hash:
        return 1;
    default:
        return 0;
    }
}

// Unlike "set", a key that names no place fails the rendering.
json appendAt(json &data, const Arguments &arguments)
{
    std::string key = text(arguments[0]);
    std::string tail = text(arguments[1]);
    DottedKeyFailure failure;
    json *place = placeOfDottedKey(data, key, failure);
    if (place == nullptr) {
        if (failure == DottedKeyFailure::Refused)
            data[json::json_pointer(dottedKeyPointer(key))]; // raises the library's own error text
        // Reached for OutOfBounds. Refused keys normally throw in the library lookup above first.
        throw TemplateError(TemplateErrorKind::Render,
                            "cannot append at key '" + key + "': too many pieces or an array index too far");
    }
    // A place that holds no string counts as empty, so append replaces a number, an object or a
    // fresh null with the tail alone. Example: 5 followed by "x" gives "x".
    std::string current = place->is_string() ? place->get<std::string>() : std::string();
    *place = current + tail;
    return "";
}

json splitInto(json &data, const Arguments &arguments)
{
    std::string whole = text(arguments[0]);
    std::string delimiters = text(arguments[1]);
    std::string name = text(arguments[2]);
    // Pieces go to name.0, name.1 and so on. Elements past the new count stay. If name already
    // holds a plain value, every write is skipped without an error.
    std::vector<std::string> pieces = split(whole, delimiters);
    for (size_t i = 0; i < pieces.size(); ++i)
        setByDottedKey(data, name + "." + std::to_string(i), pieces[i]);
    return "";
}

json fetch(const TemplateSettings &settings, const Arguments &arguments)
{
    std::string url = text(arguments[0]);
    std::string proxy = resolveProxySetting(settings.proxy_config);
    logMessage(0, "Template called fetch with url '" + url + "'.", LOG_LEVEL_INFO);
    // The downloaded text becomes the call's value. public_addresses_only is passed to fetchUrl
    // with the call.
    return fetchUrl(url, proxy, settings.cache_config, nullptr, nullptr, settings.public_addresses_only);
}

} // namespace

void addTemplateCallbacks(TemplateEnvironment &environment, json &data, const TemplateSettings &settings)
{
    environment.addCallback("UrlEncode", 1, [](const Arguments &a) -> json { return urlEncode(text(a[0])); });
    environment.addCallback("UrlDecode", 1, [](const Arguments &a) -> json { return urlDecode(text(a[0])); });
    environment.addCallback("trim_of", 2, [](const Arguments &a) -> json {
        std::string whole = text(a[0]);
        std::string characters = text(a[1]);
        // Only the first character of the second argument is trimmed, from both ends. Example:
        // trim_of("xxaxx", "xy") gives "a". An empty second argument returns the text unchanged.
        return characters.empty() ? whole : trimOf(whole, characters[0], true, true);
    });
    environment.addCallback("trim", 1, [](const Arguments &a) -> json { return trim(text(a[0]), true, true); });
    environment.addCallback("find", 2, [](const Arguments &a) -> json { return regexFind(text(a[0]), text(a[1])); });
    environment.addCallback("replace", 3, [](const Arguments &a) -> json {
        std::string whole = text(a[0]);
        std::string pattern = text(a[1]);
        std::string replacement = text(a[2]);
        // An empty text or pattern returns the text without running the regular expression.
        if (whole.empty() || pattern.empty())
            return whole;
        return regexReplace(whole, pattern, replacement, true);
    });
    // Unlike append, a key that names no place is skipped without an error.
    environment.addCallback("set", 2, [&data](const Arguments &a) -> json {
        std::string key = text(a[0]);
        setByDottedKey(data, key, text(a[1]));
        return "";
    });
    environment.addCallback("split", 3, [&data](const Arguments &a) { return splitInto(data, a); });
    environment.addCallback("append", 2, [&data](const Arguments &a) { return appendAt(data, a); });
    environment.addCallback(
        "getLink", 1, [&settings](const Arguments &a) -> json { return settings.managed_config_prefix + text(a[0]); });
    // The prefix and suffix tests read their second argument first, so with
    // two wrong arguments the error names the second one's type.
    environment.addCallback("startsWith", 2, [](const Arguments &a) -> json {
        std::string prefix = text(a[1]);
        return startsWith(text(a[0]), prefix);
    });
    environment.addCallback("endsWith", 2, [](const Arguments &a) -> json {
        std::string suffix = text(a[1]);
        return endsWith(text(a[0]), suffix);
    });
    // Registered for any number of arguments. findCallback tries an exact count first, so this
    // entry serves every count.
    environment.addCallback("or", kAnyArgumentCount, anyNonZero);
    environment.addCallback("and", kAnyArgumentCount, noneZero);
    environment.addCallback("bool", 1, boolNumber);
    // Example: string(2.7) gives "2", and string(true) gives "1".
    environment.addCallback("string", 1, [](const Arguments &a) -> json { return std::to_string(integer(a[0])); });
    environment.addCallback("fetch", 1, [&settings](const Arguments &a) { return fetch(settings, a); });
}
