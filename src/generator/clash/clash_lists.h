// The proxies and proxy-groups lists of one Clash profile, written either
// into the document's tree or, the fast way, as text while the document is
// emitted: the text is the one the project's emitter writes for the tree,
// byte for byte, without the tree's cost (a node tree of a few hundred
// thousand nodes, filled and freed). One object serves one profile on the
// request's thread.
#pragma once

#include "generator/writer_options.h"
#include "nodes/proxy_group.h"
#include "parser/proxy.h"

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

class ClashLists
{
  public:
    // Keeps references to all four: they must outlive the object.
    ClashLists(std::vector<Proxy> &nodes, const std::vector<ProxyGroupSpec> &groups, bool clashR,
               const WriterOptions &options);

    // Sets the lists' keys in document as fillClashYaml describes (clash_writer.h)
    // and names the nodes. With asTrees, or for a document that holds a node
    // twice (an alias could reach the lists), the lists are written into
    // the tree; otherwise their values stay null until emit. Throws what
    // fillClashYaml throws.
    void place(YAML::Node &document, bool asTrees);

    // The document as emitYaml writes it with the lists in it, followed by
    // after. Lists held back are written as text in their places; when the
    // emitter leaves the document to the YAML library (see tryEmitYaml), the
    // lists are first written into the tree.
    std::string emit(YAML::Node &document, const std::string &after = "");

  private:
    void nameNodes();
    void chooseGroupMembers();
    void writeProxyTree();
    void writeGroupTree();
    const std::vector<Proxy> &writtenNodes() const;
    size_t textSizeBound() const;
    bool writeProxyText(std::string &out, bool flow, size_t indent) const;
    bool writeGroupText(std::string &out, bool flow, size_t indent) const;

    struct ChosenGroup
    {
        const ProxyGroupSpec *group;
        std::vector<std::string> members;
    };

    std::vector<Proxy> &nodes_;
    const std::vector<ProxyGroupSpec> &groups_;
    const bool clashR_;
    const WriterOptions &options_;
    // Where in nodes_ the written nodes are, and copies of them for group
    // member selection when some node was left out.
    std::vector<size_t> written_;
    std::vector<Proxy> writtenCopies_;
    // The groups as they are listed, a later one of an earlier one's name in
    // its place.
    std::vector<ChosenGroup> chosen_;
    // The lists' values in the document.
    YAML::Node proxies_;
    YAML::Node groupsValue_;
    bool hasGroups_ = false;
    bool trees_ = true;
};
