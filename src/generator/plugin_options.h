// Reading the option text of an SS plugin ("a=b;c;d=e"), shared by the
// writers that turn plugin options into options of their own lines.
#pragma once

#include <string>

// Whether one of the options, separated by ";" (or "&", the form in which the
// writers read them as a query text), is exactly "tls": that alone switches
// the v2ray-plugin's TLS on, so a host such as "tls.example" does not.
bool pluginOptionsEnableTls(const std::string &options);
