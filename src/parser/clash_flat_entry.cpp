/*
 * Holds one entry as a vector of items joined by first-child, last-child and next-sibling indices,
 * so a list or map is walked by following next from its first child. add appends values in event
 * order and links each one under its parent. clear only resets the count, so later entries reuse
 * the stored strings. FlatValue reads this tree the way TreeValue reads yaml-cpp nodes, but where
 * yaml-cpp would raise it sets the shared unsure mark and returns a neutral value.
 */
#include "parser/clash_flat_entry.h"

void FlatClashEntry::clear()
{
    used_ = 0;
    unsure_ = false;
}

int FlatClashEntry::add(int parent, Kind kind, std::string_view key, std::string_view text)
{
    // Items past used_ are reused; a new item is added only when every stored item is in use.
    if (used_ == items_.size())
        items_.emplace_back();
    const int index = static_cast<int>(used_++);
    // Assignment keeps the strings' storage from earlier entries.
    Item &item = items_[static_cast<size_t>(index)];
    item.kind = kind;
    item.key.assign(key);
    item.text.assign(text);
    item.first = item.last = item.next = -1;
    if (parent >= 0) {
        Item &container = items_[static_cast<size_t>(parent)];
        // Linking through the parent's last child keeps children in insertion order: adding keys a
        // then b gives first=a, a.next=b, last=b.
        if (container.last >= 0)
            items_[static_cast<size_t>(container.last)].next = index;
        else
            container.first = index;
        container.last = index;
    }
    return index;
}

bool FlatClashEntry::holdsKey(int index, std::string_view key) const
{
    for (int child = items_[static_cast<size_t>(index)].first; child >= 0;
         child = items_[static_cast<size_t>(child)].next) {
        if (items_[static_cast<size_t>(child)].key == key)
            return true;
    }
    return false;
}

FlatValue FlatClashEntry::member(const char *key) const
{
    // Index 0 is the entry's own value, which is added first; an empty entry gives no value.
    return FlatValue(*this, used_ > 0 ? 0 : -1).member(key);
}

FlatValue FlatValue::unsure() const
{
    entry_->unsure_ = true;
    return FlatValue(*entry_, -1);
}

FlatValue FlatValue::member(const char *key) const
{
    if (!isDefined() || isNull())
        return FlatValue(*entry_, -1);
    if (item().kind != FlatClashEntry::Kind::Map)
        return unsure();
    for (int child = item().first; child >= 0; child = entry_->items_[static_cast<size_t>(child)].next) {
        if (entry_->items_[static_cast<size_t>(child)].key == key)
            return FlatValue(*entry_, child);
    }
    return FlatValue(*entry_, -1);
}

std::string FlatValue::text() const
{
    if (!isDefined() || isNull())
        return "";
    if (item().kind != FlatClashEntry::Kind::Scalar) {
        unsure();
        return "";
    }
    return item().text;
}

bool FlatValue::readsAsBool(bool &flag) const
{
    if (!isDefined() || item().kind != FlatClashEntry::Kind::Scalar)
        return false;
    // decode takes a node, so the text is copied into the one reused scratch node instead of
    // building a node for each read.
    entry_->boolScratch_ = item().text;
    return YAML::convert<bool>::decode(entry_->boolScratch_, flag);
}

bool FlatValue::asBool() const
{
    bool flag = false;
    if (readsAsBool(flag))
        return flag;
    unsure();
    return false;
}

FlatValue FlatValue::first() const
{
    if (!isDefined() || item().kind != FlatClashEntry::Kind::List)
        return unsure();
    return FlatValue(*entry_, item().first);
}
