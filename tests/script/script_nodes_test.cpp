/*
 * Exercises the bridge between Proxy nodes and user script functions. loadScriptFunction compiles
 * a source into the fixture's shared context and returns a callable of one of four shapes: namer,
 * comparer, link parser or list chooser. The call helper turns a ScriptException into nullopt and
 * captures the text reportScriptError writes to stderr, so tests can check both the result and the
 * error. Nodes reach scripts as fresh plain objects with a fixed field order, TriState fields
 * appear as {value, isDefined} pairs, and changes a script makes never flow back to the node.
 */
#include "script/script_nodes.h"

#include "prepared_script.h"
#include "support/capture_stderr.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Gives every field a distinct value, so the JSON dump shows how each field converts. This
// includes an Id above INT32_MAX, a negative GroupId and the largest port.
Proxy sampleNode()
{
    Proxy node;
    node.Type = ProxyKind::VMess;
    node.Id = 4000000000u;
    node.GroupId = -2;
    node.Group = "Group";
    node.Remark = "HK \xe9\xa6\x99\xe6\xb8\xaf";
    node.Hostname = "h.example";
    node.Port = 65535;
    node.Username = "u";
    node.Password = "p";
    node.EncryptMethod = "auto";
    node.Plugin = "pl";
    node.PluginOption = "po";
    node.Protocol = "pr";
    node.ProtocolParam = "pp";
    node.OBFS = "ob";
    node.OBFSParam = "op";
    node.UserId = "id";
    node.AlterId = 64;
    node.TransferProtocol = "ws";
    node.FakeType = "none";
    node.TLSSecure = true;
    node.Host = "host";
    node.Path = "/path";
    node.Edge = "edge";
    node.QUICSecure = "qs";
    node.QUICSecret = "qk";
    node.UDP = TriState::True;
    node.TCPFastOpen = TriState::False;
    node.SnellVersion = 3;
    node.ServerName = "sni";
    return node;
}

class ScriptNodesTest : public testing::Test
{
  protected:
    // Runs the user function name of script on the node through the shape.
    template <typename Shape, typename... Args>
    std::optional<std::string> call(const std::string &source, const std::string &name, const Args &...args)
    {
        try {
            const Shape function = loadScriptFunction<Shape>(*script.context, source, name);
            // The comparer returns an integer, so it is turned into text to share the
            // optional<string> result type with the other shapes.
            if constexpr (std::is_same_v<Shape, ScriptNodeComparer>)
                return std::to_string(function(args...));
            else
                return function(args...);
        } catch (const ScriptException &) {
            // reportScriptError prints to stderr. The capture is restored first, then its text is
            // kept in lastError for the test to compare.
            CaptureStderr capture;
            reportScriptError(*script.context);
            capture.restore();
            lastError = capture.text();
            return std::nullopt;
        }
    }

    // One context is shared by every call in a test, so globals from one script remain for the
    // next.
    PreparedScript script;
    std::string lastError;
};

TEST_F(ScriptNodesTest, PlainNodeObjectListsTheNodeFieldsInOrder)
{
    const std::optional<std::string> text =
        call<ScriptNodeNamer>("function rename(node) { return JSON.stringify(node) }", "rename", sampleNode());
    // Id keeps its full unsigned value, Hostname appears under the key Server, and Type shows as a
    // number. Unset TriState fields such as AllowInsecure and TLS13 show isDefined false.
    EXPECT_EQ(text, R"({"Type":3,"Id":4000000000,"GroupId":-2,"Group":"Group","Remark":"HK 香港",)"
                    R"("Server":"h.example","Port":65535,"Username":"u","Password":"p","EncryptMethod":"auto",)"
                    R"("Plugin":"pl","PluginOption":"po","Protocol":"pr","ProtocolParam":"pp","OBFS":"ob",)"
                    R"("OBFSParam":"op","UserId":"id","AlterId":64,"TransferProtocol":"ws","FakeType":"none",)"
                    R"("TLSSecure":true,"Host":"host","Path":"/path","Edge":"edge","QUICSecure":"qs",)"
                    R"("QUICSecret":"qk","UDP":{"value":true,"isDefined":true},)"
                    R"("TCPFastOpen":{"value":false,"isDefined":true},)"
                    R"("AllowInsecure":{"value":false,"isDefined":false},)"
                    R"("TLS13":{"value":false,"isDefined":false}})");
    // An ordinary object, not an instance of the node class.
    EXPECT_EQ(call<ScriptNodeNamer>("function kind(n) { return Object.getPrototypeOf(n) === Object.prototype }", "kind",
                                    sampleNode()),
              "true");
}

TEST_F(ScriptNodesTest, ChangesToTheObjectNeverReachTheNode)
{
    Proxy node = sampleNode();
    // The script changes both a direct field and a nested TriState object, and neither change
    // reaches the C++ node.
    EXPECT_EQ(call<ScriptNodeNamer>("function rename(n) { n.Remark = 'changed'; n.UDP.value = false; return 'new' }",
                                    "rename", node),
              "new");
    EXPECT_EQ(node.Remark, sampleNode().Remark);
    EXPECT_EQ(node.UDP, TriState::True);
}

TEST_F(ScriptNodesTest, ResultsConvertWithToStringAndToInt32)
{
    // Each result goes through both shapes: the namer applies ToString and the comparer applies
    // ToInt32. For example, 1.5 gives 1, 4294967297 gives 1, -2147483649 wraps to 2147483647, and
    // arrays convert through their string form, so [7] gives 7 but ['a','b'] gives 0. A symbol or
    // throwing conversions fail in both shapes.
    const struct
    {
        const char *result;
        std::optional<std::string> text;
        std::optional<std::string> integer;
    } cases[] = {
        {"'name'", "name", "0"},
        {"42", "42", "42"},
        {"1.5", "1.5", "1"},
        {"-0.5", "-0.5", "0"},
        {"4294967297", "4294967297", "1"},
        {"-2147483649", "-2147483649", "2147483647"},
        {"true", "true", "1"},
        {"false", "false", "0"},
        {"undefined", "undefined", "0"},
        {"null", "null", "0"},
        {"'12'", "12", "12"},
        {"['a', 'b']", "a,b", "0"},
        {"[7]", "7", "7"},
        {"({})", "[object Object]", "0"},
        {"Promise.resolve(1)", "[object Promise]", "0"},
        {"Symbol('s')", std::nullopt, std::nullopt},
        {"({ toString() { throw new Error('x') }, valueOf() { throw new Error('y') } })", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const std::string source = std::string("function f() { return ") + c.result + " }";
        EXPECT_EQ(call<ScriptNodeNamer>(source, "f", Proxy()), c.text) << c.result;
        EXPECT_EQ(call<ScriptNodeComparer>(source, "f", Proxy(), Proxy()), c.integer) << c.result;
    }
}

TEST_F(ScriptNodesTest, EachShapePassesItsArguments)
{
    Proxy first = sampleNode();
    Proxy second;
    second.Remark = "second";
    second.GroupId = 1;
    EXPECT_EQ(call<ScriptLinkParser>("function parse(link, args) { return link + '|' + args.join('+') + '|' +"
                                     " Array.isArray(args) }",
                                     "parse", std::string("ss://x"), std::vector<std::string>{"a", "b=c"}),
              "ss://x|a+b=c|true");
    EXPECT_EQ(call<ScriptLinkParser>("function parse(link, args) { return args.length }", "parse", std::string(),
                                     std::vector<std::string>{}),
              "0");
    // GroupId -2 minus 1 gives -3.
    EXPECT_EQ(
        call<ScriptNodeComparer>("function compare(a, b) { return a.GroupId - b.GroupId }", "compare", first, second),
        "-3");
    // The chooser's array result is turned into text by ToString, which joins the remarks with a
    // comma.
    EXPECT_EQ(call<ScriptNodeListChooser>("function filter(nodes) { return nodes.map(n => n.Remark) }", "filter",
                                          std::vector<Proxy>{second, second}),
              "second,second");
    // In strict mode this is undefined, which shows the function is called without a receiver. An
    // empty list yields length 0.
    EXPECT_EQ(call<ScriptNodeListChooser>(
                  "function filter(nodes) { 'use strict'; return this === undefined && nodes.length }", "filter",
                  std::vector<Proxy>{}),
              "0");
}

TEST_F(ScriptNodesTest, LookupAndCallFailuresAreReported)
{
    // The function name is looked up as a global after evaluation. A missing name gives a
    // ReferenceError whose trace ends in a blank line.
    EXPECT_EQ(call<ScriptNodeNamer>("var other = 1", "rename", Proxy()), std::nullopt);
    EXPECT_EQ(lastError, "ReferenceError: 'rename' is not defined\n    at <eval> (<eval>)\n\n");
    // A value that is not a function fails only when called.
    EXPECT_EQ(call<ScriptNodeNamer>("var rename = 5", "rename", Proxy()), std::nullopt);
    // Only the start is compared, since the rest of the report is a stack trace.
    EXPECT_EQ(lastError.rfind("TypeError: not a function\n", 0), 0u) << lastError;
    EXPECT_EQ(call<ScriptNodeNamer>("function rename(n) { throw new RangeError('bad node ' + n.Remark) }", "rename",
                                    sampleNode()),
              std::nullopt);
    EXPECT_EQ(lastError.rfind("RangeError: bad node HK", 0), 0u) << lastError;
    // Unfinished source fails while compiling, before any call is made.
    EXPECT_EQ(call<ScriptNodeNamer>("function rename(", "rename", Proxy()), std::nullopt);
    EXPECT_EQ(lastError.rfind("SyntaxError: ", 0), 0u) << lastError;
}

TEST_F(ScriptNodesTest, SharedContextKeepsEarlierScripts)
{
    EXPECT_EQ(call<ScriptNodeNamer>("var prefix = 'P-'; function rename(n) { return prefix + n.Remark }", "rename",
                                    sampleNode()),
              "P-HK \xe9\xa6\x99\xe6\xb8\xaf");
    // A later script finds the function and globals of the earlier one.
    EXPECT_EQ(call<ScriptNodeNamer>("prefix = 'Q-'", "rename", Proxy()), "Q-");
}

// Each conversion builds a new object, so two conversions of equal nodes never share a pointer.
// nodeListToScriptArray makes one plain object per node.
TEST_F(ScriptNodesTest, ConversionsMakeFreshValues)
{
    ScriptContext &context = *script.context;
    const ScriptValue first = wrapNodeForScript(context, sampleNode());
    const ScriptValue second = proxyToScriptObject(context, sampleNode());
    EXPECT_FALSE(JS_VALUE_GET_PTR(first.get()) == JS_VALUE_GET_PTR(second.get()));
    const ScriptValue list = nodeListToScriptArray(context, {sampleNode(), Proxy()});
    const ScriptValue length = getScriptProperty(context.get(), list.get(), "length");
    EXPECT_EQ(fromScript<int32_t>(context.get(), length.get()), 2);
    const ScriptValue element = checkedValue(context.get(), JS_GetPropertyUint32(context.get(), list.get(), 0));
    // Array elements use the same layout as single nodes, so Hostname is read back under Server.
    EXPECT_EQ(fromScript<std::string>(context.get(), getScriptProperty(context.get(), element.get(), "Server").get()),
              "h.example");
}

} // namespace
