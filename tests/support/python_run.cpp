/*
 * Writes the script and the document into a fresh TempDir, runs the script through
 * /usr/bin/python3 via popen, and gathers its whole standard output; the directory and both files
 * are removed on return.
 */
#include "support/python_run.h"

#include "common/file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

std::string pythonOutput(const std::string &script, const std::string &document, const std::string &arguments)
{
    TempDir dir;
    EXPECT_EQ(fileWrite(dir.file("read.py"), script, true), 0);
    EXPECT_EQ(fileWrite(dir.file("document"), document, true), 0);
    std::string command = "/usr/bin/python3 " + dir.file("read.py") + " " + dir.file("document");
    if (!arguments.empty())
        command += " " + arguments;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "popen failed";
    std::string output;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    // pclose gives the child's wait status, so any non-zero exit fails the test, with the output
    // shown beside it.
    EXPECT_EQ(pclose(pipe), 0) << output;
    return output;
}
