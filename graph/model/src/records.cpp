// Small operations over the plain records and the symbol table.
#include <algorithm>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/records.hpp"

namespace vesk::graph {

std::string_view confidence_name(Confidence c) {
  switch (c) {
    case Confidence::Strong: return "strong";
    case Confidence::Medium: return "medium";
    case Confidence::Weak: return "weak";
  }
  return "weak";
}

std::string_view direction_name(Direction d) {
  switch (d) {
    case Direction::Forward: return "Forward";
    case Direction::Backward: return "Backward";
    case Direction::Both: return "Both";
  }
  return "Both";
}

const Cell* find_cell(std::span<const Cell> cells, CellType kind) {
  for (const auto& c : cells)
    if (c.kind == kind) return &c;
  return nullptr;
}

const std::string& qualifier_name(const CallQualifier& q) {
  return std::visit([](const auto& v) -> const std::string& { return v.name; }, q);
}

void define(CodeNav& nav, NodeId id, std::string_view name, std::string_view qname,
            NodeKind kind, std::optional<NodeId> parent) {
  nav.names[id] = std::string(name);
  nav.qnames[id] = std::string(qname);
  nav.kinds[id] = kind;
  if (parent) {
    nav.parents[id] = *parent;
    nav.children[*parent].push_back(id);
  }
}

void add_member_type(CodeNav& nav, NodeId type_id, std::string_view member,
                     std::string_view type_text) {
  if (member.empty() || type_text.empty()) return;
  nav.member_types[type_id][std::string(member)] = std::string(type_text);
}

void add_local_type(CodeNav& nav, NodeId fn_id, std::string_view local,
                    std::string_view type_text) {
  if (local.empty()) return;
  auto& m = nav.local_types[fn_id];
  auto [it, inserted] = m.try_emplace(std::string(local), std::string(type_text));
  if (!inserted && it->second != type_text) it->second.clear();
}

void add_nav_fact(CodeNav& nav, NodeId id, NavFact fact) {
  auto& list = nav.facts[id];
  if (std::find(list.begin(), list.end(), fact) == list.end()) list.push_back(std::move(fact));
}

void set_go_text_a(CodeNav& nav, NodeId id, std::string_view text) {
  if (!text.empty()) nav.return_types[id] = std::string(text);
}
void set_go_text_b(CodeNav& nav, NodeId id, std::string_view text) {
  if (!text.empty()) nav.signatures[id] = std::string(text);
}

std::optional<NodeKind> kind_of(const CodeNav& nav, NodeId id) {
  auto it = nav.kinds.find(id);
  if (it == nav.kinds.end()) return std::nullopt;
  return it->second;
}
const std::string* name_of(const CodeNav& nav, NodeId id) {
  auto it = nav.names.find(id);
  return it == nav.names.end() ? nullptr : &it->second;
}
const std::string* qname_of(const CodeNav& nav, NodeId id) {
  auto it = nav.qnames.find(id);
  return it == nav.qnames.end() ? nullptr : &it->second;
}
std::optional<NodeId> parent_of(const CodeNav& nav, NodeId id) {
  auto it = nav.parents.find(id);
  if (it == nav.parents.end()) return std::nullopt;
  return it->second;
}

std::optional<NodeId> enclosing_module(const CodeNav& nav, NodeId id) {
  // A parent map with a cycle would loop forever; no chain is longer than the map.
  size_t steps = nav.parents.size() + 1;
  NodeId cur = id;
  while (steps-- > 0) {
    if (kind_of(nav, cur) == NodeKind::MODULE) return cur;
    auto p = parent_of(nav, cur);
    if (!p) return std::nullopt;
    cur = *p;
  }
  return std::nullopt;
}

void merge_from(CodeNav& nav, CodeNav&& other) {
  // Scalar maps: the fragment's value wins. Children lists are appended, not de-duplicated.
  // The five type/fact maps of a fragment are dropped with it; the target keeps its own.
  for (auto& [k, v] : other.names) nav.names[k] = std::move(v);
  for (auto& [k, v] : other.qnames) nav.qnames[k] = std::move(v);
  for (auto& [k, v] : other.kinds) nav.kinds[k] = v;
  for (auto& [k, v] : other.parents) nav.parents[k] = v;
  for (auto& [k, v] : other.children) {
    auto& dst = nav.children[k];
    dst.insert(dst.end(), v.begin(), v.end());
  }
}

size_t edge_count(const Graph& g) {
  size_t n = g.cross_edges.size();
  for (const auto& r : g.repos) n += r.edges.size();
  return n;
}
size_t node_count(const Graph& g) {
  size_t n = 0;
  for (const auto& r : g.repos) n += r.nodes.size();
  return n;
}

void EdgeCursor::settle() {
  while (repo_ < g_->repos.size() && idx_ >= g_->repos[repo_].edges.size()) {
    ++repo_;
    idx_ = 0;
  }
}

const Edge* EdgeCursor::next() {
  const auto& list = repo_ < g_->repos.size() ? g_->repos[repo_].edges : g_->cross_edges;
  if (idx_ >= list.size()) return nullptr;
  const Edge* e = &list[idx_++];
  settle();
  return e;
}

void EdgeCursor::advance(size_t n) {
  while (n > 0 && repo_ < g_->repos.size()) {
    size_t left = g_->repos[repo_].edges.size() - idx_;
    if (n < left) {
      idx_ += n;
      return;
    }
    n -= left;
    idx_ = g_->repos[repo_].edges.size();
    settle();
  }
  if (repo_ >= g_->repos.size()) idx_ = std::min(g_->cross_edges.size(), idx_ + n);
}

size_t EdgeCursor::remaining() const {
  size_t n = 0;
  if (repo_ < g_->repos.size()) {
    n += g_->repos[repo_].edges.size() - idx_;
    for (size_t r = repo_ + 1; r < g_->repos.size(); ++r) n += g_->repos[r].edges.size();
    return n + g_->cross_edges.size();
  }
  return g_->cross_edges.size() - idx_;
}

void sort_cross_edges(Graph& g) {
  if (g.cross_edges.size() < 2) return;
  std::stable_sort(g.cross_edges.begin(), g.cross_edges.end());
}

}  // namespace vesk::graph
