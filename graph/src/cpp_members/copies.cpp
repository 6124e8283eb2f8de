// C++ members that two files define under one qname, kept apart as nodes of their own.
#include <unordered_map>

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/cpp_members.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::graph::cpp_members {

std::string copy_qname(std::string_view qname, std::string_view file) {
  std::string out(qname);
  out.append(" @").append(file);
  return out;
}

namespace {

// Whether a method node of a file stands in a class of that file (defined in its body, or out
// of line after it), rather than in the file or a namespace waiting for the out-of-line pass.
bool in_class(const CodeNav& nav, NodeId id) {
  auto p = nav.parents.find(id);
  if (p == nav.parents.end()) return false;
  auto k = nav.kinds.find(p->second);
  return k != nav.kinds.end() && (k->second == NodeKind::CLASS || k->second == NodeKind::STRUCT);
}

}  // namespace

uint64_t separate_copies(std::vector<FileParse>& files, RepoId repo) {
  // Method id -> the file that defined it first and whether there it stands in a class. A
  // definition in a class and one out of line are a declaration and its body, which the
  // out-of-line pass merges; two of one sort are two definitions.
  std::unordered_map<NodeId, std::pair<size_t, bool>> first_file;
  uint64_t renamed = 0;
  for (size_t fi = 0; fi < files.size(); ++fi) {
    FileParse& f = files[fi];
    std::unordered_map<NodeId, NodeId> moved;
    std::unordered_map<NodeId, std::string> moved_qname;
    for (const Node& n : f.nodes) {
      auto k = f.nav.kinds.find(n.id);
      if (k == f.nav.kinds.end() || k->second != NodeKind::METHOD) continue;
      const bool in_body = in_class(f.nav, n.id);
      auto [at, fresh] = first_file.try_emplace(n.id, fi, in_body);
      if (fresh || at->second.first == fi || at->second.second != in_body) continue;
      auto q = f.nav.qnames.find(n.id);
      auto pos = position_span(n.cells);
      if (q == f.nav.qnames.end() || !pos) continue;
      std::string qname = copy_qname(q->second, pos->file);
      moved.emplace(n.id, node_id(repo, NodeKind::METHOD, qname));
      moved_qname.emplace(n.id, std::move(qname));
    }
    renamed += moved.size();
    rekey_file(f, moved, moved_qname);
  }
  return renamed;
}

}  // namespace vesk::graph::cpp_members
