// The last step of node preprocessing: a stable order by the user's "compare"
// script or by Remark. Runs on the request's thread with the request's list.
#pragma once

#include "nodes/node_options.h"
#include "parser/proxy.h"

#include <functional>
#include <vector>

// Whether node a goes before node b.
using NodeOrderTest = std::function<bool(const Proxy &a, const Proxy &b)>;

// Reorders the nodes stably: a node moves ahead of an earlier one only when
// goesBefore says so. goesBefore need not be a consistent ordering; any
// answers give some permutation of the list, and every node stays exactly
// once. When goesBefore throws, the list is left as it was and the exception
// passes on.
void stableSortNodes(std::vector<Proxy> &nodes, const NodeOrderTest &goesBefore);

// Does nothing unless options.sort_flag is set. With an empty sort_script,
// or when no script may run, sorts by Remark (byte order, shorter prefix
// first). Otherwise evaluates the script once, looks up "compare" and sorts
// with it, nodes of Type Unknown first and never shown to the script; a
// script failure is reported to the error stream and the list is sorted by
// Remark instead.
void sortNodes(std::vector<Proxy> &nodes, const NodeOptions &options);
