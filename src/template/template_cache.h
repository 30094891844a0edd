// Parsed templates kept by their text, so that a base configuration that
// every request renders is parsed once. Safe for concurrent use.
#pragma once

#include "template/template_tree.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TemplateCache
{
  public:
    // Keeps up to capacity templates of texts up to maxTextSize bytes; when
    // full, a new one replaces the one used longest ago.
    TemplateCache(size_t capacity, size_t maxTextSize) : capacity_(capacity), maxTextSize_(maxTextSize) {}

    // The template stored for text, or null.
    std::shared_ptr<const Template> find(const std::string &text);
    // Keeps parsed for text, unless the text is too large to keep.
    void store(const std::string &text, std::shared_ptr<const Template> parsed);

  private:
    struct Entry
    {
        size_t hash;
        std::string text;
        std::shared_ptr<const Template> parsed;
    };

    const size_t capacity_;
    const size_t maxTextSize_;
    std::mutex mutex_;
    // Most recently used first.
    std::vector<Entry> entries_;
};
