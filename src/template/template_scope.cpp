/*
 * Decides containment by comparing already canonical paths as plain text, with a slash required
 * after the directory.
 */
#include "template/template_scope.h"

bool isInsideDirectory(const std::string &path, const std::string &directory)
{
    if (path.empty() || directory.empty())
        return false;
    if (path == directory)
        return true;
    // A directory that already ends in "/" is used as it is; "/srv/t" becomes "/srv/t/", so
    // "/srv/t2/a" is outside.
    const std::string prefix = directory.back() == '/' ? directory : directory + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}
