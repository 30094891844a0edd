// The two ways a Clash list entry (a proxy or a group: a map of scalars,
// maps and sequences of texts) is written, with one interface, so that the
// field decisions exist once: into a YAML node tree (ClashTreeEntry) or
// straight as the text the project's emitter writes for that tree
// (ClashTextEntry). Keys are given in the order they are to appear; a map
// opened is filled before the next key of its parent. Each object belongs
// to one thread.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ClashTreeEntry
{
  public:
    // entry: a handle to the (new) map node to fill in place.
    explicit ClashTreeEntry(YAML::Node entry);

    // A text value (setYamlText: with the string tag where needed).
    void text(const char *key, const std::string &value);
    // A value set as it is, never tagged: fixed words.
    void word(const char *key, const std::string &value);
    void number(const char *key, int64_t value);
    void flag(const char *key, bool value);
    // A sequence of texts.
    void texts(const char *key, const std::vector<std::string> &values);
    // A sequence of one text.
    void oneText(const char *key, const std::string &value);
    // A map under key; the keys that follow go into it until closeMap.
    void openMap(const char *key);
    void closeMap();

  private:
    YAML::Node &current() { return open_.back(); }

    std::vector<YAML::Node> open_;
};

class ClashTextEntry
{
  public:
    // Appends to out the entry as a flow map ("{key: value, ...}", all
    // inside it flow) with flow, otherwise as a block map whose first key
    // goes on the line begun (after "- ") and whose other keys begin lines
    // at indent, the maps and sequences inside it block ones two further in.
    ClashTextEntry(std::string &out, bool flow, size_t indent);

    void text(const char *key, const std::string &value);
    void word(const char *key, const std::string &value);
    void number(const char *key, int64_t value);
    void flag(const char *key, bool value);
    // values must not be empty.
    void texts(const char *key, const std::vector<std::string> &values);
    void oneText(const char *key, const std::string &value);
    void openMap(const char *key);
    void closeMap();

    // Ends the entry. False when a word needed quotes and was not valid
    // UTF-8, which the emitter leaves to the YAML library: the text
    // appended is then not the emitter's. Text values never fail: they are
    // made readable first (yamlReadableText), as setYamlText makes them.
    bool finish();

  private:
    void key(const char *key);
    void scalar(const std::string &value, bool tagged, bool blankFirst);
    void newLine(size_t indent);

    // One open map: its indentation in block style and whether it has no
    // key yet.
    struct Level
    {
        size_t indent;
        bool empty;
    };
    static constexpr size_t maxDepth = 4;

    std::string &out_;
    const bool flow_;
    Level levels_[maxDepth];
    size_t depth_ = 1;
    bool written_ = true;
};
