// C++ member functions defined out of line (void ui::Widget::draw() in a source file): the
// pass moves them under their class, re-qualifies them, merges them into the in-class
// declaration and remembers the file their body is written in. Runs once per C/C++
// repository graph, after assembly and before scope and call binding; given a pool, it reads
// the methods in chunks on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph::cpp_members {

struct OutOfLineRecord {
  std::optional<NodeId> cls;    // the class it is moved to
  std::vector<NodeId> modules;  // the modules listing it as a child
  std::string qname, name;      // new qualified and short name
  NodeId node = 0;              // id before the pass
  NodeId module = 0;            // owning module
  NodeId parent = 0;            // new parent
  NodeKind kind = NodeKind::METHOD;
};

struct CppMemberCounts {
  uint64_t bound = 0, by_name = 0, renamed = 0, namespace_fns = 0, ambiguous = 0, unbound = 0;
  // Definitions of one member in more than one file kept as nodes of their own under the
  // qname with their file after " @" (here and before assembly), and the definitions that
  // share a function's or method's node with another (overloads or branches of one file, a
  // body merged into its declaration): the node's positions beyond its first.
  uint64_t copies = 0, shared = 0;
  bool operator==(const CppMemberCounts&) const = default;
};

struct MemberPass {
  std::unordered_map<NodeId, NodeId> defining_modules;  // member -> file module of its body
  CppMemberCounts counts;
};

MemberPass cpp_graph_pass(RepoGraph& g, std::vector<CallSite>& calls, std::vector<UnresolvedRef>& unresolved,
                          RunIndexed run = nullptr);
std::vector<std::pair<NodeId, NodeId>> reidentify_pairs(const std::vector<OutOfLineRecord>& records, RepoId repo);
// Whether a sorts before b by qualified name, then by id.
bool qname_order(const CodeNav& nav, NodeId a, NodeId b);
// "[cpp-members] out-of-line members bound: ..." or none when nothing was resolved.
std::optional<std::string> report(const CppMemberCounts& c);
// "[cpp-members] members defined in more than one file: ..." or none when there are none.
std::optional<std::string> copies_report(const CppMemberCounts& c);

}  // namespace vesk::graph::cpp_members
