// The SSD subscription (target "ssd"): "ssd://" and the base64 of one JSON
// document naming the provider, the subscription's traffic and expiry when
// known, and the SS nodes as servers (SSR nodes that are plain SS too; every
// other kind is left out). Reads the local time zone of the process; safe
// for concurrent use otherwise.
#pragma once

#include "parser/proxy.h"

#include <string>
#include <vector>

// "ssd://" + standard base64 of the compact document: "airport" (group, or
// "SSD" when empty), "port" 1, "encryption" "aes-128-gcm", "password"
// "lumbrick"; with a non-empty userInfo ("upload=..; download=..; total=..;
// expire=..") "traffic_used" and "traffic_total" in units of 2^30 bytes
// (0.0 for a missing or unreadable amount, and for a sum that is not finite)
// and, when "expire" is non-empty, "expiry" as local time "%Y-%m-%d %H:%M"
// of that Unix time read in 64 bits (0 for non-numeric text); then
// "servers", one object per written node with "id" counting them from 0.
// Never fails.
std::string buildSSDSubscription(const std::vector<Proxy> &nodes, const std::string &group,
                                 const std::string &userInfo);

// The number the whole text holds (white space around it allowed); 0 when
// the text holds no plain decimal number, anything else as well, or a number
// beyond the range of a double.
double textToDouble(const std::string &text);
