/*
 * Implements CaptureStderr by pointing descriptor 2 at an unlinked temporary file: the constructor
 * keeps a duplicate of the old descriptor, restore() puts it back once, and text() reads the file
 * from its start. Each switch and each read flushes the C and C++ error streams first, so buffered
 * output lands on the right side.
 */
#include "support/capture_stderr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace {

void flushErrorStreams()
{
    std::cerr.flush();
    std::clog.flush();
    fflush(stderr);
}

} // namespace

CaptureStderr::CaptureStderr()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tidewrangler-stderr-XXXXXX").string();
    file_ = mkstemp(pattern.data());
    if (file_ < 0)
        throw std::runtime_error("cannot create a file for the captured error stream");
    // Unlinked at once, the file is reachable only through open descriptors and vanishes when the
    // last of them closes.
    unlink(pattern.c_str());
    flushErrorStreams();
    saved_ = dup(STDERR_FILENO);
    if (saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) {
        if (saved_ >= 0)
            close(saved_);
        close(file_);
        throw std::runtime_error("cannot redirect the error stream");
    }
}

CaptureStderr::~CaptureStderr()
{
    restore();
    close(file_);
}

void CaptureStderr::restore()
{
    // A saved_ of -1 marks the restore as done, so the destructor's call after an explicit
    // restore() does nothing.
    if (saved_ < 0)
        return;
    flushErrorStreams();
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
}

std::string CaptureStderr::text() const
{
    flushErrorStreams();
    // pread: descriptor 2 shares this file's offset, so reading must not move it.
    std::string result;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(file_, buffer, sizeof(buffer), offset);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is end of file; any other error ends the read with what has been gathered so far.
        if (got <= 0)
            break;
        result.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
    return result;
}
