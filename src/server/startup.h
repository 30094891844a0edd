// The steps of start-up that main runs in order (main.cpp): finding the
// program's and the preference file's directories, the command line, the
// environment overrides, the signal handlers and the route table. Start-up
// runs on the main thread before any other thread exists.
#pragma once

#include "config/settings.h"
#include "server/web_server.h"

#include <string>

// Resolves path to its canonical absolute form and, when that succeeds (and
// the result is at most 1023 bytes with a file name of at most 255), makes
// its directory the working directory and replaces path with the bare file
// name. Otherwise (no such file, for one) nothing changes.
void changeToFileDirectory(std::string &path);

// The preference file to use in the working directory: the first existing of
// "pref.toml", "pref.yml", "pref.ini"; else the first existing of
// "pref.example.toml", "pref.example.yml", "pref.example.ini" is copied to
// its plain name (the copy is not checked) and that name returned; else
// "pref.ini".
std::string choosePreferenceFile();

// Applies the command line to settings: "-cfw" (reload preferences and rule
// sets on every request), "-f"/"--file" path, "-g"/"--gen", "--artifact"
// names, "-l"/"--log" path (the error stream is appended to that file from
// here on; "Error redirecting output to file." on the error stream when it
// cannot be opened). Words are read from argv[1] on; other words are
// skipped; an option missing its value is ignored; a later option wins.
void parseCommandLine(int argc, char *argv[], PreferenceSettings &settings);

// API_MODE ("true"/"1" on, "false"/"0" off in any letter case, another
// number above 1 on, anything else no change), then MANAGED_PREFIX and
// API_TOKEN when not empty.
void applyEnvironmentOverrides(PreferenceSettings &settings);

// The port to listen on: the PORT variable read with toInt when it is set
// and not empty, else configured.
int32_t portFromEnvironment(int32_t configured);

// Ignores SIGPIPE and SIGABRT and sends SIGHUP, SIGQUIT, SIGTERM and SIGINT
// to onTerminationSignal.
void installSignalHandlers();

// Records the signal and asks apiServer to stop; the looper logs it.
void onTerminationSignal(int signal);

// Prints the terminal-title escape sequence through the shell, to standard
// output; the outcome is not checked.
void setTerminalTitle(const std::string &title);

// Registers the service's routes on server in the order of the route table;
// "/get" and "/getlocal" only when apiMode is off.
void registerServiceRoutes(WebServer &server, bool apiMode);
