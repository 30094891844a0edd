/*
 * Checks the script classes Request, Response and Headers, and the node class that the interUtils
 * module exports under the name Proxy, all through a PreparedScript. The fixture imports the node
 * class the way a module would and publishes it as the global Node. Each test then runs expression
 * and expected-text pairs through expectAll. Together they cover defaults, the numeric and string
 * conversions of node fields, three-state flag objects, accessor visibility, wrong-this errors,
 * the case-insensitive Headers map and its text parser, and how records take headers from a
 * headers member.
 */
#include "script/script_classes.h"

#include "prepared_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case
{
    const char *expression;
    const char *expected;
};

// All cases share one context and run in order, so later expressions use variables such as n, h or
// q declared by earlier ones; a failure prints its expression.
void expectAll(PreparedScript &script, std::initializer_list<Case> cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(script.eval(c.expression), c.expected) << c.expression;
}

class ScriptClassesTest : public testing::Test
{
  protected:
    // Module bindings are not globals, so the imported class is copied onto globalThis for the
    // later eval calls.
    ScriptClassesTest()
    {
        // The node class is reached through the module, as scripts do.
        evaluateScript(*script.context, "import { Proxy as Node } from 'interUtils'; globalThis.Node = Node;", "<user>",
                       ScriptSourceKind::Module);
    }

    // Each test gets a fresh PreparedScript and so a fresh context.
    PreparedScript script;
};

TEST_F(ScriptClassesTest, NewRecordsStartWithTheirDefaults)
{
    // Only Request takes an argument, its url; every headers field reads back as an object
    // wrapping an empty headers map.
    expectAll(script, {
                          {"var r = new Response(); JSON.stringify([r.code, r.data, r.cookies, r.headers])",
                           R"([200,"","",{"headers":{}}])"},
                          {"var q = new Request('x'); JSON.stringify([q.method, q.url, q.proxy, q.data, q.cookies, "
                           "q.headers])",
                           R"(["GET","x","","","",{"headers":{}}])"},
                          // A missing argument converts as undefined does.
                          {"new Request().url", "undefined"},
                          {"JSON.stringify(new Headers().headers)", "{}"},
                          {"var n = new Node(); [n.Type, n.Id, n.Port, n.Remark, n.TLSSecure, "
                           "JSON.stringify(n.UDP)].join('|')",
                           R"(0|0|0||false|{"value":false,"isDefined":false})"},
                          {"[Headers.length, Request.length, Response.length, Node.length].join()", "0,1,0,0"},
                      });
}

TEST_F(ScriptClassesTest, NodePropertiesConvertLikeTheirFieldTypes)
{
    // Port and AlterId wrap to 16 unsigned bits (70000 - 65536 = 4464, -1 gives 65535, 65543 gives
    // 7). Id wraps to 32 unsigned bits (4294967297 gives 1), GroupId keeps its sign, and Type
    // truncates, with NaN and undefined giving 0. Remark stores null and undefined as their text.
    // The failed Symbol assignments leave Port at 65535 and Remark at 5.
    expectAll(script, {
                          {"var n = new Node(); n.Port = 70000; n.Port", "4464"},
                          {"n.Port = -1; n.Port", "65535"},
                          {"n.AlterId = 65536 + 7; n.AlterId", "7"},
                          {"n.GroupId = -1; n.GroupId", "-1"},
                          {"n.Id = -1; n.Id", "4294967295"},
                          {"n.Id = 4294967297; n.Id", "1"},
                          {"n.Type = 3.7; n.Type", "3"},
                          {"n.Type = '12'; n.Type", "12"},
                          {"n.Type = NaN; n.Type", "0"},
                          {"n.Type = undefined; n.Type", "0"},
                          {"n.Remark = null; n.Remark", "null"},
                          {"n.Remark = undefined; n.Remark", "undefined"},
                          {"n.Remark = 5; typeof n.Remark + n.Remark", "string5"},
                          {"n.Hostname = '\u00e9\u4e2d'; n.Hostname.length", "2"},
                          {"n.TLSSecure = 'yes'; n.TLSSecure", "true"},
                          {"n.TLSSecure = 0; n.TLSSecure", "false"},
                          {"n.Port = Symbol(); n.Port", "threw TypeError: cannot convert symbol to number"},
                          {"n.Remark = Symbol()", "threw TypeError: cannot convert symbol to string"},
                          {"n.Port + ' ' + n.Remark", "65535 5"},
                      });
}

TEST_F(ScriptClassesTest, ThreeStateFlagsTakeOnlyTheirObjectForm)
{
    // A flag accepts only an object. Its value and isDefined convert to booleans, isDefined false
    // clears value too, and any non-object such as true, null or undefined resets both to false.
    expectAll(
        script,
        {
            {"var n = new Node(); n.UDP = { value: true, isDefined: true }; JSON.stringify(n.UDP)",
             R"({"value":true,"isDefined":true})"},
            {"n.TLS13 = { value: 0, isDefined: 'y' }; JSON.stringify(n.TLS13)", R"({"value":false,"isDefined":true})"},
            {"n.UDP = { value: true, isDefined: false }; JSON.stringify(n.UDP)",
             R"({"value":false,"isDefined":false})"},
            {"n.UDP = true; JSON.stringify(n.UDP)", R"({"value":false,"isDefined":false})"},
            {"n.TCPFastOpen = { value: 1, isDefined: 1 }; n.TCPFastOpen = null; n.TCPFastOpen.isDefined", "false"},
            {"n.AllowInsecure = { value: 1, isDefined: 1 }; n.AllowInsecure = undefined; "
             "n.AllowInsecure.isDefined",
             "false"},
            // The object read is a copy.
            {"n.UDP = { value: true, isDefined: true }; n.UDP.value = false; n.UDP.value", "true"},
        });
}

TEST_F(ScriptClassesTest, InstancesShowOnlyInheritedAccessors)
{
    // Every accessor sits on a prototype, so instances have no own keys, while for-in lists the
    // fields in their declared order.
    expectAll(script, {
                          {"var n = new Node(); Object.keys(n).length + ' ' + JSON.stringify(n)", "0 {}"},
                          {"var names = []; for (var k in n) names.push(k); names.join()",
                           "Type,Id,GroupId,Group,Remark,Hostname,Port,Username,Password,EncryptMethod,Plugin,"
                           "PluginOption,Protocol,ProtocolParam,OBFS,OBFSParam,UserId,AlterId,TransferProtocol,"
                           "FakeType,TLSSecure,Host,Path,Edge,QUICSecure,QUICSecret,UDP,TCPFastOpen,AllowInsecure,"
                           "TLS13"},
                          {"var names = []; for (var k in new Request('u')) names.push(k); names.join()",
                           "method,url,proxy,data,headers,cookies"},
                          {"var names = []; for (var k in new Response()) names.push(k); names.join()",
                           "code,data,cookies,headers"},
                          {"var d = Object.getOwnPropertyDescriptor(Request.prototype, 'url');"
                           "[d.enumerable, d.configurable, typeof d.set].join()",
                           "true,true,function"},
                      });
}

TEST_F(ScriptClassesTest, WrongThisGivesTypeError)
{
    // Each case calls a member with a this of the wrong class or with none, or calls a constructor
    // without new.
    const char *uses[] = {
        "Object.getOwnPropertyDescriptor(Request.prototype, 'url').get.call(new Response())",
        "Object.getOwnPropertyDescriptor(Response.prototype, 'code').set.call({}, 1)",
        "Object.getOwnPropertyDescriptor(Node.prototype, 'Remark').get.call(new Headers())",
        "Headers.prototype.append.call(new Request('x'), 'a', 'b')",
        "Headers.prototype.parse.call(undefined, 'a: b')",
        "Response()",
    };
    for (const char *use : uses)
        EXPECT_EQ(script.eval(use).rfind("threw TypeError", 0), 0u) << use;
}

TEST_F(ScriptClassesTest, HeadersKeepOneEntryPerNameWhateverTheCase)
{
    // Names match case-insensitively: a later append replaces the value but keeps the first
    // spelling, so Content-Type ends as b. Values become strings (1 and null give "1" and "null"),
    // names serialize in case-insensitive order (__proto__, Content-Type, X-a, x-b; y before Z),
    // and append and parse return null. Parsing skips the status line and drops one character
    // after the colon, so B:23 gives 3. Each read of headers builds a new object, assigning an
    // object replaces all entries, a non-object empties the map, and a failing append adds
    // nothing.
    expectAll(script, {
                          {"var h = new Headers(); h.append('Content-Type', 'a'); h.append('content-type', 'b');"
                           "JSON.stringify(h.headers)",
                           R"({"Content-Type":"b"})"},
                          {"h.append('x-b', 1); h.append('X-a', null); h.append('__proto__', 'p');"
                           "JSON.stringify(h.headers)",
                           R"({"__proto__":"p","Content-Type":"b","X-a":"null","x-b":"1"})"},
                          {"h.append('x', 'y') === null && h.parse('') === null", "true"},
                          {"h.parse('HTTP/1.1 200 OK\\r\\nA: 1\\r\\nB:23\\r\\nC:\\r\\n\\r\\n'); "
                           "JSON.stringify(h.headers)",
                           R"({"A":"1","B":"3","C":""})"},
                          {"h.headers === h.headers", "false"},
                          {"JSON.stringify(h.headers) === JSON.stringify(h.headers)", "true"},
                          {"h.headers.A = 'changed'; h.headers.A", "1"},
                          {"h.headers = { Z: 26, y: 'why' }; JSON.stringify(h.headers)", R"({"y":"why","Z":"26"})"},
                          {"h.headers = 'not an object'; JSON.stringify(h.headers)", "{}"},
                          {"h.append('a', { toString() { throw new Error('no text') } })", "threw Error: no text"},
                          {"JSON.stringify(h.headers)", "{}"},
                      });
}

TEST_F(ScriptClassesTest, RecordHeadersComeFromTheHeadersMember)
{
    // The headers setter reads the assigned value's own headers member, either a Headers instance
    // or a plain object, including non-enumerable names; without that member, or on null, the map
    // ends empty. code converts like an int32, so '404' becomes 404 and 2147483648 wraps to
    // -2147483648.
    expectAll(script, {
                          {"var q = new Request('u'); var h = new Headers(); h.append('A', '1');"
                           "q.headers = h; JSON.stringify(q.headers)",
                           R"({"headers":{"A":"1"}})"},
                          {"q.headers = { headers: { B: 2 } }; JSON.stringify(q.headers)", R"({"headers":{"B":"2"}})"},
                          // Non-enumerable own names count too.
                          {"var hidden = {}; Object.defineProperty(hidden, 'H', { value: 'v' });"
                           "q.headers = { headers: hidden }; JSON.stringify(q.headers)",
                           R"({"headers":{"H":"v"}})"},
                          {"q.headers = { C: '3' }; JSON.stringify(q.headers)", R"({"headers":{}})"},
                          {"q.headers = { headers: { D: 4 } }; q.headers = null; JSON.stringify(q.headers)",
                           R"({"headers":{}})"},
                          {"var r = new Response(); r.headers = q.headers = { headers: { E: 5 } };"
                           "JSON.stringify(r.headers)",
                           R"({"headers":{"E":"5"}})"},
                          {"r.code = '404'; r.code + 1", "405"},
                          {"r.code = 2147483648; r.code", "-2147483648"},
                      });
}

// The text holds two responses, and the second status line does not clear the map: Location
// survives, while set-cookie, matched case-insensitively, takes b=2 under its first spelling. A
// bare \n ends a line, and one character after each colon is dropped, so X-Odd gets alue and :no
// name gives an empty name. Lines without a colon and blank lines add nothing, and the earlier Old
// entry is gone.
TEST(ParseHeaderTextTest, ReadsNameValueLines)
{
    HeaderMap headers{{"Old", "gone"}};
    parseHeaderText(headers, "HTTP/1.1 302 Found\r\nLocation: /next\nset-cookie: a=1\r\n\r\nHTTP/1.1 200 OK\r\n"
                             "Set-Cookie: b=2\r\nX-Odd:value\r\nX-Empty:\r\n:no name\r\nno colon\r\n");
    const HeaderMap expected{
        {"Location", "/next"}, {"set-cookie", "b=2"}, {"X-Odd", "alue"}, {"X-Empty", ""}, {"", "o name"}};
    EXPECT_EQ(headers, expected);
}

} // namespace
