// Writing texts into YAML so that every reader gets the same text back. The
// YAML library's emitter writes a text value without quotes when it looks
// harmless to it, but "123", "true", "1.5" or "2024-01-02" written plainly
// read back as a number, a flag or a date; and the Clash rules block is
// written as text of its own, where ": " or " #" in a rule would cut it.
// The quoting policies sit side by side here: the string tag for values in
// the emitted document (setYamlText), double quotes for the rules block
// written as text (yamlSequenceItemText), single quotes for the values of
// rule providers written as text (yamlSingleQuotedText). Pure functions:
// safe for concurrent use.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>

// True when a plain (unquoted) scalar with this text is read by a YAML 1.1
// or 1.2 reader as something other than a string: null, a flag (true, yes,
// on, y, ... in any letter case), an integer or float in any of their
// forms, a date, "=" or "<<". The empty text counts as null.
bool plainScalarIsNotText(const std::string &text);

// The core string tag, and whether a text value carries it: a non-empty text
// whose plain form reads back as something else (plainScalarIsNotText).
extern const char *const yamlStringTag;
bool yamlTextNeedsStringTag(const std::string &text);

// text, or, when it holds bytes that are not UTF-8, which no YAML reader
// takes (one such value would make the whole document unreadable), spare
// set to text with those bytes replaced by U+FFFD (replaceInvalidUtf8).
const std::string &yamlReadableText(const std::string &text, std::string &spare);

// Makes node, in place, a YAML scalar holding the text (yamlReadableText). When the emitter's
// plain form would not read back as this text, the node carries the core
// string tag "tag:yaml.org,2002:str", which the emitter writes as
// "!<tag:yaml.org,2002:str>" and every conforming reader reads as a string.
// The empty text needs no tag: the emitter quotes it. Filled in place, the
// node's store stays the document's own. node is a handle and must already
// refer to a node (a map value or sequence item reached through operator[],
// or a node made with a type); a default-constructed handle would be filled
// only in the copy.
void setYamlText(YAML::Node node, const std::string &text);

// Make node, in place as above, the plain scalar the YAML library's own
// conversion writes for the number or the flag ("443", "true", "false").
void setYamlNumber(YAML::Node node, int64_t value);
void setYamlFlag(YAML::Node node, bool value);

// The text of one item of a block sequence as the rules block writes it
// after " - ": the text itself when it reads back unchanged as a plain
// scalar, otherwise the text in double quotes with backslash escapes.
std::string yamlSequenceItemText(const std::string &text);

// The text of one block-sequence item in single quotes, as rule providers
// write their values: "'", the text with every "'" doubled, "'". A text
// holding a character that single quotes cannot carry unchanged (a control
// character, a line break, a byte-order mark) is written in double quotes
// with escapes instead, as yamlSequenceItemText writes it. The caller
// passes valid UTF-8.
std::string yamlSingleQuotedText(const std::string &text);
