// One entry of a Clash "proxies" list held as a small flat tree of texts,
// lists and maps, filled by the event reader and read by readClashEntry
// (parser/clash_entry.h) through FlatValue. Where yaml-cpp's document would
// raise (a member of a text, a list read as text, a non-boolean read as a
// boolean), the entry is marked unsure instead and the value read is neutral:
// the caller then leaves the whole document to the yaml-cpp reader.
// One entry belongs to one thread at a time.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FlatValue;

class FlatClashEntry
{
  public:
    enum class Kind : uint8_t
    {
        Null,
        Scalar,
        List,
        Map
    };

    // Empties the entry (its storage is kept for the next one) and clears
    // the unsure mark.
    void clear();

    // Adds a value as the last child of the list or map at index parent (-1
    // for the entry's own value, which must come first); key is its key in a
    // map parent. Returns its index.
    int add(int parent, Kind kind, std::string_view key, std::string_view text);

    // Whether the map at index holds key already.
    bool holdsKey(int index, std::string_view key) const;

    // Number of values added since clear().
    size_t size() const { return used_; }

    // The member of the entry's own value (see FlatValue::member).
    FlatValue member(const char *key) const;

    // Whether a read met something yaml-cpp's document would have raised on.
    bool unsure() const { return unsure_; }

  private:
    friend class FlatValue;

    struct Item
    {
        Kind kind = Kind::Null;
        std::string key;
        std::string text;
        int first = -1;
        int last = -1;
        int next = -1;
    };

    std::vector<Item> items_;
    size_t used_ = 0;
    mutable bool unsure_ = false;
    // yaml-cpp's own boolean words, read through one reused scalar node.
    mutable YAML::Node boolScratch_;
};

// A value of a FlatClashEntry, or no value (an absent member), with the
// accessors readClashEntry needs. Valid while its entry is unchanged.
class FlatValue
{
  public:
    FlatValue(const FlatClashEntry &entry, int index) : entry_(&entry), index_(index) {}

    // None for an absent or null parent and for an absent key (the first of
    // equal keys counts); a text or list parent marks the entry unsure.
    FlatValue member(const char *key) const;
    bool isDefined() const { return index_ >= 0; }
    bool isNull() const { return isDefined() && item().kind == FlatClashEntry::Kind::Null; }
    // "" for none and null; a list or map marks the entry unsure.
    std::string text() const;
    bool readsAsBool(bool &flag) const;
    // A value that is not a boolean word marks the entry unsure (false).
    bool asBool() const;
    // Element 0 of a list; anything else marks the entry unsure.
    FlatValue first() const;

  private:
    const FlatClashEntry::Item &item() const { return entry_->items_[static_cast<size_t>(index_)]; }
    FlatValue unsure() const;

    const FlatClashEntry *entry_;
    int index_;
};
