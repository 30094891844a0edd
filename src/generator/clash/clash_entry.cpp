#include "generator/clash/clash_entry.h"

#include "generator/clash/yaml_emit.h"
#include "generator/clash/yaml_text.h"

ClashTreeEntry::ClashTreeEntry(YAML::Node entry)
{
    open_.push_back(entry);
}

void ClashTreeEntry::text(const char *key, const std::string &value)
{
    setYamlText(current()[key], value);
}

void ClashTreeEntry::word(const char *key, const std::string &value)
{
    current()[key] = value;
}

void ClashTreeEntry::number(const char *key, int64_t value)
{
    setYamlNumber(current()[key], value);
}

void ClashTreeEntry::flag(const char *key, bool value)
{
    setYamlFlag(current()[key], value);
}

// Filled in place, through a handle into the entry: a sequence made apart
// would bring a store of its own, which the YAML library then has to merge
// into the document's, item by item.
void ClashTreeEntry::texts(const char *key, const std::vector<std::string> &values)
{
    YAML::Node sequence = current()[key];
    sequence = YAML::Node(YAML::NodeType::Sequence);
    for (size_t index = 0; index < values.size(); ++index)
        setYamlText(sequence[index], values[index]);
}

void ClashTreeEntry::oneText(const char *key, const std::string &value)
{
    setYamlText(current()[key][0], value);
}

void ClashTreeEntry::openMap(const char *key)
{
    // Pushed as a handle copy: assigning one handle to another would assign
    // the nodes.
    YAML::Node map = current()[key];
    open_.push_back(map);
}

void ClashTreeEntry::closeMap()
{
    open_.pop_back();
}

ClashTextEntry::ClashTextEntry(std::string &out, bool flow, size_t indent) : out_(out), flow_(flow)
{
    levels_[0] = {indent, true};
    if (flow_)
        out_ += '{';
}

void ClashTextEntry::newLine(size_t indent)
{
    out_ += '\n';
    out_.append(indent, ' ');
}

// The separator before a key and the key; the value follows.
void ClashTextEntry::key(const char *key)
{
    Level &level = levels_[depth_ - 1];
    if (flow_) {
        if (!level.empty)
            out_ += ", ";
    } else if (!level.empty || depth_ > 1) {
        newLine(level.indent);
    }
    level.empty = false;
    out_ += key;
    out_ += ':';
}

// A value after "key:" or "-" (blank first) or inside a flow sequence;
// a text value with the string tag where it needs one.
void ClashTextEntry::scalar(const std::string &value, bool tagged, bool blankFirst)
{
    if (blankFirst)
        out_ += ' ';
    // A text value as setYamlText puts it into the tree.
    std::string spare;
    const std::string &text = tagged ? yamlReadableText(value, spare) : value;
    if (tagged && yamlTextNeedsStringTag(text)) {
        out_ += "!<";
        out_ += yamlStringTag;
        out_ += "> ";
    }
    if (!appendYamlScalar(out_, text, flow_))
        written_ = false;
}

void ClashTextEntry::text(const char *key, const std::string &value)
{
    this->key(key);
    scalar(value, true, true);
}

void ClashTextEntry::word(const char *key, const std::string &value)
{
    this->key(key);
    scalar(value, false, true);
}

void ClashTextEntry::number(const char *key, int64_t value)
{
    word(key, std::to_string(value));
}

void ClashTextEntry::flag(const char *key, bool value)
{
    word(key, value ? "true" : "false");
}

void ClashTextEntry::texts(const char *key, const std::vector<std::string> &values)
{
    this->key(key);
    if (flow_) {
        out_ += " [";
        for (size_t index = 0; index < values.size(); ++index) {
            if (index > 0)
                out_ += ", ";
            scalar(values[index], true, false);
        }
        out_ += ']';
        return;
    }
    const size_t indent = levels_[depth_ - 1].indent + 2;
    for (const std::string &value : values) {
        newLine(indent);
        out_ += '-';
        scalar(value, true, true);
    }
}

void ClashTextEntry::oneText(const char *key, const std::string &value)
{
    texts(key, {value});
}

void ClashTextEntry::openMap(const char *key)
{
    this->key(key);
    if (flow_)
        out_ += " {";
    levels_[depth_] = {levels_[depth_ - 1].indent + 2, true};
    ++depth_;
}

void ClashTextEntry::closeMap()
{
    --depth_;
    if (flow_)
        out_ += '}';
}

bool ClashTextEntry::finish()
{
    if (flow_)
        out_ += '}';
    return written_;
}
