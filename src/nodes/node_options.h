// What node preprocessing, sorting and group member selection read of a
// conversion's options. The writer options (generator/writer_options.h)
// extend this record with how each writer spells its output, so a
// conversion fills one record and hands it to every step; each step only
// reads it.
#pragma once

#include "common/regex_rule.h"
#include "nodes/script_use.h"

#include <string>
#include <vector>

struct NodeOptions
{
    // Rename rules in their order, emoji rules tried in their order.
    std::vector<RegexRule> rename_node;
    std::vector<RegexRule> emoji_rules;
    bool add_emoji = false;
    bool remove_emoji = false;
    bool sort_flag = false;
    // JavaScript source, or "path:" and a file, whose "compare" orders nodes.
    std::string sort_script;
    // The request's scripts, borrowed for its length.
    RequestScripts scripts;
};
