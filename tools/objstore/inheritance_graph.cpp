/*
 * Turns the type lists of a snapshot into a numbered graph and renders that graph as DOT text.
 * Nodes are handled by their index in the node list, so edges, adjacency lists and component
 * numbers are all keyed by the same positions. The build needs every node numbered before the
 * first edge is added. Cycles are marked on the whole graph before a focus cuts it down, which
 * lets a kept edge carry its mark over unchanged. Both graph walks keep explicit stacks, so a long
 * or cyclic chain of parents cannot exhaust the call stack.
 */
#include "inheritance_graph.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "output.h"

namespace objstore_tool {

namespace {

// Strongly connected components (Tarjan's algorithm without recursion): an
// edge lies on a cycle when both ends are in one component.
std::vector<std::size_t> components(std::size_t count, const std::vector<std::vector<std::size_t>>& out) {
  // Marks a node that has no visit number yet; in the result every entry has been replaced, since
  // each node is taken as a root if no earlier walk reached it.
  constexpr std::size_t kUnseen = static_cast<std::size_t>(-1);
  std::vector<std::size_t> index(count, kUnseen), low(count, 0), component(count, kUnseen);
  std::vector<bool> on_stack(count, false);
  // Visited nodes whose component is still open, in visit order; `on_stack` mirrors it for a
  // constant-time test.
  std::vector<std::size_t> stack;
  std::size_t next_index = 0, next_component = 0;
  // Stands in for one recursive call: the node and the next of its outgoing edges to try.
  struct Frame {
    std::size_t node;
    std::size_t edge;
  };
  for (std::size_t root = 0; root < count; ++root) {
    if (index[root] != kUnseen) continue;
    std::vector<Frame> frames{{root, 0}};
    index[root] = low[root] = next_index++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const std::size_t v = frame.node;
      if (frame.edge < out[v].size()) {
        // The edge position advances before the descent, so the walk resumes at the following edge
        // when this frame is on top again. The push below may move the frames, which is why
        // `frame` is not used after it.
        const std::size_t w = out[v][frame.edge++];
        if (index[w] == kUnseen) {
          index[w] = low[w] = next_index++;
          stack.push_back(w);
          on_stack[w] = true;
          frames.push_back({w, 0});
        } else if (on_stack[w]) {
          // A target off the stack belongs to a finished component and must not lower the value.
          // With A->B, B->A and C->A, B takes A's number 0 and joins A; C finds A finished and
          // stays alone, so C->A is no cycle edge.
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      // No node below `v` reached an earlier open node, so everything above `v` on the stack, and
      // `v` itself, forms one component.
      if (low[v] == index[v]) {
        std::size_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          component[w] = next_component;
        } while (w != v);
        ++next_component;
      }
      frames.pop_back();
      // Does what a return from recursion would do: the node that led here can reach whatever `v`
      // reached. The value is harmless when `v` just closed its component, as it is then larger
      // than the parent's own number.
      if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
    }
  }
  return component;
}

// Every node reachable from `start` along `links`, `start` included.
std::set<std::size_t> reachable(std::size_t start, const std::vector<std::vector<std::size_t>>& links) {
  std::set<std::size_t> seen{start};
  std::vector<std::size_t> pending{start};
  while (!pending.empty()) {
    std::size_t node = pending.back();
    pending.pop_back();
    for (std::size_t next : links[node]) {
      // Nodes are marked when queued, not when taken, so each is queued once and a cycle ends the
      // walk.
      if (seen.insert(next).second) pending.push_back(next);
    }
  }
  return seen;
}

// Builds a DOT string literal. Quotes and backslashes get a backslash, a newline becomes the two
// characters \n, which Graphviz shows as a line break, and other control bytes show as readable
// hex. Bytes from 0x80 up pass through, so UTF-8 names survive.
std::string dot_quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      // Two backslashes, x, two hex digits and the closing zero take 6 of the 8 bytes; the doubled
      // backslash makes Graphviz draw a single one.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

// Numbers the objects, then the parents that are no objects, then adds edges and marks cycles. An
// object naming itself as parent also gets a cycle edge, since both ends share a component. A
// focus unknown to the graph makes the lookup throw.
InheritanceGraph inheritance_graph(const FileSnapshot& snapshot, const std::optional<std::string>& focus) {
  // The whole file first; a focus then keeps part of it.
  InheritanceGraph whole;
  std::map<std::string, std::size_t> number;
  for (const auto& [name, object] : snapshot.objects) {
    number.emplace(name, whole.nodes.size());
    whole.nodes.push_back({name, true});
  }
  // Collected in a set first, so that a parent missing for several objects becomes one node and
  // the order does not depend on who names it.
  std::set<std::string> missing;
  for (const auto& [name, object] : snapshot.objects) {
    for (const auto& parent : parent_names(object.type)) {
      if (number.count(parent) == 0) missing.insert(parent);
    }
  }
  for (const auto& name : missing) {
    number.emplace(name, whole.nodes.size());
    whole.nodes.push_back({name, false});
  }
  std::vector<std::vector<std::size_t>> parents(whole.nodes.size()), children(whole.nodes.size());
  for (const auto& [name, object] : snapshot.objects) {
    const std::size_t from = number.at(name);
    std::set<std::size_t> listed;
    for (const auto& parent : parent_names(object.type)) {
      const std::size_t to = number.at(parent);
      if (!listed.insert(to).second) continue;  // a parent named twice is one edge
      whole.edges.push_back({from, to, false});
      parents[from].push_back(to);
      children[to].push_back(from);
    }
  }
  const std::vector<std::size_t> component = components(whole.nodes.size(), parents);
  for (auto& edge : whole.edges) edge.cycle = component[edge.from] == component[edge.to];
  if (!focus) return whole;

  const std::size_t start = number.at(*focus);
  std::set<std::size_t> kept = reachable(start, parents);
  // Up and down are walked separately from the focus, so siblings stay out: with B and C both
  // under A, a focus on B keeps A and B but not C.
  for (std::size_t node : reachable(start, children)) kept.insert(node);
  InheritanceGraph part;
  // Maps old positions to new ones. Keeping nodes 0, 2 and 5 gives them 0, 1 and 2, and ascending
  // order preserves the original sequence.
  std::map<std::size_t, std::size_t> renumbered;
  for (std::size_t node = 0; node < whole.nodes.size(); ++node) {
    if (kept.count(node) == 0) continue;
    renumbered.emplace(node, part.nodes.size());
    part.nodes.push_back(whole.nodes[node]);
  }
  for (const auto& edge : whole.edges) {
    // Any edge between two kept nodes stays, even one that bypasses the focus, such as from a
    // descendant straight to an ancestor.
    if (kept.count(edge.from) != 0 && kept.count(edge.to) != 0)
      part.edges.push_back({renumbered.at(edge.from), renumbered.at(edge.to), edge.cycle});
  }
  return part;
}

// Writes nodes before edges and uses the quoted name as the DOT identifier, so names must be
// distinct for nodes to stay apart. Edges run from object to parent, and rankdir=BT therefore
// draws the parents above.
std::string graph_dot(const InheritanceGraph& graph, const std::string& title) {
  std::string dot = "digraph " + dot_quoted(title) + " {\n";
  dot += "  rankdir=BT;\n  node [shape=box];\n";
  for (const auto& node : graph.nodes) {
    dot += "  " + dot_quoted(node.name);
    if (!node.in_file) dot += " [style=dashed, label=" + dot_quoted(node.name + "\n(not in the file)") + "]";
    dot += ";\n";
  }
  for (const auto& edge : graph.edges) {
    dot += "  " + dot_quoted(graph.nodes[edge.from].name) + " -> " + dot_quoted(graph.nodes[edge.to].name);
    if (edge.cycle) dot += " [color=red, label=\"cycle\"]";
    dot += ";\n";
  }
  return dot + "}\n";
}

}  // namespace objstore_tool
