#include "common/file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor when the scope ends; close() reports nothing useful
// for a descriptor that was only read.
struct ReadDescriptor
{
    int fd;
    ~ReadDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Reads up to size bytes; fewer only at the end of the file or on an error.
size_t readUpTo(int fd, char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Opening with O_NONBLOCK keeps a named pipe from stalling the caller; reads
// of regular files ignore the flag.
int openRegularForReading(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool isPathInScope(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return false;
    return path.find("..") == std::string::npos;
}

std::string fileGet(const std::string &path, bool scopeLimit)
{
    if (scopeLimit && !isPathInScope(path))
        return "";
    ReadDescriptor file{openRegularForReading(path)};
    if (file.fd < 0)
        return "";
    // The length comes from seeking, so files whose size reads as 0 (the
    // process status files) give the empty text.
    const off_t length = lseek(file.fd, 0, SEEK_END);
    if (length <= 0 || lseek(file.fd, 0, SEEK_SET) != 0)
        return "";
    std::string content(static_cast<size_t>(length), '\0');
    content.resize(readUpTo(file.fd, content.data(), content.size()));
    return content;
}

bool isRegularFile(const std::string &path, bool scopeLimit)
{
    if (scopeLimit && !isPathInScope(path))
        return false;
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

int fileWrite(const std::string &path, const std::string &content, bool overwrite)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_APPEND);
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0)
        return -1;
    const bool written = writeAll(fd, content.data(), content.size());
    // A full disk may show only when the data is closed.
    const bool closed = close(fd) == 0;
    return written && closed ? 0 : -1;
}

int fileReplace(const std::string &path, const std::string &content)
{
    // A name of its own per call, so that concurrent writers never share one.
    static std::atomic<unsigned> sequence{0};
    const std::string aside = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(sequence++);
    const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    const bool written = writeAll(fd, content.data(), content.size());
    const bool closed = close(fd) == 0;
    if (written && closed && rename(aside.c_str(), path.c_str()) == 0)
        return 0;
    unlink(aside.c_str());
    return -1;
}

bool copyFile(const std::string &source, const std::string &destination)
{
    ReadDescriptor in{openRegularForReading(source)};
    if (in.fd < 0)
        return false;
    const int out = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
        return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = read(in.fd, buffer, sizeof(buffer));
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || !writeAll(out, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    const bool closed = close(out) == 0;
    return ok && closed;
}
