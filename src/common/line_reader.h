// Reading a text line by line, as every reader of line-based documents does
// (INI documents, rule sets), and the comment-line test they share.
#pragma once

#include <cstddef>
#include <string>

// Walks the lines of a text split at LF, or at CR when the text holds no LF
// (old Mac line ends). Line breaks are not part of the lines; a break at
// the very end gives no empty last line. Borrows the text, which must stay
// unchanged while the reader is used.
class LineReader
{
  public:
    explicit LineReader(const std::string &text);

    // Stores the next line into line and returns true; false at the end,
    // line untouched.
    bool next(std::string &line);

  private:
    const std::string &text_;
    char separator_;
    size_t position_ = 0;
};

// True for an empty line and one that begins with "#", ";" or "//".
bool isCommentLine(const std::string &line);
