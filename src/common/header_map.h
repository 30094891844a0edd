// Header names compare without regard to ASCII case, as HTTP wants; the
// spelling stored first is kept, and iteration is in case-folded order.
#pragma once

#include <algorithm>
#include <map>
#include <string>

struct CaseInsensitiveLess
{
    static unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
    bool operator()(const std::string &a, const std::string &b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y));
        });
    }
};

using HeaderMap = std::map<std::string, std::string, CaseInsensitiveLess>;
