// Runs a program (the service's executable) as a child process for tests of
// start-up and shutdown: with arguments and extra environment variables, its
// standard error stream kept in a file the test can read, its standard
// output discarded. The destructor kills a child that is still running.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

class ServiceProcess
{
  public:
    // Starts program with arguments (argv[1] on) and the test's environment
    // plus environment (a value replaces an inherited one). Throws
    // std::runtime_error when the child cannot be started.
    ServiceProcess(const std::string &program, const std::vector<std::string> &arguments,
                   const std::map<std::string, std::string> &environment = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // What the child wrote to its standard error stream so far.
    std::string errorOutput() const;
    // Waits until errorOutput() contains text; false after timeoutMillis or
    // when the child ended first.
    bool waitForOutput(const std::string &text, int timeoutMillis);

    void sendSignal(int signal);
    // The exit status (0-255) once the child exited within timeoutMillis;
    // -1 when it is still running, 128 + the signal when a signal ended it.
    int waitForExit(int timeoutMillis);

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string errorFile_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();
