/*
 * Reads writer output back: Clash YAML through Python's yaml.safe_load, and a share-link body
 * through the program's own parseConfigText.
 */
#include "support/profile_read_back.h"

#include "parser/link_dispatch.h"
#include "support/python_run.h"

// Prints the proxy names joined by commas, taken from "proxies", or from "Proxy" when "proxies" is
// absent.
std::string clashProxyNames(const std::string &yaml)
{
    return pythonOutput("import sys, yaml\n"
                        "doc = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                        "proxies = doc['proxies'] if 'proxies' in doc else doc['Proxy']\n"
                        "print(','.join(p['name'] for p in proxies), end='')\n",
                        yaml);
}

// Remarks come in the order parseConfigText appends the nodes.
std::vector<std::string> shareLinkRemarks(const std::string &body)
{
    std::vector<Proxy> nodes;
    parseConfigText(body, nodes);
    std::vector<std::string> remarks;
    for (const Proxy &node : nodes)
        remarks.push_back(node.Remark);
    return remarks;
}
