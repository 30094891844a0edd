/*
 * Starts the child with fork and execve. Its standard output goes to /dev/null and its standard
 * error to a mkstemp file, which errorOutput rereads whole on each call. The exit status is cached
 * in status_ once waitpid reaps the child, so the wait calls may repeat. The destructor kills and
 * reaps a child still running, then removes the file.
 */
#include "support/service_process.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ServiceProcess::ServiceProcess(const std::string &program, const std::vector<std::string> &arguments,
                               const std::map<std::string, std::string> &environment)
{
    char pattern[] = "/tmp/tidewrangler-service-stderr-XXXXXX";
    // mkstemp replaces the XXXXXX in place and opens the file, so pattern then holds its path.
    const int errorFd = mkstemp(pattern);
    if (errorFd < 0)
        throw std::runtime_error("cannot create the file for the child's error stream");
    errorFile_ = pattern;

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // argv points into the buffers of words, which must stay alive and unchanged until execve.
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Built before the fork: between fork and exec the child may only make
    // calls that are safe while other threads of the parent held locks.
    std::vector<std::string> variables;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // An inherited entry is dropped when its name, the text before the first '=', is a key of
        // environment; for example PATH=/bin goes when environment has PATH, and the given value
        // is appended instead.
        if (environment.count(variable.substr(0, variable.find('='))) == 0)
            variables.push_back(variable);
    }
    for (const auto &variable : environment)
        variables.push_back(variable.first + "=" + variable.second);
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) {
        close(errorFd);
        throw std::runtime_error("cannot fork");
    }
    if (pid_ == 0) {
        const int nullFd = open("/dev/null", O_WRONLY);
        dup2(nullFd, STDOUT_FILENO);
        dup2(errorFd, STDERR_FILENO);
        execve(program.c_str(), argv.data(), envp.data());
        // _exit skips the atexit handlers and stream buffers copied from the parent; status 127
        // reports a failed exec.
        _exit(127);
    }
    close(errorFd);
}

ServiceProcess::~ServiceProcess()
{
    // A zero timeout checks once without waiting; only a child still running is killed, then
    // reaped with a blocking waitpid.
    if (waitForExit(0) < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    unlink(errorFile_.c_str());
}

std::string ServiceProcess::errorOutput() const
{
    std::ifstream in(errorFile_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ServiceProcess::waitForOutput(const std::string &text, int timeoutMillis)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    for (;;) {
        // Whether the child had ended is asked first: it may write the text
        // just before it ends.
        const bool ended = waitForExit(0) >= 0;
        if (errorOutput().find(text) != std::string::npos)
            return true;
        if (ended || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ServiceProcess::sendSignal(int signal)
{
    kill(pid_, signal);
}

int ServiceProcess::waitForExit(int timeoutMillis)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (status_ < 0) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status_;
}

int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    // Binding with sin_port zero lets the kernel choose a port, which getsockname reads back; any
    // failure leaves 0.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}
