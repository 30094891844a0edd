/*
 * Turns nodes into the plain objects scripts receive: the Proxy conversion copies every accessor
 * of the node class spec onto a fresh object, and the three helpers pass a node or a node list
 * through that conversion.
 */
#include "script/script_nodes.h"

#include <cstring>

JSValue ScriptConversion<Proxy>::toScript(JSContext *context, const Proxy &node)
{
    try {
        ScriptValue object = newScriptObject(context);
        for (const ScriptAccessor<Proxy> &property : scriptClassSpec<Proxy>().accessors) {
            // Only the accessor named "Hostname" is renamed; the rest keep their names and their
            // spec order.
            const bool isHost = std::strcmp(property.name, "Hostname") == 0;
            defineScriptProperty(context, object.get(), isHost ? "Server" : property.name, property.get(context, node));
        }
        return object.release();
    } catch (const ScriptException &) {
        return JS_EXCEPTION;
    }
}

ScriptValue proxyToScriptObject(ScriptContext &context, const Proxy &node)
{
    return toScript(context.get(), node);
}

ScriptValue wrapNodeForScript(ScriptContext &context, const Proxy &node)
{
    // The object holds copies of the field values, so the node is never
    // reached from script.
    return proxyToScriptObject(context, node);
}

ScriptValue nodeListToScriptArray(ScriptContext &context, const std::vector<Proxy> &nodes)
{
    return toScript(context.get(), nodes);
}
