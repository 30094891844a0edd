/*
 * Splits a borrowed text into lines and tells comment lines apart.
 */
#include "common/line_reader.h"

LineReader::LineReader(const std::string &text)
    : text_(text), separator_(text.find('\n') != std::string::npos ? '\n' : '\r')
{
}

bool LineReader::next(std::string &line)
{
    if (position_ >= text_.size())
        return false;
    size_t end = text_.find(separator_, position_);
    if (end == std::string::npos)
        end = text_.size();
    line.assign(text_, position_, end - position_);
    // This skips the separator. With no separator left, end is size(), so position passes the end
    // and the next call returns false.
    position_ = end + 1;
    return true;
}

bool isCommentLine(const std::string &line)
{
    return line.empty() || line[0] == '#' || line[0] == ';' || line.compare(0, 2, "//") == 0;
}
