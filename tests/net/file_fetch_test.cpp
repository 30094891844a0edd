/*
 * Tests how fetchFileSync picks between a local file, a data: link and an http link, and whether
 * fetchFileAsync returns before or after the download. The loopback server's connection count
 * shows which paths reached the network.
 */
#include "net/file_fetch.h"

#include <chrono>
#include <future>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/file.h"
#include "support/loopback_http_server.h"
#include "support/request_gate.h"
#include "support/temp_dir.h"

namespace {

class FileFetchTest : public ::testing::Test
{
  protected:
    NoProxyEnvironment noProxy;
    TempDir dir;
    ScopedWorkingDirectory inDir{dir.path()};
    LoopbackHttpServer server;
};

TEST_F(FileFetchTest, PathKindChoosesFileLinkOrNothing)
{
    ASSERT_EQ(fileWrite("rules.list", "DOMAIN,example.com", true), 0);
    ASSERT_EQ(mkdir("sub", 0775), 0);
    ASSERT_EQ(mkdir("http:", 0775), 0);
    // Named like a link, but an existing relative file: read from disk.
    ASSERT_EQ(fileWrite("http:/rules", "from disk", true), 0);
    LoopbackResponse remote;
    remote.body = "from the server";
    server.on("/rules", remote);
    const std::string port = std::to_string(server.port());

    struct PathCase
    {
        std::string path;
        std::string text;
    };
    const PathCase cases[] = {
        {"rules.list", "DOMAIN,example.com"},
        {dir.file("rules.list"), ""},
        {"sub/../rules.list", ""},
        {"sub", ""},
        {"missing.list", ""},
        {"http://rules", "from disk"},
        {"data:,inline%20rules", "inline rules"},
        {"ftp://127.0.0.1:" + port + "/rules", ""},
        {"file://" + dir.file("rules.list"), ""},
        {server.url("/rules"), "from the server"},
    };
    for (const PathCase &c : cases)
        EXPECT_EQ(fetchFileSync(c.path, "", 0), c.text) << c.path;
    EXPECT_EQ(server.connectionCount(), 1u) << "only the http link reaches the network";
}

TEST_F(FileFetchTest, ImmediateReturnLeavesTaskRunning)
{
    RequestGate gate;
    LoopbackResponse slow;
    slow.body = "slow body";
    server.on("/slow", gate.hold(slow));

    // With true the future comes back while the gated response is still held, and it stays pending
    // until the gate opens.
    std::shared_future<std::string> pending = fetchFileAsync(server.url("/slow"), "", 0, true);
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    gate.open();
    const std::shared_future<std::string> copy = pending;
    EXPECT_EQ(pending.get(), "slow body");
    EXPECT_EQ(copy.get(), "slow body");

    // With false the fetch finishes before the call returns, so the future is ready at once.
    const std::shared_future<std::string> ready = fetchFileAsync(server.url("/slow"), "", 0, false);
    EXPECT_EQ(ready.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(ready.get(), "slow body");
}

} // namespace
