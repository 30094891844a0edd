// Concurrent gist uploads share one "gistconf.ini": one gist is created,
// every later upload updates it, and the file ends with every file's
// section and the token intact (run under ThreadSanitizer).
#include "common/file.h"
#include "common/ini_document.h"
#include "server/gist_upload.h"
#include "support/loopback_http_server.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Create and update return the same body, so whichever request runs first, the stored id is g1 and
// the owner is alice.
LoopbackResponse gistReply(int status)
{
    LoopbackResponse response;
    response.status = status;
    response.body = R"({"id":"g1","owner":{"login":"alice"}})";
    return response;
}

TEST(GistUploadTsanTest, ParallelUploadsCreateOneGistAndKeepEveryFile)
{
    NoProxyEnvironment noProxy;
    LoopbackHttpServer api;
    api.on("/gists", gistReply(201));
    api.on("/gists/g1", gistReply(200));
    ScopedEnvironmentVariable apiAddress(gistApiAddressVariable, api.url(""));
    TempDir dir;
    ScopedWorkingDirectory inside(dir.path());
    fileWrite("gistconf.ini", "[common]\ntoken=tk\n", true);

    // 4 threads × 3 uploads give 12 uploads, each to a distinct file name such as "f2-1".
    constexpr int threads = 4;
    constexpr int uploadsPerThread = 3;
    std::vector<std::thread> uploaders;
    for (int t = 0; t < threads; ++t)
        uploaders.emplace_back([t] {
            for (int u = 0; u < uploadsPerThread; ++u) {
                const std::string file = "f" + std::to_string(t) + "-" + std::to_string(u);
                EXPECT_EQ(publishToGist("ss", file, "content of " + file, false), 0) << file;
            }
        });
    for (std::thread &uploader : uploaders)
        uploader.join();

    size_t creates = 0;
    for (const RecordedRequest &request : api.requests())
        creates += request.method == "POST" ? 1 : 0;
    // Exactly one POST: every other upload must have seen the id that the first create wrote to
    // the shared file.
    EXPECT_EQ(creates, 1u);
    EXPECT_EQ(api.requestCount(), static_cast<size_t>(threads * uploadsPerThread));

    IniDocument config;
    ASSERT_EQ(config.parse(fileGet("gistconf.ini")), 0);
    EXPECT_EQ(config.get("common", "token"), "tk");
    EXPECT_EQ(config.get("common", "id"), "g1");
    // 1 + 12 = 13 sections, common plus one per file. A smaller count would mean one concurrent
    // rewrite overwrote another's section.
    EXPECT_EQ(config.sectionOrder.size(), static_cast<size_t>(1 + threads * uploadsPerThread));
    for (int t = 0; t < threads; ++t)
        for (int u = 0; u < uploadsPerThread; ++u)
            EXPECT_EQ(config.get("f" + std::to_string(t) + "-" + std::to_string(u), "type"), "ss");
}

} // namespace
