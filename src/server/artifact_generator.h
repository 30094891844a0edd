// Generator mode: the conversion run once from the command line. The
// generator file "generate.ini" in the working directory holds one section
// per artifact (an output file); each is made by the profile endpoint's
// handler ("profile" item), by a plain download ("direct" exactly "true",
// "url"), or by the conversion handler with the section's items as query
// arguments. Runs on the main thread instead of the HTTP server.
#pragma once

#include <string>

// Generates the artifacts named in artifact_names (comma-separated, blanks
// around each trimmed; empty means every section in file order), one after
// the other, and logs each outcome. Each artifact is written to a file
// beside its output path and renamed over it, so a failed run never leaves
// a half-written file. An exception of an artifact is logged as its failure
// and the run goes on.
//
// Returns 0 when the run completed: a section without "path" is skipped,
// and a failed artifact of a longer list does not change the result.
// Returns -1 when "generate.ini" is missing or empty, when the list holds
// exactly one artifact and it fails, or when an artifact could not be
// written (the other artifacts are still generated); -2 when the file does
// not parse; -3, before anything is generated, when a name is not a
// section. Reads the current settings record; not for concurrent use with
// itself (artifacts may share output files).
int runArtifactGenerator();

// One readable line for a subscription-information text ("upload=U;
// download=D; total=T; expire=E"): "Stream Used: " + size of U + D +
// " Stream Total: " + size of T + " Expiry Time: " + local
// "%Y-%m-%d %H:%M" of E, each "N/A" when 0 or not a whole number; "Not
// Available" when all three are "N/A". Sizes are "%.2f %cB" in units of
// 1024 (" ", K, M, G, T, P).
std::string describeUserInfo(const std::string &userInfo);
