/*
 * Small string helpers the readers share for cutting texts and naming nodes that carry no remark
 * or group.
 */
#include "parser/link_text.h"

std::string dropPrefix(const std::string &text, size_t length)
{
    // The size check keeps substr from throwing std::out_of_range on a text shorter than the
    // scheme.
    return text.size() > length ? text.substr(length) : std::string();
}

std::string cutAfter(std::string &text, const std::string &separator, bool fromBack)
{
    size_t position = fromBack ? text.rfind(separator) : text.find(separator);
    if (position == std::string::npos)
        return std::string();
    // The rest is copied before the erase shortens text: "a@b@c" cut at "@" returns "b@c" and
    // leaves "a"; from the back it returns "c" and leaves "a@b".
    std::string rest = text.substr(position + separator.size());
    text.erase(position);
    return rest;
}

std::string defaultRemark(const std::string &server, const std::string &port)
{
    return server + ":" + port;
}

std::string remarkOrDefault(const std::string &remark, const std::string &server, const std::string &port)
{
    return remark.empty() ? defaultRemark(server, port) : remark;
}

std::string groupOrDefault(const std::string &group, const std::string &defaultGroup)
{
    return group.empty() ? defaultGroup : group;
}
