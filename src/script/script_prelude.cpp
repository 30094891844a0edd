/*
 * Holds the sources of the two modules prepareScriptContext evaluates: "<require>" first, under
 * the engine-globals lock, and "<import>" last, after "interUtils" and the globals exist.
 * "<import>" comes last because its imports name those modules, so they must already be there.
 * Both are plain module text with no C++ processing, so a change to either only shows when a
 * context is prepared.
 */
#include "script/script_prelude.h"

// require resolves a path in a fixed order: an existing file as it is, a missing path not ending
// in ".js" with ".js" appended, and a directory through _packageFile (the package.json main when
// it names a file, then index.js, then main.js); anything else is an Error. _loadModule keys the
// record by os.realpath and caches it before loading, so "./a" and "a.js" naming one file load it
// once, and a require that runs back into a module still loading gets that record's initial
// exports object. The text runs inside a wrapper function made with eval.
const char requireModuleSource[] = R"JS(
import * as std from "std";
import * as os from "os";

// Module records by real path.
const modules = {};

const debugSetting = std.getenv("DEBUG");
const debug = debugSetting !== undefined && debugSetting.split(",").indexOf("require") >= 0
    ? console.log : function () {};

function _basename(path) {
    const slash = path.lastIndexOf("/");
    if (slash < 0)
        return "";
    return slash === 0 ? "/" : path.substring(0, slash);
}

// The file type comes from the whole type field: single bits of it also
// appear in the codes of sockets and devices.
function _statPath(path) {
    const [status, errno] = os.stat(path);
    const type = errno === 0 ? status.mode & os.S_IFMT : 0;
    return { errno: errno, isFile: type === os.S_IFREG, isDirectory: type === os.S_IFDIR };
}

class CJSModule {
    constructor(id) {
        this.id = id;
        this.failed = null;
        this.loaded = false;
        this.exports = {};
    }

    // true, or the Error to throw.
    load() {
        const __file = this.id;
        const __dir = _basename(this.id);
        const module = Object.seal({ exports: {} });
        const text = std.loadFile(__file);
        if (text === null) {
            this.failed = true;
            return new Error("Can't load script " + __file);
        }
        // Plain concatenation keeps the text exactly as it is; the line end
        // ends a comment on its last line.
        const body = eval("(function (exports, require, module, __filename, __dirname) {" + text + "\n})");
        body(module.exports, require, module, __file, __dir);
        this.exports = module.exports;
        this.loaded = true;
        return true;
    }
}

function _loadModule(path) {
    debug("_loadModule# Module " + path);
    const [id, errno] = os.realpath(path);
    if (errno !== 0)
        throw new Error("Module require error: Can't get real module path for " + path);
    debug("_loadModule# id " + id);
    if (Object.prototype.hasOwnProperty.call(modules, id))
        return modules[id];
    const record = new CJSModule(id);
    modules[id] = record;
    const result = record.load();
    if (result !== true)
        throw result;
    return record;
}

function _packageFile(directory) {
    const manifestPath = directory + "/package.json";
    if (_statPath(manifestPath).isFile) {
        debug("_lookupModule# It has package.json, looking for main script...");
        const manifest = JSON.parse(std.loadFile(manifestPath));
        const main = manifest !== null && typeof manifest === "object" ? manifest.main : undefined;
        if (typeof main === "string" && main !== "" && _statPath(directory + "/" + main).isFile) {
            debug("_lookupModule# Found package main script!");
            return directory + "/" + main;
        }
    }
    if (_statPath(directory + "/index.js").isFile) {
        debug("_lookupModule# Found package index.js file");
        return directory + "/index.js";
    }
    if (_statPath(directory + "/main.js").isFile) {
        debug("_lookupModule# Found package main.js file");
        return directory + "/main.js";
    }
    return null;
}

// The file to load, or the Error to throw.
function _lookupModule(path) {
    debug("_lookupModule# Looking for " + path);
    const stat = _statPath(path);
    if (stat.isFile) {
        debug("_lookupModule# Found module file");
        return path;
    }
    if (stat.errno !== 0) {
        debug("_lookupModule# Not found module file");
        if (!path.endsWith(".js") && _statPath(path + ".js").isFile) {
            debug("_lookupModule# Found appending .js to file name");
            return path + ".js";
        }
        return new Error("Error: Module " + path + " not found!");
    }
    if (!stat.isDirectory)
        return new Error("Error: Module file type not supported for " + path);
    debug("_lookupModule# Path is a directory, trying options...");
    const file = _packageFile(path);
    if (file === null)
        return new Error("Error: Module " + path + " is a directory, but not a package");
    debug("_lookupModule# Found module file: " + file);
    return file;
}

export function require(path) {
    if (typeof __filename === "undefined")
        debug("require# Calling from main script");
    else
        debug("require# Calling from " + __filename + " parent module");
    const found = _lookupModule(path);
    if (found instanceof Error)
        throw found;
    return _loadModule(found).exports;
}
)JS";

// Runs after "<require>" and "interUtils" exist. Its assignments to globalThis are what give plain
// scripts, which cannot import, the names Request, Response, Headers, std, os and require. require
// here is the one exported by "<require>", so all code of the context shares one module cache.
const char importPreludeSource[] = R"JS(
import * as interUtils from "interUtils";
import * as std from "std";
import * as os from "os";
import { require } from "<require>";

globalThis.Request = interUtils.Request;
globalThis.Response = interUtils.Response;
globalThis.Headers = interUtils.Headers;
globalThis.std = std;
globalThis.os = os;
globalThis.require = require;
)JS";
