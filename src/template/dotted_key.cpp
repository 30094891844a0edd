/*
 * Maps dotted keys onto places in a JSON tree. dottedKeyPointer turns a key into pointer text,
 * pointerPieces splits that text and decodes its escapes, and placeOfDottedKey walks the pieces
 * down from a node. On the way it creates null members, objects and arrays, with caps on depth and
 * on array growth. setByDottedKey writes a string through that walk and drops keys that fail.
 */
#include "template/dotted_key.h"

#include <vector>

namespace {

constexpr size_t kMaxKeyPieces = 64;
constexpr size_t kMaxArrayIndex = 10000;
constexpr size_t kMaxArrayGrowth = 1024;

// The pointer's pieces with "~1" and "~0" decoded; false for another "~".
bool pointerPieces(const std::string &pointer, std::vector<std::string> &pieces)
{
    // start begins at 1 to skip the leading "/". Because the loop runs while start <= size, a
    // trailing "/" yields a final empty piece. Example: "/a~1b/c" gives "a/b" and "c".
    for (size_t start = 1; start <= pointer.size();) {
        size_t slash = pointer.find('/', start);
        if (slash == std::string::npos)
            slash = pointer.size();
        std::string piece;
        for (size_t i = start; i < slash; ++i) {
            if (pointer[i] != '~') {
                piece += pointer[i];
                continue;
            }
            if (i + 1 >= slash || (pointer[i + 1] != '0' && pointer[i + 1] != '1'))
                return false;
            piece += pointer[++i] == '0' ? '~' : '/';
        }
        pieces.push_back(std::move(piece));
        // Stops at the 65th piece and still returns true, so the caller reports OutOfBounds
        // without splitting the rest of a long key.
        if (pieces.size() > kMaxKeyPieces)
            return true;
        start = slash + 1;
    }
    return true;
}

// Array indexes are decimal without leading zeros, as the pointer rules ask.
bool isArrayIndex(const std::string &piece)
{
    // "0" is an index, but "01" and "" are not.
    if (piece.empty() || (piece.size() > 1 && piece[0] == '0'))
        return false;
    for (char c : piece) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

std::string dottedKeyPointer(const std::string &key)
{
    std::string pointer = "/";
    for (size_t i = 0; i < key.size(); ++i) {
        // Example: "a..b" gives "/a//b", with an empty piece between the two dots. "a." gives
        // "/a".
        if (key[i] != '.')
            pointer += key[i];
        else if (i + 1 < key.size())
            pointer += '/';
    }
    return pointer;
}

nlohmann::json *placeOfDottedKey(nlohmann::json &node, const std::string &key, DottedKeyFailure &failure)
{
    std::vector<std::string> pieces;
    if (!pointerPieces(dottedKeyPointer(key), pieces)) {
        failure = DottedKeyFailure::Refused;
        return nullptr;
    }
    if (pieces.size() > kMaxKeyPieces) {
        failure = DottedKeyFailure::OutOfBounds;
        return nullptr;
    }
    // Only existing levels can refuse a piece, and they come before any
    // level this walk creates, so a refusal leaves the tree as it was.
    nlohmann::json *place = &node;
    for (const std::string &piece : pieces) {
        if (place->is_null())
            *place = piece == "0" ? nlohmann::json::array() : nlohmann::json::object();
        if (place->is_object()) {
            place = &(*place)[piece];
        } else if (place->is_array()) {
            if (!isArrayIndex(piece)) {
                failure = DottedKeyFailure::Refused;
                return nullptr;
            }
            // More than six digits already exceeds 10,000, so stoul only sees short strings and
            // cannot overflow.
            size_t index = piece.size() > 6 ? kMaxArrayIndex + 1 : std::stoul(piece);
            // Example: on an empty array, index 1024 passes but 1025 fails, and any index above
            // 10,000 fails even on a long array.
            if (index > kMaxArrayIndex || index > place->size() + kMaxArrayGrowth) {
                failure = DottedKeyFailure::OutOfBounds;
                return nullptr;
            }
            // operator[] on an array pads it with nulls up to the index.
            place = &(*place)[index];
        } else {
            failure = DottedKeyFailure::Refused;
            return nullptr;
        }
    }
    failure = DottedKeyFailure::None;
    return place;
}

void setByDottedKey(nlohmann::json &node, const std::string &key, const std::string &value)
{
    DottedKeyFailure failure;
    if (nlohmann::json *place = placeOfDottedKey(node, key, failure))
        *place = value;
}
