/*
 * Tests the host setup around the engine. prepareScriptRuntime and prepareScriptContext install
 * the globals, the std and os modules, require and the interUtils module. The file also covers the
 * CommonJS-style require and its DEBUG tracing, reportScriptError, and finishScriptContext, which
 * runs pending jobs and timers. Most tests use PreparedScript; the preparation test calls the
 * steps itself on a context whose global object is frozen. The require tests build a file tree in
 * a temporary folder that is also the working directory.
 */
#include "script/script_host.h"

#include "common/file.h"
#include "prepared_script.h"
#include "support/capture_stderr.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {

TEST(ScriptHostTest, PreparedContextHasItsGlobalNames)
{
    PreparedScript script;
    // require and the three record classes are global functions, std and os are module namespaces,
    // scriptArgs is empty, and NodeInfo is not defined.
    const struct
    {
        const char *expression;
        const char *expected;
    } cases[] = {
        {"[typeof require, typeof Request, typeof Headers, typeof Response].join()",
         "function,function,function,function"},
        {"Object.prototype.toString.call(std) + Object.prototype.toString.call(os)", "[object Module][object Module]"},
        {"typeof std.loadFile + typeof os.stat", "functionfunction"},
        // The global Proxy stays the engine's own.
        {"typeof Proxy.revocable + ' ' + new Proxy({ a: 1 }, {}).a", "function 1"},
        {"JSON.stringify(scriptArgs) + typeof console.log + typeof print + typeof __loadScript",
         "[]functionfunctionfunction"},
        {"typeof NodeInfo", "undefined"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(script.eval(c.expression), c.expected) << c.expression;
}

TEST(ScriptHostTest, InterUtilsExportsTheFourClasses)
{
    PreparedScript script;
    // interUtils exports the same constructors as the globals, plus the node class under the name
    // Proxy, which differs from the global Proxy; a new node's Remark starts empty.
    evaluateScript(*script.context,
                   "import * as u from 'interUtils';"
                   "globalThis.names = Object.keys(u).join();"
                   "globalThis.same = u.Request === Request && u.Headers === Headers && u.Response === Response;"
                   "globalThis.node = new u.Proxy();"
                   "globalThis.isNode = node instanceof u.Proxy && u.Proxy !== Proxy;",
                   "<user>", ScriptSourceKind::Module);
    EXPECT_EQ(script.eval("names + ' ' + same + ' ' + isNode + ' ' + node.Remark.length"),
              "Headers,Proxy,Request,Response true true 0");
}

TEST(ScriptHostTest, PreparationStopsAtTheFirstFailingStep)
{
    ScriptRuntime runtime;
    // Runtime preparation comes before the context is created.
    prepareScriptRuntime(runtime);
    ScriptContext context(runtime);
    // Freezing the global object first makes the step that defines the global functions fail.
    evaluateScript(context, "Object.freeze(globalThis)", "<t>", ScriptSourceKind::Global);
    CaptureStderr capture;
    // Failure returns 1 and writes the error to stderr, and afterwards neither makeDataURI nor
    // require is defined.
    EXPECT_EQ(prepareScriptContext(context), 1);
    capture.restore();
    // The global functions cannot be defined on a frozen global object.
    EXPECT_EQ(capture.text().rfind("TypeError: ", 0), 0u) << capture.text();
    const ScriptValue kinds =
        evaluateScript(context, "typeof makeDataURI + ' ' + typeof require", "<t>", ScriptSourceKind::Global);
    EXPECT_EQ(fromScript<std::string>(context.get(), kinds.get()), "undefined undefined");
}

class ScriptRequireTest : public testing::Test
{
  protected:
    ScriptRequireTest() : workingDirectory(tree.path())
    {
        // Directories come first, so the files below have somewhere to go.
        mkdir(tree.file("sub").c_str(), 0700);
        mkdir(tree.file("pkg").c_str(), 0700);
        mkdir(tree.file("pkg/lib").c_str(), 0700);
        mkdir(tree.file("emptymain").c_str(), 0700);
        mkdir(tree.file("mainjs").c_str(), 0700);
        mkdir(tree.file("notpkg").c_str(), 0700);
        mkdir(tree.file("badpkg").c_str(), 0700);
        // Counts its own evaluations, so a cached second require leaves loads at 1.
        write("plain.js", "globalThis.loads = (globalThis.loads || 0) + 1; module.exports = { name: 'plain' };");
        write("noext.js", "exports.name = 'noext';");
        // main points into a subfolder, and entry.js checks that __filename and __dirname name its
        // real place.
        write("pkg/package.json", R"({"main": "lib/entry.js"})");
        write("pkg/lib/entry.js", "exports.name = 'entry ' + __filename.endsWith('/pkg/lib/entry.js') + ' ' + "
                                  "__dirname.endsWith('/pkg/lib');");
        // An empty main falls back to index.js, and a folder without package.json falls back to
        // main.js.
        write("emptymain/package.json", R"({"main": ""})");
        write("emptymain/index.js", "exports.name = 'index';");
        write("mainjs/main.js", "exports.name = 'main';");
        // An invalid package.json makes require throw the JSON parser's SyntaxError.
        write("badpkg/package.json", "{ not json");
        write("function.js", "module.exports = function () { return 'called'; };");
        // Assigning module.id fails because the module object is not extensible.
        write("sets_id.js", "module.id = 'mine';");
        // The $ sequences in the module text must come through unchanged.
        write("dollars.js", "exports.text = \"a$&b$'c$`d\";");
        // Ends in a line comment with no line break after it.
        write("comment_end.js", "exports.name = 'commented'; // no line end after this");
        write("broken.js", "exports.name = ;");
        // a and b require each other to exercise the circular case.
        write("a.js", "exports.early = 1; exports.seenByA = JSON.stringify(require('./b.js').fromA);");
        write("b.js", "exports.fromA = require('./a.js');");
    }

    // Overwrites the named file inside the tree.
    void write(const std::string &name, const std::string &text) { fileWrite(tree.file(name), text, true); }

    TempDir tree;
    // Declared after tree, and members are built in declaration order, so the folder exists before
    // it becomes the working directory.
    ScopedWorkingDirectory workingDirectory;
};

TEST_F(ScriptRequireTest, RequireFindsModulesLikeItsRulesSay)
{
    // A name without ./, such as emptymain, is also looked up from the working directory. A folder
    // with neither package.json nor main.js, a device file, bad JSON, a non-extensible module and
    // a syntax error each make require throw.
    PreparedScript script;
    const struct
    {
        const char *expression;
        std::string expected;
    } cases[] = {
        {"require('./plain.js').name", "plain"},
        {"require('./noext').name", "noext"},
        {"require('./pkg').name", "entry true true"},
        {"require('emptymain').name", "index"},
        {"require('./mainjs').name", "main"},
        {"require('./function')()", "called"},
        {"require('./dollars.js').text", "a$&b$'c$`d"},
        {"require('./comment_end.js').name", "commented"},
        // Relative paths start at the working directory, also through "..".
        {"require('./plain.js') === require('sub/../plain.js') ? loads : 'different'", "1"},
        // The inner require of a circle gets the outer module's first, empty exports.
        {"require('./a.js').seenByA", "{}"},
        {"require('./missing')", "threw Error: Error: Module ./missing not found!"},
        {"require('./notpkg')", "threw Error: Error: Module ./notpkg is a directory, but not a package"},
        {"require('/dev/null')", "threw Error: Error: Module file type not supported for /dev/null"},
        {"require('./badpkg').name", "threw SyntaxError: expecting property name"},
        {"require('./sets_id.js')", "threw TypeError: object is not extensible"},
        {"require('./broken.js')", "threw SyntaxError: unexpected token in expression: ';'"},
        // A failed load stays cached with its empty exports.
        {"JSON.stringify(require('./broken.js'))", "{}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(script.eval(c.expression), c.expected) << c.expression;
}

TEST_F(ScriptRequireTest, DebugLinesGoToStandardOutputWhenAsked)
{
    const struct
    {
        std::optional<std::string> debug;
        bool traced;
    } cases[] = {{std::nullopt, false}, {"required", false}, {"net,require", true}, {"require", true}};
    for (const auto &c : cases) {
        // Set or unset for this pass only, before the script is prepared.
        ScopedEnvironmentVariable debug("DEBUG", c.debug);
        PreparedScript script;
        testing::internal::CaptureStdout();
        EXPECT_EQ(script.eval("require('./noext').name"), "noext");
        // Stdout is flushed so buffered trace lines reach the capture.
        std::fflush(stdout);
        const std::string output = testing::internal::GetCapturedStdout();
        if (!c.traced) {
            EXPECT_EQ(output, "") << c.debug.value_or("unset");
            continue;
        }
        // The last trace line names the module by its resolved real path.
        char real[PATH_MAX];
        ASSERT_NE(realpath(tree.file("noext.js").c_str(), real), nullptr);
        EXPECT_EQ(output, "require# Calling from main script\n"
                          "_lookupModule# Looking for ./noext\n"
                          "_lookupModule# Not found module file\n"
                          "_lookupModule# Found appending .js to file name\n"
                          "_loadModule# Module ./noext.js\n"
                          "_loadModule# id " +
                              std::string(real) + "\n")
            << *c.debug;
    }
}

// reportScriptError writes the error's text form to stderr, then its stack if non-empty. A
// throwing stack getter leaves just the text, and a value with no text form gives the placeholder.
TEST(ScriptHostTest, ReportWritesTheErrorAndItsStack)
{
    const struct
    {
        const char *thrown;
        const char *expected;
    } cases[] = {
        {"throw 'plain words'", "plain words\n"},
        {"throw 42", "42\n"},
        {"throw { toString() { return 'custom' }, stack: '' }", "custom\n"},
        {"throw { toString() { return 'custom' }, stack: 'at somewhere' }", "custom\nat somewhere\n"},
        {"throw { toString() { return 'custom' }, get stack() { throw new Error('no stack') } }", "custom\n"},
        // Values without a text form are still reported.
        {"throw Symbol('odd')", "[uncaught value without a text form]\n"},
        {"throw { toString() { throw new Error('no text') } }", "[uncaught value without a text form]\n"},
    };
    PreparedScript script;
    for (const auto &c : cases) {
        EXPECT_THROW(evaluateScript(*script.context, c.thrown, "<eval>", ScriptSourceKind::Global), ScriptException);
        CaptureStderr capture;
        // Reporting must not throw, even when the members of the thrown value do.
        EXPECT_NO_THROW(reportScriptError(*script.context));
        capture.restore();
        EXPECT_EQ(capture.text(), c.expected) << c.thrown;
        // Nothing stays pending.
        EXPECT_EQ(script.eval("'still usable'"), "still usable");
    }

    EXPECT_THROW(evaluateScript(*script.context, "function inner() { throw new Error('x') }\ninner()", "<eval>",
                                ScriptSourceKind::Global),
                 ScriptException);
    CaptureStderr capture;
    reportScriptError(*script.context);
    capture.restore();
    // An Error's stack lists frames with file and line, and the report ends in a blank line.
    EXPECT_EQ(capture.text(), "Error: x\n    at inner (<eval>)\n    at <eval> (<eval>:2)\n\n");
}

TEST(ScriptHostTest, FinishRunsPendingJobsAndTimers)
{
    PreparedScript script;
    // The promise jobs and timers are only queued here; none of them runs during eval.
    script.eval(
        "globalThis.steps = [];"
        "Promise.resolve().then(() => steps.push('job'));"
        "os.setTimeout(() => { steps.push('timer'); Promise.resolve().then(() => steps.push('late job')); }, 5);"
        "os.setTimeout(() => { throw new Error('timer failed'); }, 1);");
    EXPECT_EQ(script.eval("steps.join()"), "");
    CaptureStderr capture;
    // finishScriptContext runs the job, both timers and the job queued by a timer. The throwing
    // timer is reported to stderr, yet the result is still 0, and the handler state is gone
    // afterwards.
    EXPECT_EQ(finishScriptContext(*script.context), 0);
    capture.restore();
    EXPECT_EQ(script.eval("steps.join()"), "job,timer,late job");
    EXPECT_EQ(capture.text().rfind("Error: timer failed\n", 0), 0u) << capture.text();
    EXPECT_FALSE(script.runtime->hasStdHandlers());
}

TEST(ScriptHostTest, RuntimeDroppedWithPendingTimersLeavesNothingBehind)
{
    // Request paths never finish their context. The runtime still has to
    // drop the timers' functions and the handler state, or its destruction
    // finds live values (and the leak checker finds the state).
    for (int i = 0; i < 3; ++i) {
        PreparedScript script;
        // Timers 1e9 ms away never fire before the script is destroyed at the end of the pass.
        script.eval("os.setTimeout(() => {}, 1e9); os.setTimeout(function () { return 1 }, 1e9); 'set'");
        // The pending timers leave handler state, which destruction must free on every pass.
        ASSERT_TRUE(script.runtime->hasStdHandlers());
    }
}

TEST(ScriptHostTest, WorkerRunsInItsOwnThreadInsteadOfEndingTheProcess)
{
    TempDir folder;
    const std::string done = folder.file("done.txt");
    // The worker shows that it ran by writing a file, and it imports std itself.
    fileWrite(folder.file("worker.js"),
              "import * as std from 'std';"
              "const f = std.open('" +
                  done + "', 'w'); f.puts('worker ran'); f.close();",
              true);
    {
        PreparedScript script;
        // The inner block destroys the script and its runtime while the worker may still be
        // running.
        EXPECT_EQ(script.eval("new os.Worker('" + folder.file("worker.js") + "'); 'started'"), "started");
    }
    // Polls every 10 ms for up to 30 s (3000 passes) until the file holds the expected text.
    for (int i = 0; i < 3000 && fileGet(done) != "worker ran"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fileGet(done), "worker ran");
}

} // namespace
