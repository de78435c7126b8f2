#pragma once
// The inheritance graph of an object file: an edge from each object to each
// parent its type list names. Parents that are not objects of the file are
// nodes too, marked as such. Edges that lie on a cycle of type lists are
// marked, so a drawing shows the cycle instead of following it.
#include <optional>
#include <string>
#include <vector>

#include "snapshot.h"

namespace objstore_tool {

struct InheritanceGraph {
  struct Node {
    std::string name;
    bool in_file = true;  // false: named as a parent, but no object of the file
  };
  struct Edge {
    std::size_t from = 0;  // the object (index into nodes)
    std::size_t to = 0;    // its parent
    bool cycle = false;    // the parent leads back to the object
  };
  std::vector<Node> nodes;  // objects in name order, then missing parents in name order
  std::vector<Edge> edges;  // by object, then in type-list order
};

// The whole file's graph, or with `focus` only that object with its
// ancestors and descendants (the focus must be an object of the file).
InheritanceGraph inheritance_graph(const FileSnapshot& snapshot, const std::optional<std::string>& focus);

// Graphviz DOT text of the graph, named `title`; parents at the top.
std::string graph_dot(const InheritanceGraph& graph, const std::string& title);

}  // namespace objstore_tool
