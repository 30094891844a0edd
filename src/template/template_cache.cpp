/*
 * Keeps parsed templates in a small least-recently-used list under one mutex. The hash is computed
 * outside the lock and compared before the full text, which speeds up the linear scan. find moves
 * a hit to the front; store replaces an equal entry or drops the last one when full.
 */
#include "template/template_cache.h"

#include <algorithm>
#include <functional>

std::shared_ptr<const Template> TemplateCache::find(const std::string &text)
{
    size_t hash = std::hash<std::string>()(text);
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry &entry) { return entry.hash == hash && entry.text == text; });
    if (found == entries_.end())
        return nullptr;
    // rotate moves the hit to the front and shifts the entries before it back by one.
    std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().parsed;
}

void TemplateCache::store(const std::string &text, std::shared_ptr<const Template> parsed)
{
    // A capacity of 0 turns the cache off. Oversized texts are refused before the lock is taken.
    if (text.size() > maxTextSize_ || capacity_ == 0)
        return;
    size_t hash = std::hash<std::string>()(text);
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry &entry) { return entry.hash == hash && entry.text == text; });
    if (found != entries_.end())
        entries_.erase(found);
    else if (entries_.size() == capacity_)
        entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{hash, text, std::move(parsed)});
}
