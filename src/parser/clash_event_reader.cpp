#include "parser/clash_event_reader.h"

#include "parser/clash_entry.h"
#include "parser/clash_flat_entry.h"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Containers around any value; deeper documents go to yaml-cpp.
constexpr size_t maxDepth = 16;
// Values in one list entry (its keys and nested values).
constexpr size_t maxEntryValues = 1024;
// Keys of the root map, each compared with all before it.
constexpr size_t maxRootKeys = 256;

// Bytes the two parsers may read differently, or that this reader leaves
// alone: tab, NUL, a CR without LF, and the UTF-8 of the byte order mark and
// of NEL, LS and PS, which libyaml alone takes for line breaks.
bool holdsUnsureBytes(const std::string &text)
{
    const auto byte = [&text](size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
    };
    for (size_t index = 0; index < text.size(); ++index) {
        switch (byte(index)) {
        case '\t':
        case '\0':
            return true;
        case '\r':
            if (byte(index + 1) != '\n')
                return true;
            break;
        case 0xC2:
            if (byte(index + 1) == 0x85)
                return true;
            break;
        case 0xE2:
            if (byte(index + 1) == 0x80 && (byte(index + 2) == 0xA8 || byte(index + 2) == 0xA9))
                return true;
            break;
        case 0xEF:
            if (byte(index + 1) == 0xBB && byte(index + 2) == 0xBF)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// Eight bytes at a time: the test runs over whole documents.
bool isAscii(const std::string &text)
{
    size_t index = 0;
    for (uint64_t block = 0; index + sizeof block <= text.size(); index += sizeof block) {
        std::memcpy(&block, text.data() + index, sizeof block);
        if (block & 0x8080808080808080u)
            return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(index), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

size_t utf8Width(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// libyaml's parser over one text, holding its current event.
class EventStream
{
  public:
    explicit EventStream(const std::string &text) : text_(text), ascii_(isAscii(text))
    {
        ready_ = yaml_parser_initialize(&parser_) != 0;
        if (ready_)
            yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    }
    ~EventStream()
    {
        if (held_)
            yaml_event_delete(&event_);
        if (ready_)
            yaml_parser_delete(&parser_);
    }
    EventStream(const EventStream &) = delete;
    EventStream &operator=(const EventStream &) = delete;

    // Moves to the next event; false on a parse error.
    bool next()
    {
        if (held_)
            yaml_event_delete(&event_);
        held_ = ready_ && yaml_parser_parse(&parser_, &event_) != 0;
        if (held_)
            followFlow();
        return held_;
    }

    // Whether the current event lies inside a flow list or map ("[...]", "{...}").
    bool inFlow() const { return flowContainers_ > 0; }

    const yaml_event_t &event() const { return event_; }
    size_t textSize() const { return text_.size(); }
    yaml_event_type_t type() const { return event_.type; }

    // The bytes of the text the current scalar event spans; false when its
    // marks lie before those of an earlier call or past the text, or when a
    // "?" comes between the previous scalar and this one.
    bool source(std::string_view &bytes)
    {
        size_t start = 0, end = 0;
        if (!byteAt(event_.start_mark.index, start) || !byteAt(event_.end_mark.index, end))
            return false;
        // libyaml takes "?" for a key indicator where yaml-cpp may not (in a
        // flow map always): a "?" between two scalars leaves the text alone.
        if (std::string_view(text_).substr(scalarEnd_, start - scalarEnd_).find('?') != std::string_view::npos)
            return false;
        scalarEnd_ = end;
        bytes = std::string_view(text_).substr(start, end - start);
        return true;
    }

    // Whether the text at the current event's start is the character;
    // false as for source().
    bool startsWith(char expected)
    {
        size_t start = 0;
        return byteAt(event_.start_mark.index, start) && start < text_.size() && text_[start] == expected;
    }

  private:
    void followFlow()
    {
        bool flow = false;
        switch (event_.type) {
        case YAML_SEQUENCE_START_EVENT:
            flow = event_.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
            break;
        case YAML_MAPPING_START_EVENT:
            flow = event_.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
            break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            if (!containerIsFlow_.empty()) {
                flowContainers_ -= containerIsFlow_.back() ? 1 : 0;
                containerIsFlow_.pop_back();
            }
            return;
        default:
            return;
        }
        containerIsFlow_.push_back(flow);
        flowContainers_ += flow ? 1 : 0;
    }

    // libyaml's marks count characters: the byte offset follows by walking
    // on from the last one asked for, as events come in text order.
    bool byteAt(size_t characters, size_t &byte)
    {
        if (characters < characterCursor_)
            return false;
        if (ascii_) {
            characterCursor_ = byteCursor_ = characters;
        } else {
            size_t at = byteCursor_;
            for (size_t count = characterCursor_; count < characters; ++count) {
                if (at >= text_.size())
                    return false;
                at += utf8Width(static_cast<unsigned char>(text_[at]));
            }
            characterCursor_ = characters;
            byteCursor_ = at;
        }
        byte = byteCursor_;
        return byteCursor_ <= text_.size();
    }

    const std::string &text_;
    // Characters are bytes then.
    const bool ascii_;
    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool ready_ = false;
    bool held_ = false;
    size_t characterCursor_ = 0;
    size_t byteCursor_ = 0;
    size_t scalarEnd_ = 0;
    std::vector<bool> containerIsFlow_;
    size_t flowContainers_ = 0;
};

// yaml-cpp's null words for a plain scalar.
bool isNullWord(std::string_view text)
{
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

bool holdsLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool isQuoted(std::string_view source, char quote)
{
    return source.size() >= 2 && source.front() == quote && source.back() == quote;
}

// A one-line single-quoted scalar, whose only escape is the doubled quote.
bool readsAsSingleQuotedLine(std::string_view source, std::string_view value)
{
    if (!isQuoted(source, '\'') || holdsLineBreak(source))
        return false;
    const std::string_view inner = source.substr(1, source.size() - 2);
    size_t at = 0;
    for (size_t index = 0; index < inner.size(); ++index) {
        if (at >= value.size() || inner[index] != value[at])
            return false;
        if (inner[index] == '\'')
            ++index;
        ++at;
    }
    return at == value.size();
}

// A one-line double-quoted scalar without escapes.
bool readsAsDoubleQuotedLine(std::string_view source, std::string_view value)
{
    return isQuoted(source, '"') && !holdsLineBreak(source) && source.find('\\') == std::string_view::npos &&
           source.substr(1, source.size() - 2) == value;
}

enum class ScalarRead
{
    Unsure,
    Null,
    Text
};

// The current scalar event as yaml-cpp reads it: a null, a text (value), or
// unsure for anything but untagged, unanchored one-line plain and quoted
// scalars that hold their text as written.
ScalarRead readScalar(EventStream &events, std::string_view &value)
{
    const auto &scalar = events.event().data.scalar;
    std::string_view source;
    if (scalar.anchor || scalar.tag || !events.source(source))
        return ScalarRead::Unsure;
    value = std::string_view(reinterpret_cast<const char *>(scalar.value), scalar.length);
    switch (scalar.style) {
    case YAML_PLAIN_SCALAR_STYLE:
        // An empty value in a flow map may stand for a key without a colon,
        // which yaml-cpp refuses.
        if (value.empty() && events.inFlow())
            return ScalarRead::Unsure;
        // Inside a flow list or map, yaml-cpp ends a plain scalar at "?" and
        // at some colons, where libyaml reads on.
        if (source != value || (events.inFlow() && value.find_first_of(":?") != std::string_view::npos))
            return ScalarRead::Unsure;
        return isNullWord(value) ? ScalarRead::Null : ScalarRead::Text;
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
        return readsAsSingleQuotedLine(source, value) ? ScalarRead::Text : ScalarRead::Unsure;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
        return readsAsDoubleQuotedLine(source, value) ? ScalarRead::Text : ScalarRead::Unsure;
    default:
        return ScalarRead::Unsure;
    }
}

// Whether the current event opens an untagged, unanchored list or map, and
// a flow one with its own bracket: libyaml alone reads a "key: value" pair
// inside a flow list as a map of its own.
bool opensPlainContainer(EventStream &events)
{
    const yaml_event_t &event = events.event();
    if (event.type == YAML_SEQUENCE_START_EVENT)
        return !event.data.sequence_start.anchor && !event.data.sequence_start.tag &&
               (event.data.sequence_start.style != YAML_FLOW_SEQUENCE_STYLE || events.startsWith('['));
    if (event.type == YAML_MAPPING_START_EVENT)
        return !event.data.mapping_start.anchor && !event.data.mapping_start.tag &&
               (event.data.mapping_start.style != YAML_FLOW_MAPPING_STYLE || events.startsWith('{'));
    return false;
}

// A list or map being read, with the key of its next value.
struct OpenContainer
{
    int index;
    bool isMap;
    bool atKey;
    std::string key;
};

// Reads the value that starts at the current event, through its last event,
// into entry, or only checks it when entry is null; depth is the number of
// containers around it. False when unsure.
bool readValue(EventStream &events, FlatClashEntry *entry, size_t depth)
{
    std::vector<OpenContainer> open;
    for (;;) {
        std::string_view text;
        if (!open.empty() && open.back().isMap && open.back().atKey) {
            OpenContainer &map = open.back();
            if (events.type() == YAML_MAPPING_END_EVENT) {
                open.pop_back();
            } else {
                if (events.type() != YAML_SCALAR_EVENT || readScalar(events, text) != ScalarRead::Text)
                    return false;
                // yaml-cpp keeps repeated keys and its lookups take the first.
                if (entry && entry->holdsKey(map.index, text))
                    return false;
                map.key.assign(text);
                map.atKey = false;
                if (!events.next())
                    return false;
                continue;
            }
        } else {
            const int parent = open.empty() ? -1 : open.back().index;
            const std::string_view key = open.empty() || !open.back().isMap ? std::string_view() : open.back().key;
            if (events.type() == YAML_SCALAR_EVENT) {
                const ScalarRead read = readScalar(events, text);
                if (read == ScalarRead::Unsure)
                    return false;
                if (entry)
                    entry->add(parent,
                               read == ScalarRead::Null ? FlatClashEntry::Kind::Null : FlatClashEntry::Kind::Scalar,
                               key, text);
            } else if (opensPlainContainer(events)) {
                if (depth + open.size() >= maxDepth)
                    return false;
                const bool isMap = events.type() == YAML_MAPPING_START_EVENT;
                const int index =
                    entry ? entry->add(parent, isMap ? FlatClashEntry::Kind::Map : FlatClashEntry::Kind::List, key, {})
                          : -1;
                open.push_back({index, isMap, true, {}});
                if (!events.next())
                    return false;
                continue;
            } else if (events.type() == YAML_SEQUENCE_END_EVENT && !open.empty() && !open.back().isMap) {
                open.pop_back();
            } else {
                return false;
            }
        }
        // A value is complete.
        if (entry && entry->size() > maxEntryValues)
            return false;
        if (open.empty())
            return true;
        open.back().atKey = true;
        if (!events.next())
            return false;
    }
}

// Appends the nodes of the list value at the current event, numbered by
// their place in nodes; false when unsure.
bool readProxyList(EventStream &events, FlatClashEntry &entry, std::vector<Proxy> &nodes)
{
    std::string_view text;
    // yaml-cpp's null list has no entries.
    if (events.type() == YAML_SCALAR_EVENT)
        return readScalar(events, text) == ScalarRead::Null;
    if (events.type() != YAML_SEQUENCE_START_EVENT || !opensPlainContainer(events))
        return false;
    bool reserve = true;
    for (;;) {
        if (!events.next())
            return false;
        if (events.type() == YAML_SEQUENCE_END_EVENT)
            return true;
        entry.clear();
        const size_t start = events.event().start_mark.index;
        if (!readValue(events, &entry, 2))
            return false;
        // The first entry's length foretells the list's (a quarter more, as
        // entries differ a little), so that the list rarely has to move; an
        // entry counts as 64 characters at least.
        if (reserve) {
            reserve = false;
            const size_t length = std::max<size_t>(events.event().end_mark.index - start, 64);
            nodes.reserve(nodes.size() + (events.textSize() + events.textSize() / 4) / length + 1);
        }
        // Filled in place: a node record is large to move.
        Proxy &node = nodes.emplace_back();
        const bool made = readClashEntry(entry, node);
        if (entry.unsure())
            return false;
        if (made)
            node.Id = static_cast<uint32_t>(nodes.size() - 1);
        else
            nodes.pop_back();
    }
}

// The nodes of the current list go to the caller's list; those of the old
// one aside, as they count only when the current one is missing.
struct ProxyLists
{
    std::vector<Proxy> &proxies;
    std::vector<Proxy> oldProxies;
    bool hasProxies = false;
    bool hasOldProxies = false;
};

// Reads a whole one-document stream whose root is a map; false when unsure.
bool readDocument(EventStream &events, ProxyLists &lists)
{
    if (!events.next() || events.type() != YAML_STREAM_START_EVENT || !events.next() ||
        events.type() != YAML_DOCUMENT_START_EVENT)
        return false;
    const auto &start = events.event().data.document_start;
    if (!start.implicit || start.version_directive || start.tag_directives.start != start.tag_directives.end)
        return false;
    if (!events.next() || events.type() != YAML_MAPPING_START_EVENT || !opensPlainContainer(events))
        return false;
    std::vector<std::string> keys;
    FlatClashEntry entry;
    for (;;) {
        if (!events.next())
            return false;
        if (events.type() == YAML_MAPPING_END_EVENT)
            break;
        std::string_view text;
        if (keys.size() >= maxRootKeys || events.type() != YAML_SCALAR_EVENT ||
            readScalar(events, text) != ScalarRead::Text || std::find(keys.begin(), keys.end(), text) != keys.end())
            return false;
        keys.emplace_back(text);
        if (!events.next())
            return false;
        bool read = true;
        if (keys.back() == "proxies") {
            lists.hasProxies = true;
            read = readProxyList(events, entry, lists.proxies);
        } else if (keys.back() == "Proxy") {
            lists.hasOldProxies = true;
            read = readProxyList(events, entry, lists.oldProxies);
        } else {
            read = readValue(events, nullptr, 1);
        }
        if (!read)
            return false;
    }
    if (!events.next() || events.type() != YAML_DOCUMENT_END_EVENT || !events.event().data.document_end.implicit)
        return false;
    return events.next() && events.type() == YAML_STREAM_END_EVENT;
}

} // namespace

bool readClashProxiesFromEvents(const std::string &text, std::vector<Proxy> &nodes)
{
    if (holdsUnsureBytes(text))
        return false;
    const size_t before = nodes.size();
    EventStream events(text);
    ProxyLists lists{nodes, {}, false, false};
    if (!readDocument(events, lists) || (!lists.hasProxies && !lists.hasOldProxies)) {
        nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(before), nodes.end());
        return false;
    }
    if (!lists.hasProxies) {
        for (Proxy &node : lists.oldProxies) {
            node.Id = static_cast<uint32_t>(nodes.size());
            nodes.push_back(std::move(node));
        }
    }
    return true;
}
