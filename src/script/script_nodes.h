// How the conversion hands nodes to user script functions and takes their
// answers. Scripts see a node as a plain object built afresh for every call,
// with the properties of the node class Proxy (script_classes.h) in the same
// order and form, except that the host is named "Server" instead of
// "Hostname". Changing the object never reaches the node.
//
// The user functions are held as callables of four shapes. Their results
// convert with ECMAScript ToString (texts) or ToInt32 (integers); a Symbol,
// or an object whose conversion throws, is a failure. Every failure throws
// ScriptException with the error pending: the caller reports it with
// reportScriptError and goes on without the script's answer.
#pragma once

#include "parser/proxy.h"
#include "script/script_classes.h"
#include "script/script_function.h"

#include <cstdint>
#include <string>
#include <vector>

template <> struct ScriptConversion<Proxy>
{
    static JSValue toScript(JSContext *context, const Proxy &node);
};

// A new plain object for node. Throws ScriptException.
ScriptValue proxyToScriptObject(ScriptContext &context, const Proxy &node);
// The plain object of a copy of node: what every callable passes for a node.
ScriptValue wrapNodeForScript(ScriptContext &context, const Proxy &node);
// A new array of the nodes' plain objects, in list order.
ScriptValue nodeListToScriptArray(ScriptContext &context, const std::vector<Proxy> &nodes);

// "parse": (link, arguments) -> the new link
using ScriptLinkParser = ScriptFunction<std::string(std::string, std::vector<std::string>)>;
// "rename" and "getEmoji": (node) -> text
using ScriptNodeNamer = ScriptFunction<std::string(Proxy)>;
// "compare": (node a, node b) -> integer
using ScriptNodeComparer = ScriptFunction<int32_t(Proxy, Proxy)>;
// "filter" of a conversion's filter script: (node) -> whether to drop it
using ScriptNodeFilter = ScriptFunction<bool(Proxy)>;
// "filter" of a group rule: (nodes) -> text
using ScriptNodeListChooser = ScriptFunction<std::string(std::vector<Proxy>)>;

// Evaluates script as global code named "<eval>", drops its value, then
// evaluates name as a global expression and holds whatever it gives as a
// callable of Shape. Throws ScriptException: for an error of the script,
// and with a ReferenceError when name is not defined. A value that is not a
// function fails only when it is called.
template <typename Shape>
Shape loadScriptFunction(ScriptContext &context, const std::string &script, const std::string &name)
{
    evaluateScript(context, script, "<eval>", ScriptSourceKind::Global);
    return Shape(context, evaluateScript(context, name, "<eval>", ScriptSourceKind::Global));
}
