// The project's YAML writer against the YAML library's emitter, on trees
// built from the input (scalars of any bytes, nulls, maps and sequences in
// every style, tags, keys without values, shared nodes) and on documents the
// library loads from it. Whenever tryEmitYaml writes a tree, its bytes must
// be the emitter's; emitYaml must always be.
#include "generator/clash/yaml_emit.h"
#include "generator/clash/yaml_text.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int maxDepth = 8;

std::string libraryText(const YAML::Node &node)
{
    YAML::Emitter out;
    out << node;
    return out.c_str();
}

class TreeBuilder
{
  public:
    explicit TreeBuilder(FuzzedDataProvider &input) : input_(input) {}

    YAML::Node build(int depth)
    {
        YAML::Node node;
        switch (depth >= maxDepth ? input_.ConsumeIntegralInRange(0, 2) : input_.ConsumeIntegralInRange(0, 5)) {
        case 0:
            node = YAML::Node(input_.ConsumeRandomLengthString(48));
            break;
        case 1:
            setYamlText(node, input_.ConsumeRandomLengthString(48));
            break;
        case 2:
            node = YAML::Node(YAML::NodeType::Null);
            break;
        case 3:
            node = buildMap(depth);
            break;
        case 4:
            node = YAML::Node(YAML::NodeType::Sequence);
            for (int count = input_.ConsumeIntegralInRange(0, 4); count > 0; --count)
                node.push_back(build(depth + 1));
            break;
        default:
            // A node that occurs twice, which the emitter writes with an anchor.
            if (built_.empty())
                return YAML::Node("shared");
            return built_[input_.ConsumeIntegralInRange<size_t>(0, built_.size() - 1)];
        }
        setStyleAndTag(node);
        built_.push_back(node);
        return node;
    }

  private:
    YAML::Node buildMap(int depth)
    {
        YAML::Node map(YAML::NodeType::Map);
        for (int count = input_.ConsumeIntegralInRange(0, 4); count > 0; --count) {
            switch (input_.ConsumeIntegralInRange(0, 4)) {
            case 0:
                map[YAML::Node(YAML::NodeType::Null)] = build(depth + 1);
                break;
            case 1: {
                YAML::Node key(input_.ConsumeRandomLengthString(24));
                setStyleAndTag(key);
                map[key] = build(depth + 1);
                break;
            }
            case 2:
                // A lookup of a missing key leaves an entry without a value.
                (void)map[input_.ConsumeRandomLengthString(24)];
                break;
            case 3:
                map[build(depth + 1)] = build(depth + 1);
                break;
            default:
                map[input_.ConsumeRandomLengthString(24)] = build(depth + 1);
            }
        }
        return map;
    }

    void setStyleAndTag(YAML::Node &node)
    {
        static const YAML::EmitterStyle::value styles[] = {YAML::EmitterStyle::Default, YAML::EmitterStyle::Block,
                                                           YAML::EmitterStyle::Flow};
        static const char *const tags[] = {"!", "?", "!x", "!!", "tag:yaml.org,2002:str", "tag:yaml.org,2002:int"};
        const uint8_t choice = input_.ConsumeIntegral<uint8_t>();
        node.SetStyle(styles[choice % 3]);
        if (choice & 8)
            node.SetTag(tags[(choice >> 4) % std::size(tags)]);
        else if (choice & 4)
            node.SetTag(input_.ConsumeRandomLengthString(8));
    }

    FuzzedDataProvider &input_;
    std::vector<YAML::Node> built_;
};

// Texts holding a carriage return, NEL, U+2028 or U+2029 are where our
// emitter departs from the library's on purpose (it quotes and escapes
// them), so trees holding one are not compared byte for byte.
bool holdsLineBreakCharacter(const std::string &text)
{
    return text.find('\r') != std::string::npos || text.find("\xc2\x85") != std::string::npos ||
           text.find("\xe2\x80\xa8") != std::string::npos || text.find("\xe2\x80\xa9") != std::string::npos;
}

bool treeHoldsLineBreakCharacter(const YAML::Node &node)
{
    if (!node.IsDefined())
        return false;
    if (node.IsScalar())
        return holdsLineBreakCharacter(node.Scalar());
    for (const auto &entry : node) {
        if (node.IsMap() ? treeHoldsLineBreakCharacter(entry.first) || treeHoldsLineBreakCharacter(entry.second)
                         : treeHoldsLineBreakCharacter(entry))
            return true;
    }
    return false;
}

void compare(const YAML::Node &tree)
{
    if (treeHoldsLineBreakCharacter(tree))
        return;
    const std::string expected = libraryText(tree);
    std::string own;
    if (tryEmitYaml(tree, own) && own != expected)
        std::abort();
    if (emitYaml(tree) != expected)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        TreeBuilder builder(input);
        compare(builder.build(0));
        return 0;
    }
    YAML::Node loaded;
    try {
        loaded = YAML::Load(input.ConsumeRemainingBytesAsString());
    } catch (const YAML::Exception &) {
        return 0;
    }
    compare(loaded);
    return 0;
}
