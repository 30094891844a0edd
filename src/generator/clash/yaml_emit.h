// Writing a YAML node tree as text, byte for byte as the YAML library's
// default emitter (YAML::Emitter with no settings changed, yaml-cpp 0.7)
// writes it, at a fraction of its cost: that emitter checks every scalar
// with a slow pattern engine, and a Clash profile holds hundreds of
// thousands of them. Pure functions: safe for concurrent use on trees that
// no other thread changes.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Writes into out the text YAML::Emitter gives for node: maps and sequences
// in block or flow style as set on the node (a collection inside a flow one
// is flow; an empty one is "{}" or "[]", in the emitter's places), nested
// in any way; scalars plain or in double quotes with the emitter's escapes,
// except that a text holding a carriage return, NEL, U+2028 or U+2029 is
// always written in double quotes with those escaped (the emitter writes
// them plain or raw, which no reader gives back unchanged);
// null as "~"; scalar and null keys; the tags the emitter writes, as
// "!<tag>". Entries that a lookup of a missing key left without a value are
// skipped, as the emitter does. Returns false, with out holding a part of
// the text, when the tree holds a construct whose bytes it does not
// reproduce and leaves to the library's emitter:
// - a node that occurs more than once in the tree (anchors and aliases);
// - a map or sequence as a key, and a key longer than 1024 bytes (written
//   with "? ");
// - a tag holding a character outside printable ASCII or one of
//   " % < > \ ^ ` { | }" (the emitter stops there with an error);
// - a scalar that needs quotes and is not valid UTF-8 (the emitter
//   replaces bytes in its own ways).
bool tryEmitYaml(const YAML::Node &node, std::string &out);

// tryEmitYaml's text, or, for a tree it leaves to the library, the whole
// tree written by YAML::Emitter.
std::string emitYaml(const YAML::Node &node);

// Appends text as tryEmitYaml writes a scalar: plain when it can be, else in
// double quotes with escapes; flow tells whether the scalar stands inside a
// flow collection, where fewer texts can be plain. Returns false, with out
// holding a part of the text, for a text that needs quotes and is not valid
// UTF-8.
bool appendYamlScalar(std::string &out, const std::string &text, bool flow);

// A map value that the caller writes as text in place of the node the tree
// holds there. write appends what tryEmitYaml would write for that value:
// in a block map the text after "key:" (" " and the value on the key's line,
// or the lines of a block collection), in a flow map, with flow set, the
// text after "key: "; indent is the indentation the value's block lines get
// (two more than the map's). It returns false when it cannot write the
// value.
struct YamlValueText
{
    YAML::Node node;
    std::function<bool(std::string &out, bool flow, size_t indent)> write;
};

// tryEmitYaml, with every map value that is one of the nodes of values (the
// same node, not an equal one) written by its writer. Returns false as
// tryEmitYaml does, and when a writer returns false.
bool tryEmitYaml(const YAML::Node &node, std::string &out, const std::vector<YamlValueText> &values);

// True when a node occurs more than once in the tree, as the YAML library
// makes of an anchor and its aliases.
bool yamlSharesNodes(const YAML::Node &node);
