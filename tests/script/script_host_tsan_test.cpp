/*
 * Runs the same script pipeline on four threads at once, each with its own runtime and context,
 * and checks that they all get the same answer and the same class identifiers. Each worker writes
 * only to its own ThreadOutcome slot. The slots are read only after every thread has been joined,
 * so no further locking is needed. The test expects the identifiers to match across runtimes and
 * to differ from one another.
 */
#include "common/file.h"
#include "script/script_host.h"
#include "script/script_nodes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Per-thread result slot. prepared starts at -1, so a worker that never reached
// prepareScriptContext fails the zero check.
struct ThreadOutcome
{
    int prepared = -1;
    std::string answer;
    std::vector<JSClassID> classIds;
};

// One worker's whole script life, from runtime to release.
void runScripts(const std::string &modulePath, ThreadOutcome &outcome)
{
    ScriptRuntime runtime;
    prepareScriptRuntime(runtime);
    ScriptContext context(runtime);
    outcome.prepared = prepareScriptContext(context);
    try {
        Proxy node;
        node.Remark = "node";
        // The module path is spliced into the source text, so each thread's context must handle
        // require, Headers, Request and atob together.
        const ScriptNodeNamer rename =
            loadScriptFunction<ScriptNodeNamer>(context,
                                                "const suffix = require('" + modulePath +
                                                    "').suffix;"
                                                    "function rename(n) {"
                                                    "  const h = new Headers(); h.append('A', n.Remark);"
                                                    "  const q = new Request('u'); q.headers = h;"
                                                    "  return q.headers.headers.A + suffix + atob('x');"
                                                    "}",
                                                "rename");
        outcome.answer = rename(node);
    } catch (const ScriptException &) {
        // On a script error the answer stays empty, and the expected-answer check below then
        // reports the failure.
        reportScriptError(context);
    }
    // Identifiers are read after the script has run, so they reflect the class registration that
    // happened during the concurrent preparation.
    outcome.classIds = {ScriptClass<qjs_fetch_Headers>::id(), ScriptClass<qjs_fetch_Request>::id(),
                        ScriptClass<qjs_fetch_Response>::id(), ScriptClass<Proxy>::id()};
}

TEST(ScriptHostConcurrencyTest, ThreadsPrepareAndUseTheirOwnRuntimesAtOnce)
{
    TempDir folder;
    const std::string modulePath = folder.file("suffix.js");
    fileWrite(modulePath, "exports.suffix = '-shared';", true);

    constexpr int threadCount = 4;
    std::vector<ThreadOutcome> outcomes(threadCount);
    // Counter for a spin barrier: no thread moves on until all four have incremented it.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            // Start together, so the first class registration happens at once.
            ready.fetch_add(1);
            while (ready.load() < threadCount)
                std::this_thread::yield();
            runScripts(modulePath, outcomes[i]);
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    for (const ThreadOutcome &outcome : outcomes) {
        EXPECT_EQ(outcome.prepared, 0);
        // The expected text joins the remark "node", the module's "-shared" suffix and whatever
        // the atob call returns.
        EXPECT_EQ(outcome.answer, "node-sharedeA==");
        // Every runtime must report the same identifiers as thread 0, so identifiers are shared
        // across runtimes rather than assigned per runtime.
        EXPECT_EQ(outcome.classIds, outcomes[0].classIds);
    }
    // Four distinct identifiers.
    const std::vector<JSClassID> &ids = outcomes[0].classIds;
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = i + 1; j < ids.size(); ++j)
            EXPECT_NE(ids[i], ids[j]);
}

} // namespace
