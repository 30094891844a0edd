#include "generator/clash/yaml_emit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The longest key the emitter writes as a simple "key: value".
constexpr size_t longestSimpleKey = 1024;

bool isBlankOrBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// Control characters, DEL and the C1 controls except NEL, as UTF-8 bytes.
bool isNotPrintableAt(const std::string &text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    if (c == 0x7f)
        return true;
    if (c == 0xc2 && i + 1 < text.size()) {
        const unsigned char next = static_cast<unsigned char>(text[i + 1]);
        return next >= 0x80 && next <= 0x9f && next != 0x85;
    }
    return false;
}

// Carriage return, NEL, and the line and paragraph separators: YAML readers
// take each for a line break, which a plain scalar cannot hold, so a text
// holding one is written in double quotes with escapes. Here this writer
// departs from the library's emitter, which writes them plain or raw: in a
// block map "HK:\r" would end a plain key and break the whole document.
bool isLineBreakAt(const std::string &text, size_t i)
{
    switch (text[i]) {
    case '\r':
        return true;
    case '\xc2':
        return text.compare(i, 2, "\xc2\x85") == 0;
    case '\xe2':
        return text.compare(i, 3, "\xe2\x80\xa8") == 0 || text.compare(i, 3, "\xe2\x80\xa9") == 0;
    default:
        return false;
    }
}

bool isNullWord(const std::string &text)
{
    if (text.size() == 1)
        return text[0] == '~';
    return text.size() == 4 && (text == "null" || text == "Null" || text == "NULL");
}

bool startAllowsPlain(const std::string &text, bool flow)
{
    const char first = text[0];
    static const std::string indicators = ",[]{}#&*!|>'\"%@`";
    if (isBlankOrBreak(first) || indicators.find(first) != std::string::npos || (flow && first == '?'))
        return false;
    if (first == '-' || first == '?' || first == ':')
        return text.size() > 1 && !isBlankOrBreak(text[1]);
    return true;
}

// The emitter's choice between a plain scalar and a double-quoted one, by
// one pass over the bytes.
bool canBePlain(const std::string &text, bool flow)
{
    if (text.empty() || isNullWord(text) || !startAllowsPlain(text, flow) || text.back() == ' ')
        return false;
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        switch (c) {
        case '\t':
        case '\n':
            return false;
        case ':':
            if (i + 1 == size || isBlankOrBreak(text[i + 1]))
                return false;
            break;
        case '#':
            if (i > 0 && isBlankOrBreak(text[i - 1]))
                return false;
            break;
        case ',':
        case '?':
        case '[':
        case ']':
        case '{':
        case '}':
            if (flow)
                return false;
            break;
        case '\xef':
            if (text.compare(i, 3, "\xef\xbb\xbf") == 0)
                return false;
            break;
        default:
            if (isNotPrintableAt(text, i) || isLineBreakAt(text, i))
                return false;
        }
    }
    return true;
}

// The code point of the UTF-8 sequence at i and its length; 0 as length for
// an invalid sequence (stray, overlong or cut bytes, surrogates, above
// U+10FFFF).
size_t decodeUtf8(const std::string &text, size_t i, unsigned &codePoint)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    unsigned minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1f;
        minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0f;
        minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

void appendHexEscape(std::string &out, unsigned value)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[value >> 4];
    out += digits[value & 0xf];
}

bool isNonCharacter(unsigned codePoint)
{
    return (codePoint >= 0xfdd0 && codePoint <= 0xfdef) || (codePoint & 0xfffe) == 0xfffe;
}

bool appendQuoted(std::string &out, const std::string &text)
{
    out += '"';
    for (size_t i = 0; i < text.size();) {
        unsigned codePoint = 0;
        const size_t length = decodeUtf8(text, i, codePoint);
        if (length == 0)
            return false;
        switch (codePoint) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case 0xfeff:
            out += "\\ufeff";
            break;
        case 0x2028:
            out += "\\L";
            break;
        case 0x2029:
            out += "\\P";
            break;
        default:
            if (codePoint < 0x20 || (codePoint >= 0x80 && codePoint <= 0xa0))
                appendHexEscape(out, codePoint);
            else if (isNonCharacter(codePoint))
                out += "\xef\xbf\xbd";
            else
                out.append(text, i, length);
        }
        i += length;
    }
    out += '"';
    return true;
}

enum class TagUse
{
    None,
    Written,
    Refused
};

// The emitter leaves out the non-specific tags and stops with an error on a
// tag holding a character it refuses.
TagUse tagUse(const std::string &tag)
{
    if (tag.empty() || tag == "!" || tag == "?")
        return TagUse::None;
    static const std::string refused = "\"%<>\\^`{|}";
    for (char c : tag) {
        if (c <= ' ' || c >= '\x7f' || refused.find(c) != std::string::npos)
            return TagUse::Refused;
    }
    return TagUse::Written;
}

class TreeWriter
{
  public:
    TreeWriter(std::string &out, const std::vector<YamlValueText> &values) : out_(out), values_(values) {}

    bool writeRoot(const YAML::Node &node);
    // True when a node was met twice: the tree shares it.
    bool sharesNodes();

  private:
    bool writeBlockMap(const YAML::Node &map, size_t indent, bool firstOnLine);
    bool writeBlockSequence(const YAML::Node &sequence, size_t indent);
    bool writeAfterKey(const YAML::Node &value, size_t indent);
    bool writeAfterDash(const YAML::Node &item, size_t indent);
    bool writeInline(const YAML::Node &node, bool flow, size_t indent);
    void padTo(size_t column);
    bool writeKey(const YAML::Node &key, bool flow);
    bool writeScalar(const std::string &text, bool flow);
    const YamlValueText *ownValue(const YAML::Node &value) const;
    bool writeOwnValue(const YAML::Node &value, const YamlValueText &own, bool flow, size_t indent);
    bool writeTagBefore(const YAML::Node &node);
    bool writeTagAfter(const YAML::Node &node);
    void newLine(size_t indent);
    // Nodes are told apart by the address of their data, which a shared
    // node has once.
    void visit(const YAML::Node &node) { visited_.push_back(reinterpret_cast<uintptr_t>(&node.Tag())); }

    std::string &out_;
    const std::vector<YamlValueText> &values_;
    size_t lineStart_ = 0;
    std::vector<uintptr_t> visited_;
};

bool isBlockCollection(const YAML::Node &node)
{
    return (node.IsMap() || node.IsSequence()) && node.Style() != YAML::EmitterStyle::Flow;
}

bool TreeWriter::writeRoot(const YAML::Node &node)
{
    // A handle that refers to no node at all (the empty document; such a
    // handle is not even the same node as itself) or to a node without a
    // value writes nothing.
    if (!node.is(node) || node.Type() == YAML::NodeType::Undefined)
        return true;
    if (!isBlockCollection(node))
        return writeInline(node, false, 0);
    visit(node);
    const TagUse use = tagUse(node.Tag());
    if (use == TagUse::Refused)
        return false;
    if (use == TagUse::Written)
        out_ += "!<" + node.Tag() + ">";
    return node.IsMap() ? writeBlockMap(node, 0, false) : writeBlockSequence(node, 0);
}

// A radix sort, a byte per pass, skipping the bytes all addresses share: a
// profile has a few hundred thousand nodes, which a comparison sort takes
// several times longer over.
void sortAddresses(std::vector<uintptr_t> &addresses)
{
    uintptr_t differing = 0;
    for (uintptr_t address : addresses)
        differing |= address ^ addresses.front();
    std::vector<uintptr_t> sorted(addresses.size());
    for (unsigned shift = 0; shift < 8 * sizeof(uintptr_t); shift += 8) {
        if (((differing >> shift) & 0xff) == 0)
            continue;
        size_t starts[257] = {};
        for (uintptr_t address : addresses)
            ++starts[((address >> shift) & 0xff) + 1];
        for (size_t digit = 0; digit < 256; ++digit)
            starts[digit + 1] += starts[digit];
        for (uintptr_t address : addresses)
            sorted[starts[(address >> shift) & 0xff]++] = address;
        addresses.swap(sorted);
    }
}

bool TreeWriter::sharesNodes()
{
    if (visited_.empty())
        return false;
    sortAddresses(visited_);
    return std::adjacent_find(visited_.begin(), visited_.end()) != visited_.end();
}

void TreeWriter::newLine(size_t indent)
{
    if (!out_.empty())
        out_ += '\n';
    lineStart_ = out_.size();
    out_.append(indent, ' ');
}

// " !<tag>" after a dash or a key, before a block collection.
bool TreeWriter::writeTagAfter(const YAML::Node &node)
{
    const TagUse use = tagUse(node.Tag());
    if (use == TagUse::Written) {
        out_ += " !<";
        out_ += node.Tag();
        out_ += '>';
    }
    return use != TagUse::Refused;
}

// "!<tag> " before a scalar or a flow collection.
bool TreeWriter::writeTagBefore(const YAML::Node &node)
{
    const TagUse use = tagUse(node.Tag());
    if (use == TagUse::Written) {
        out_ += "!<";
        out_ += node.Tag();
        out_ += "> ";
    }
    return use != TagUse::Refused;
}

// The entries of a block map; with firstOnLine the first one goes on the
// line already begun (after a dash). An empty map is "{}" where its first
// entry would be.
bool TreeWriter::writeBlockMap(const YAML::Node &map, size_t indent, bool firstOnLine)
{
    if (map.begin() == map.end()) {
        if (!firstOnLine)
            newLine(indent);
        out_ += "{}";
        return true;
    }
    bool first = true;
    // Each pair is taken once: every look through the iterator copies both
    // nodes' handles.
    for (const auto &entry : map) {
        if (!first || !firstOnLine)
            newLine(indent);
        first = false;
        if (!writeKey(entry.first, false))
            return false;
        out_ += ':';
        if (!writeAfterKey(entry.second, indent))
            return false;
    }
    return true;
}

bool TreeWriter::writeBlockSequence(const YAML::Node &sequence, size_t indent)
{
    if (sequence.begin() == sequence.end()) {
        newLine(indent);
        out_ += "[]";
        return true;
    }
    for (const auto &item : sequence) {
        newLine(indent);
        out_ += '-';
        if (!writeAfterDash(item, indent))
            return false;
    }
    return true;
}

bool TreeWriter::writeAfterKey(const YAML::Node &value, size_t indent)
{
    if (const YamlValueText *own = ownValue(value))
        return writeOwnValue(value, *own, false, indent + 2);
    if (!isBlockCollection(value)) {
        out_ += ' ';
        return writeInline(value, false, indent + 2);
    }
    visit(value);
    if (!writeTagAfter(value))
        return false;
    return value.IsMap() ? writeBlockMap(value, indent + 2, false) : writeBlockSequence(value, indent + 2);
}

// A block map after a dash starts on the dash's line unless a tag is there.
bool TreeWriter::writeAfterDash(const YAML::Node &item, size_t indent)
{
    if (!isBlockCollection(item)) {
        out_ += ' ';
        return writeInline(item, false, indent + 2);
    }
    visit(item);
    if (item.IsSequence())
        return writeTagAfter(item) && writeBlockSequence(item, indent + 2);
    if (tagUse(item.Tag()) == TagUse::None) {
        out_ += ' ';
        return writeBlockMap(item, indent + 2, true);
    }
    return writeTagAfter(item) && writeBlockMap(item, indent + 2, false);
}

// Flow collections nested right after an opening bracket begin further
// left than the emitter's indentation; it pads their brackets with blanks:
// an empty collection up to its own indentation, the opening bracket of
// any other up to its parent's.
void TreeWriter::padTo(size_t column)
{
    const size_t current = out_.size() - lineStart_;
    if (current < column)
        out_.append(column - current, ' ');
}

// A scalar, null or flow collection (or any collection inside one) on the
// line already begun; flow tells the context, which decides which scalars
// can be plain. indent is the node's indentation, two more than its
// parent's, which counts for an empty collection.
bool TreeWriter::writeInline(const YAML::Node &node, bool flow, size_t indent)
{
    visit(node);
    switch (node.Type()) {
    case YAML::NodeType::Null:
        out_ += '~';
        return true;
    case YAML::NodeType::Scalar:
        return writeTagBefore(node) && writeScalar(node.Scalar(), flow);
    case YAML::NodeType::Sequence: {
        if (!writeTagBefore(node))
            return false;
        if (node.begin() == node.end()) {
            padTo(indent);
            out_ += "[]";
            return true;
        }
        padTo(indent >= 2 ? indent - 2 : 0);
        out_ += '[';
        bool first = true;
        for (const auto &item : node) {
            if (!first)
                out_ += ", ";
            first = false;
            if (!writeInline(item, true, indent + 2))
                return false;
        }
        out_ += ']';
        return true;
    }
    case YAML::NodeType::Map: {
        if (!writeTagBefore(node))
            return false;
        if (node.begin() == node.end()) {
            padTo(indent);
            out_ += "{}";
            return true;
        }
        padTo(indent >= 2 ? indent - 2 : 0);
        out_ += '{';
        bool first = true;
        for (const auto &entry : node) {
            if (!first)
                out_ += ", ";
            first = false;
            if (!writeKey(entry.first, true))
                return false;
            out_ += ": ";
            const YamlValueText *own = ownValue(entry.second);
            if (own ? !writeOwnValue(entry.second, *own, true, indent + 2)
                    : !writeInline(entry.second, true, indent + 2))
                return false;
        }
        out_ += '}';
        return true;
    }
    default:
        return false;
    }
}

bool TreeWriter::writeKey(const YAML::Node &key, bool flow)
{
    if (key.IsNull()) {
        visit(key);
        out_ += '~';
        return true;
    }
    if (!key.IsScalar() || key.Scalar().size() > longestSimpleKey)
        return false;
    return writeInline(key, flow, 0);
}

bool TreeWriter::writeScalar(const std::string &text, bool flow)
{
    return appendYamlScalar(out_, text, flow);
}

const YamlValueText *TreeWriter::ownValue(const YAML::Node &value) const
{
    for (const YamlValueText &own : values_) {
        if (value.is(own.node))
            return &own;
    }
    return nullptr;
}

// Visited like any node, so that one met twice fails the whole text.
bool TreeWriter::writeOwnValue(const YAML::Node &value, const YamlValueText &own, bool flow, size_t indent)
{
    visit(value);
    const size_t start = out_.size();
    if (!own.write(out_, flow, indent))
        return false;
    for (size_t end = out_.size(); end > start; --end) {
        if (out_[end - 1] == '\n') {
            lineStart_ = end;
            break;
        }
    }
    return true;
}

void collectAddresses(const YAML::Node &node, std::vector<uintptr_t> &addresses)
{
    addresses.push_back(reinterpret_cast<uintptr_t>(&node.Tag()));
    if (node.IsMap()) {
        for (const auto &entry : node) {
            collectAddresses(entry.first, addresses);
            collectAddresses(entry.second, addresses);
        }
    } else if (node.IsSequence()) {
        for (const auto &item : node)
            collectAddresses(item, addresses);
    }
}

} // namespace

bool appendYamlScalar(std::string &out, const std::string &text, bool flow)
{
    if (!canBePlain(text, flow))
        return appendQuoted(out, text);
    out += text;
    return true;
}

bool tryEmitYaml(const YAML::Node &node, std::string &out, const std::vector<YamlValueText> &values)
{
    out.clear();
    TreeWriter writer(out, values);
    return writer.writeRoot(node) && !writer.sharesNodes();
}

bool tryEmitYaml(const YAML::Node &node, std::string &out)
{
    return tryEmitYaml(node, out, {});
}

bool yamlSharesNodes(const YAML::Node &node)
{
    std::vector<uintptr_t> addresses;
    if (node.is(node))
        collectAddresses(node, addresses);
    if (addresses.empty())
        return false;
    sortAddresses(addresses);
    return std::adjacent_find(addresses.begin(), addresses.end()) != addresses.end();
}

std::string emitYaml(const YAML::Node &node)
{
    std::string out;
    if (tryEmitYaml(node, out))
        return out;
    YAML::Emitter emitter;
    emitter << node;
    return emitter.c_str();
}
