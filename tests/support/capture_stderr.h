// Captures what the process writes to file descriptor 2 (std::cerr, stderr,
// the log) while the object lives. Writes from every thread are captured;
// a sanitizer report raised meanwhile lands in the capture, not the terminal.
// Nested captures work when they end in reverse order; captures on several
// threads at once do not.
#pragma once

#include <string>

class CaptureStderr
{
  public:
    // Points descriptor 2 at a fresh unlinked temporary file; throws
    // std::runtime_error when that cannot be done.
    CaptureStderr();
    // Restores the previous descriptor 2 unless restore() already did.
    ~CaptureStderr();
    CaptureStderr(const CaptureStderr &) = delete;
    CaptureStderr &operator=(const CaptureStderr &) = delete;

    // Everything written since construction (stdio and iostreams flushed
    // first); may be called repeatedly, also after restore().
    std::string text() const;
    // Puts the previous descriptor 2 back; later writes are not captured.
    void restore();

  private:
    int file_ = -1;
    int saved_ = -1;
};
