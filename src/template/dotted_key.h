// Dotted keys ("clash.new_field_name", "rules.0.name") that name a place in
// a template's data tree, read as JSON Pointers: the pieces between the dots
// are the pointer's pieces, with the pointer's "~0" / "~1" escapes and "/"
// making further levels. Used for the request, global and local variables
// of a rendering, and by the callbacks that write into its data.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Why a key names no place.
enum class DottedKeyFailure
{
    None,
    // The JSON library would refuse the key too: a "~" without "0" or "1"
    // after it, a plain value on the way, or a piece that is no array index
    // where an array stands.
    Refused,
    // More than 64 pieces, or an array index beyond 10,000 or more than
    // 1,024 past the array's end: refused here so that no key from outside
    // can build a tree deep enough to exhaust the stack or an array of
    // billions of elements.
    OutOfBounds
};

// "/" + the pieces joined by "/": "a.b" gives "/a/b". A trailing "." makes no
// piece; the empty key and a leading dot give an empty piece.
std::string dottedKeyPointer(const std::string &key);

// The place key names below node, creating what is missing on the way: under
// null the piece "0" makes an array and any other piece an object; an array
// grows with nulls up to the index; a missing end is null. Returns null and
// sets failure when the key names no place; nothing is changed then.
nlohmann::json *placeOfDottedKey(nlohmann::json &node, const std::string &key, DottedKeyFailure &failure);

// Stores value as a JSON string at key's place, replacing what was there,
// also an object or array. A key that names no place is skipped silently.
void setByDottedKey(nlohmann::json &node, const std::string &key, const std::string &value);
