#include "nodes/node_sort.h"

#include "nodes/script_use.h"
#include "script/script_host.h"
#include "script/script_nodes.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

namespace {

// Stable bottom-up merge sort of positions into the list. Each merge step
// takes one position from one of two runs and never reads outside them, so
// whatever the test answers the result is a permutation.
std::vector<size_t> sortedPositions(const std::vector<Proxy> &nodes, const NodeOrderTest &goesBefore)
{
    const size_t count = nodes.size();
    std::vector<size_t> order(count), buffer(count);
    for (size_t index = 0; index < count; ++index)
        order[index] = index;
    for (size_t width = 1; width < count; width *= 2) {
        for (size_t low = 0; low < count; low += 2 * width) {
            const size_t middle = std::min(low + width, count);
            const size_t high = std::min(low + 2 * width, count);
            size_t left = low, right = middle, out = low;
            while (left < middle && right < high) {
                // Ties keep the left (earlier) node first.
                if (goesBefore(nodes[order[right]], nodes[order[left]]))
                    buffer[out++] = order[right++];
                else
                    buffer[out++] = order[left++];
            }
            while (left < middle)
                buffer[out++] = order[left++];
            while (right < high)
                buffer[out++] = order[right++];
        }
        order.swap(buffer);
    }
    return order;
}

// Moves the nodes into the order of their positions.
void placeInOrder(std::vector<Proxy> &nodes, const std::vector<size_t> &order)
{
    std::vector<Proxy> sorted;
    sorted.reserve(nodes.size());
    for (size_t position : order)
        sorted.push_back(std::move(nodes[position]));
    nodes.swap(sorted);
}

} // namespace

void stableSortNodes(std::vector<Proxy> &nodes, const NodeOrderTest &goesBefore)
{
    placeInOrder(nodes, sortedPositions(nodes, goesBefore));
}

namespace {

// The order by Remark is consistent, so every stable sort gives the same
// result; the library's, over views of the Remarks kept side by side with
// their positions, compares without reaching into the nodes.
void sortByRemark(std::vector<Proxy> &nodes)
{
    std::vector<std::pair<std::string_view, size_t>> keys;
    keys.reserve(nodes.size());
    for (size_t index = 0; index < nodes.size(); ++index)
        keys.emplace_back(nodes[index].Remark, index);
    // string_view compares its bytes as unsigned char, as std::string does.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<size_t> order;
    order.reserve(keys.size());
    for (const auto &key : keys)
        order.push_back(key.second);
    placeInOrder(nodes, order);
}

// Sorts with the script's "compare"; false when the script failed, which
// leaves the list as it was.
bool sortWithScript(std::vector<Proxy> &nodes, const std::string &script, ScriptContext &context)
{
    try {
        const auto compare = loadScriptFunction<ScriptNodeComparer>(context, script, "compare");
        stableSortNodes(nodes, [&](const Proxy &a, const Proxy &b) {
            if (a.Type == ProxyKind::Unknown)
                return true;
            if (b.Type == ProxyKind::Unknown)
                return false;
            return compare(a, b) != 0;
        });
        return true;
    } catch (const ScriptException &) {
        reportScriptError(context);
        return false;
    }
}

} // namespace

void sortNodes(std::vector<Proxy> &nodes, const NodeOptions &options)
{
    if (!options.sort_flag)
        return;
    if (!options.sort_script.empty() && mayRunScriptStep(options.scripts.may_run_scripts, "Sort script")) {
        const std::string script = loadScriptText(options.sort_script, false);
        ScriptUse use(options.scripts);
        if (use.context() && sortWithScript(nodes, script, *use.context()))
            return;
    }
    sortByRemark(nodes);
}
