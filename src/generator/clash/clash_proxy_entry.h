// One node as an entry of a Clash proxy list. Used by the Clash writer; pure
// functions and constant lists, safe for concurrent use.
#pragma once

#include "generator/writer_options.h"
#include "parser/proxy.h"

#include <string>
#include <vector>

// The SSR settings the Clash client still accepts; with
// filter_deprecated_nodes other SSR nodes are left out (the cipher list only
// for Clash, not ClashR). Exact, case-sensitive membership.
extern const std::vector<std::string> clashSsrProtocols;
extern const std::vector<std::string> clashSsrObfs;
extern const std::vector<std::string> clashSsrCiphers;

// False for a node the profile cannot carry: kind Unknown or out of range, a
// VMess transport other than tcp, ws, h2, http and grpc, and the nodes that
// filter_deprecated_nodes leaves out.
bool clashCanCarry(const Proxy &node, bool clashR, const WriterOptions &options);

// Writes into entry (a ClashTreeEntry or a ClashTextEntry, see clash_entry.h)
// a node that clashCanCarry accepts, under the given name: "name",
// "server", "port", "type", the keys of the node's kind and "udp" = true
// when the effective UDP flag is True. Text values that a reader would take
// for a number, flag or date (a digit-only password among them) carry the
// string tag. Reads the node and the options' udp_flag,
// skip_cert_verify_flag and clash_use_new_field_name.
template <typename Entry>
void writeClashProxyEntry(const Proxy &node, const std::string &name, bool clashR, const WriterOptions &options,
                          Entry &entry);
