// The two JavaScript modules every prepared context evaluates.
#pragma once

// The module "<require>": exports require(path), a CommonJS-style loader.
// Paths resolve against the working directory; a path without ".js" may
// name the file with it; a directory loads the "main" of its package.json,
// else index.js, else main.js. Modules are cached by real path (a circular
// require sees the initial empty exports). With the environment variable
// DEBUG holding the item "require" (comma-separated), it traces its steps
// to standard output.
extern const char requireModuleSource[];

// The module "<import>": makes Request, Response, Headers, std, os and
// require global names. The node class Proxy stays reachable only through
// "interUtils", so the global Proxy remains the engine's own.
extern const char importPreludeSource[];
