// Out-of-line member definitions resolved to their classes or namespaces.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/merge_nodes.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/build/copies.hpp"
#include "vesk/graph/cpp_members.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/cpp_scope.hpp"
#include "vesk/graph/model.hpp"

namespace vesk::graph::cpp_members {
namespace {

struct ClassRecord {
  std::string qname, dir, stem;
  NodeId cls = 0;
};

std::string dir_of(const std::string* qname) {
  if (!qname) return {};
  size_t cut = qname->rfind("::");
  return cut == std::string::npos ? std::string() : qname->substr(0, cut);
}

// A module's file name without its extension ("catch_approx" for src::catch_approx.cpp).
std::string stem_of(const std::string* qname) {
  if (!qname) return {};
  size_t cut = qname->rfind("::");
  std::string_view name = cut == std::string::npos ? std::string_view(*qname) : std::string_view(*qname).substr(cut + 2);
  return std::string(name.substr(0, name.rfind('.')));
}

using ClassEntry = std::pair<const std::string, std::vector<ClassRecord>>;

std::string_view last_scope_segment(std::string_view path) {
  size_t cut = path.rfind("::");
  return cut == std::string_view::npos ? path : path.substr(cut + 2);
}

struct Tables {
  std::map<std::string, std::vector<ClassRecord>, std::less<>> classes;
  std::set<std::string, std::less<>> namespaces;
  // The entries of `classes` by the last segment of their key, in key order: the lookup by
  // name reads the few keys ending in that name instead of every class.
  std::unordered_map<std::string_view, std::vector<const ClassEntry*>> by_last;
};

Tables build_tables(const RepoGraph& g) {
  Tables t;
  const CodeNav& nav = g.nav;
  for (const Node& n : g.nodes) {
    auto k = kind_of(nav, n.id);
    if (k == NodeKind::PACKAGE) t.namespaces.insert(cpp_scope::namespace_path(nav, n.id));
    if (k != NodeKind::CLASS && k != NodeKind::STRUCT) continue;
    const std::string* q = qname_of(nav, n.id);
    auto m = enclosing_module(nav, n.id);
    const std::string* mq = m ? qname_of(nav, *m) : nullptr;
    if (!q || !mq) continue;
    // Declared in its own file's scope: not reachable from another file by qualifier.
    if (q->size() > mq->size() + 2 && q->starts_with(*mq) && q->compare(mq->size(), 2, "::") == 0) continue;
    t.classes[cpp_scope::namespace_path(nav, n.id)].push_back({*q, dir_of(mq), stem_of(mq), n.id});
  }
  for (const ClassEntry& e : t.classes) t.by_last[last_scope_segment(e.first)].push_back(&e);
  return t;
}

enum class Found : uint8_t { Class, ByName, Namespace, Ambiguous, Unbound };

// The record that kept the qname when every other record is a copy of it (its qname after
// " @" and a file), or none.
const ClassRecord* copies_of_one(const std::vector<ClassRecord>& records) {
  const ClassRecord* plain = nullptr;
  for (const ClassRecord& r : records)
    if (r.qname.find(" @") == std::string::npos) {
      if (plain) return nullptr;
      plain = &r;
    }
  if (!plain) return nullptr;
  for (const ClassRecord& r : records)
    if (&r != plain && !(r.qname.starts_with(plain->qname) && r.qname.compare(plain->qname.size(), 2, " @") == 0))
      return nullptr;
  return plain;
}

// The record of one path a body written outside its class joins (`dir` and `stem`: its
// file's folder and name), or none where the records are distinct classes beside it alike.
const ClassRecord* record_for_body(const std::vector<ClassRecord>& records, std::string_view dir,
                                   std::string_view stem) {
  if (records.size() == 1) return &records.front();
  const ClassRecord* pick = nullptr;
  size_t hits = 0;
  for (const ClassRecord& r : records)
    if (r.dir == dir) pick = &r, ++hits;
  if (hits == 1) return pick;
  // Copies of one class (a header held in two trees): a body beside none of them joins the
  // copy whose folder shares the most leading folders with its own (a library's sources
  // beside its headers, away from its amalgamation); where several share as many, or the
  // one that kept the qname stands beside it, that one, as when the copies were one node.
  const ClassRecord* plain = copies_of_one(records);
  if (!plain) return nullptr;
  if (hits == 0) {
    const ClassRecord* near = nullptr;
    size_t best = 0, tied = 0;
    for (const ClassRecord& r : records) {
      const size_t shared = cpp_scope::shared_scope_segments(r.dir, dir);
      if (shared > best) best = shared, near = &r, tied = 1;
      else if (shared == best) ++tied;
    }
    return best > 0 && tied == 1 ? near : plain;
  }
  if (plain->dir == dir) return plain;
  // Of several copies beside the body (specialisations of one template, a header each), the
  // one its own header holds, else the first by qname.
  const ClassRecord* own = nullptr;
  for (const ClassRecord& r : records)
    if (r.dir == dir && (!own || (r.stem == stem) > (own->stem == stem) ||
                         ((r.stem == stem) == (own->stem == stem) && r.qname < own->qname)))
      own = &r;
  return own;
}

std::pair<Found, const ClassRecord*> resolve(const Tables& t, std::string_view ns, std::string_view dir,
                                             std::string_view stem, std::string_view q) {
  for (const std::string& scope : cpp_scope::scope_chain(ns)) {
    std::string key = cpp_scope::join_scope(scope, q);
    if (auto it = t.classes.find(key); it != t.classes.end()) {
      const ClassRecord* r = record_for_body(it->second, dir, stem);
      return r ? std::pair{Found::Class, r} : std::pair{Found::Ambiguous, nullptr};
    }
    if (t.namespaces.contains(key)) return {Found::Namespace, nullptr};
  }
  std::string tail = "::" + std::string(q);
  const ClassEntry* entry = nullptr;
  if (auto named = t.by_last.find(last_scope_segment(q)); named != t.by_last.end())
    for (const ClassEntry* e : named->second)
      if (e->first.ends_with(tail)) {
        if (entry) return {Found::Unbound, nullptr};
        entry = e;
      }
  if (!entry) return {Found::Unbound, nullptr};
  // Several records of the path found by its name alone: copies of one class, as above.
  const ClassRecord* r = entry->second.size() == 1 || copies_of_one(entry->second)
                             ? record_for_body(entry->second, dir, stem)
                             : nullptr;
  return r ? std::pair{Found::ByName, r} : std::pair{Found::Unbound, nullptr};
}

using ParentLists = std::unordered_map<NodeId, std::vector<NodeId>>;

// Child -> its parents of the wanted kinds, sorted by qualified name, then id.
ParentLists parents_of_methods(const CodeNav& nav, NodeKind a, NodeKind b) {
  ParentLists out;
  for (const auto& [parent, kids] : nav.children) {
    auto pk = kind_of(nav, parent);
    if (pk != a && pk != b) continue;
    for (NodeId kid : kids) {
      if (kind_of(nav, kid) != NodeKind::METHOD) continue;
      auto& list = out[kid];
      if (std::find(list.begin(), list.end(), parent) == list.end()) list.push_back(parent);
    }
  }
  for (auto& [kid, list] : out)
    std::sort(list.begin(), list.end(), [&](NodeId x, NodeId y) { return qname_order(nav, x, y); });
  return out;
}

}  // namespace

bool qname_order(const CodeNav& nav, NodeId a, NodeId b) {
  static const std::string kEmpty;
  const std::string* qa = qname_of(nav, a);
  const std::string* qb = qname_of(nav, b);
  const std::string& ta = qa ? *qa : kEmpty;
  const std::string& tb = qb ? *qb : kEmpty;
  if (ta != tb) return ta < tb;
  return a < b;
}

std::vector<std::pair<NodeId, NodeId>> reidentify_pairs(const std::vector<OutOfLineRecord>& records, RepoId repo) {
  std::vector<std::pair<NodeId, NodeId>> out;
  for (const OutOfLineRecord& r : records) {
    NodeId id = node_id(kCodeDomain, repo, r.kind, r.qname);
    if (id != r.node) out.emplace_back(r.node, id);
  }
  return out;
}

namespace {

// One method's outcome: its record, or what resolving its qualifier through the class
// tables needs (`pending`), or nothing.
struct MethodItem {
  bool pending = false;
  OutOfLineRecord record;
  std::string qual;  // pending: the qualifier written before the member name
};

void add_counts(CppMemberCounts& into, const CppMemberCounts& c) {
  into.bound += c.bound, into.by_name += c.by_name, into.renamed += c.renamed;
  into.namespace_fns += c.namespace_fns, into.ambiguous += c.ambiguous, into.unbound += c.unbound;
}

bool is_copy(const CodeNav& nav, NodeId id) {
  const std::string* q = qname_of(nav, id);
  return q && q->find(" @") != std::string::npos;
}

// A class lists its members' copies (those kept apart here or before assembly) first, so a
// call by the member's name finds the definition that kept the qname: the last member of a
// name wins the class's member table.
void list_copies_first(CodeNav& nav) {
  for (auto& [parent, kids] : nav.children) {
    auto k = kind_of(nav, parent);
    if (k != NodeKind::CLASS && k != NodeKind::STRUCT) continue;
    if (std::any_of(kids.begin(), kids.end(), [&](NodeId kid) { return is_copy(nav, kid); }))
      std::stable_partition(kids.begin(), kids.end(), [&](NodeId kid) { return is_copy(nav, kid); });
  }
}

// Out-of-line definitions (`out_of_line[i]` for records[i]) that another file's out-of-line
// definition shares a new qname with take `copy_qname`: the first in node order keeps the
// qname (and merges into an in-class declaration of it, if any), those of its own file share
// its node, as the parser merges them.
void keep_definitions_apart(const RepoGraph& g, std::vector<OutOfLineRecord>& records,
                            const std::vector<bool>& out_of_line, CppMemberCounts& c) {
  std::unordered_map<NodeId, size_t> rows;
  auto row_of = [&](NodeId id) {
    if (rows.empty())
      for (size_t r = 0; r < g.nodes.size(); ++r) rows.emplace(g.nodes[r].id, r);
    auto it = rows.find(id);
    return it == rows.end() ? g.nodes.size() : it->second;
  };
  auto file_of = [&](NodeId id) -> std::string {
    const size_t r = row_of(id);
    auto pos = r < g.nodes.size() ? position_span(g.nodes[r].cells) : std::nullopt;
    return pos ? pos->file : std::string();
  };
  std::unordered_map<NodeId, std::vector<size_t>> by_target;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!out_of_line[i] || !records[i].cls) continue;
    // A body of a member of a class's copy is a copy of that member's: named after its own
    // file beside the member's other definitions, never after the class's.
    if (const std::string* cq = qname_of(g.nav, *records[i].cls); cq && is_copy(g.nav, *records[i].cls)) {
      const std::string file = file_of(records[i].node);
      const size_t at = cq->rfind(" @");
      if (!file.empty() && records[i].qname.starts_with(*cq)) {
        records[i].qname = copies::copy_qname(cq->substr(0, at) + records[i].qname.substr(cq->size()), file);
        ++c.copies;
      }
      continue;
    }
    if (is_copy(g.nav, records[i].node)) {
      // Kept apart before assembly: another file's definition holds the qname, even where
      // assembly merged that one into its class's declaration.
      if (std::string file = file_of(records[i].node); !file.empty())
        records[i].qname = copies::copy_qname(records[i].qname, file);
      continue;
    }
    by_target[node_id(kCodeDomain, g.repo, records[i].kind, records[i].qname)].push_back(i);
  }
  for (auto& [target, group] : by_target) {
    if (group.size() < 2) continue;
    std::sort(group.begin(), group.end(),
              [&](size_t x, size_t y) { return row_of(records[x].node) < row_of(records[y].node); });
    const std::string keep = file_of(records[group.front()].node);
    for (size_t k = 1; k < group.size(); ++k) {
      OutOfLineRecord& r = records[group[k]];
      const std::string file = file_of(r.node);
      if (file.empty() || file == keep) continue;  // counted with every shared node below
      r.qname = copies::copy_qname(r.qname, file);
      ++c.copies;
    }
  }
}

// Whether a definition's position lies in one of its class's bodies.
bool inside_class(const PositionCell& def, const std::vector<PositionCell>& bodies) {
  return std::any_of(bodies.begin(), bodies.end(), [&](const PositionCell& b) {
    return b.file == def.file && *b.start_row <= *def.start_row && *def.end_row <= *b.end_row;
  });
}

// A member one node holds a definition in its class's body and an out-of-line body for (an
// overload set with one overload inline in a header and another defined in a source file) is
// placed at the out-of-line body, as a member declared in its class and defined elsewhere is:
// that body's CODE and POSITION cells move to the front, every cell kept. Only a body of an
// overload the class declares without a body counts (the one of the list it declares, where
// the lists can be read alike): a member whose class gives it its body stays at that body,
// and an explicit specialisation (`template<> bool W<Buf>::put(int i)` after the class) is
// another body of it, never its place.
void place_at_out_of_line_body(RepoGraph& g) {
  std::vector<size_t> rows;
  std::unordered_set<NodeId> classes;
  for (size_t r = 0; r < g.nodes.size(); ++r) {
    const Node& n = g.nodes[r];
    if (kind_of(g.nav, n.id) != NodeKind::METHOD) continue;
    if (std::count_if(n.cells.begin(), n.cells.end(), [](const Cell& c) { return c.kind == CellType::POSITION; }) < 2)
      continue;
    auto p = parent_of(g.nav, n.id);
    auto pk = p ? kind_of(g.nav, *p) : std::nullopt;
    if (pk != NodeKind::CLASS && pk != NodeKind::STRUCT) continue;
    rows.push_back(r);
    classes.insert(*p);
  }
  if (rows.empty()) return;
  struct ClassBodies {
    std::vector<PositionCell> spans;
    std::vector<std::string_view> code;
    std::vector<copies::ClassWords> words;  // of each code, read at the first member asking
    // The lists the class declares each name with and gives no body there, read at the first
    // member of that name: a class's members of one name (overloads, bodies in several
    // files) ask alike.
    std::unordered_map<std::string, std::vector<std::string>> declared;
  };
  std::unordered_map<NodeId, ClassBodies> bodies;
  for (const Node& n : g.nodes) {
    if (!classes.contains(n.id)) continue;
    ClassBodies& b = bodies[n.id];
    for (const Cell& c : n.cells) {
      if (auto pos = decode_position(c); pos && pos->start_row && pos->end_row) b.spans.push_back(std::move(*pos));
      if (c.kind == CellType::CODE && c.payload.kind == PayloadKind::Text) b.code.push_back(c.payload.data);
    }
  }
  struct Body {
    size_t code, pos;
    bool inside;
  };
  std::vector<Body> own;
  for (size_t r : rows) {
    std::vector<Cell>& cells = g.nodes[r].cells;
    ClassBodies& in = bodies[*parent_of(g.nav, g.nodes[r].id)];
    const std::string* name = name_of(g.nav, g.nodes[r].id);
    if (in.spans.empty() || !name) continue;
    // Each POSITION with the CODE cell written before it (the body it places).
    own.clear();
    size_t code = cells.size();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].kind == CellType::CODE) code = i;
      if (cells[i].kind != CellType::POSITION) continue;
      auto pos = decode_position(cells[i]);
      if (pos && pos->start_row && pos->end_row) own.push_back({code, i, inside_class(*pos, in.spans)});
      code = cells.size();
    }
    if (own.empty() || !own.front().inside) continue;  // placed at a body outside already
    auto [known, fresh] = in.declared.try_emplace(*name);
    if (fresh) {
      if (in.words.empty())
        for (std::string_view c : in.code) in.words.push_back(copies::class_words(c));
      for (size_t ci = 0; ci < in.code.size(); ++ci)
        for (std::string& k : copies::lists_without_body(in.code[ci], in.words[ci], *name))
          if (std::find(known->second.begin(), known->second.end(), k) == known->second.end())
            known->second.push_back(std::move(k));
    }
    const std::vector<std::string>& declared = known->second;
    if (declared.empty()) continue;
    auto key_of = [&](const Body& b) {
      return b.code == cells.size() || cells[b.code].payload.kind != PayloadKind::Text
                 ? std::nullopt
                 : copies::parameter_key(cells[b.code].payload.data, *name);
    };
    std::vector<std::optional<std::string>> inline_keys;
    for (const Body& b : own)
      if (b.inside) inline_keys.push_back(key_of(b));
    // The first body outside of a list the class declares without one, or of one no body in
    // the class writes (the declaration spelt otherwise).
    const Body* place = nullptr;
    for (const Body& b : own) {
      if (b.inside || b.code == cells.size()) continue;
      const std::optional<std::string> k = key_of(b);
      if ((k && std::find(declared.begin(), declared.end(), *k) != declared.end()) ||
          std::find(inline_keys.begin(), inline_keys.end(), k) == inline_keys.end()) {
        place = &b;
        break;
      }
    }
    if (!place) continue;
    const Body b = *place;
    std::rotate(cells.begin(), cells.begin() + ptrdiff_t(b.code), cells.begin() + ptrdiff_t(b.code) + 1);
    std::rotate(cells.begin() + 1, cells.begin() + ptrdiff_t(b.pos), cells.begin() + ptrdiff_t(b.pos) + 1);
  }
}

}  // namespace

MemberPass cpp_graph_pass(RepoGraph& g, std::vector<CallSite>& calls, std::vector<UnresolvedRef>& unresolved,
                          RunIndexed run) {
  MemberPass out;
  CodeNav& nav = g.nav;
  if (std::none_of(g.nodes.begin(), g.nodes.end(),
                   [&](const Node& n) { return kind_of(nav, n.id) == NodeKind::METHOD; }))
    return out;
  auto on_pool = [&](size_t n, const std::function<void(size_t)>& job) {
    if (run && n > 1) {
      run(n, job);
    } else {
      for (size_t i = 0; i < n; ++i) job(i);
    }
  };
  ParentLists by_module, by_class;
  on_pool(2, [&](size_t i) {
    if (i == 0) by_module = parents_of_methods(nav, NodeKind::MODULE, NodeKind::PACKAGE);
    else by_class = parents_of_methods(nav, NodeKind::CLASS, NodeKind::STRUCT);
  });
  // Each method reads the tables only: chunks of nodes find their outcomes on the pool, the
  // class tables are built once if a qualifier needs them, and the records are taken in node
  // order.
  constexpr size_t kChunk = 2048;
  const size_t parts = (g.nodes.size() + kChunk - 1) / kChunk;
  std::vector<std::vector<MethodItem>> items(parts);
  std::vector<CppMemberCounts> part_counts(parts);
  on_pool(parts, [&](size_t part) {
    const size_t end = std::min(g.nodes.size(), (part + 1) * kChunk);
    for (size_t i = part * kChunk; i < end; ++i) {
      const Node& n = g.nodes[i];
      auto mods = by_module.find(n.id);
      if (mods == by_module.end()) continue;
      const std::string* s = name_of(nav, n.id);
      const std::string* q = qname_of(nav, n.id);
      if (!s || !q) continue;
      const std::vector<NodeId>& list = mods->second;
      auto parent = parent_of(nav, n.id);
      NodeId module = parent && std::find(list.begin(), list.end(), *parent) != list.end() ? *parent : list.front();
      size_t cut = s->rfind("::");
      std::string qual = cut == std::string::npos ? std::string() : s->substr(0, cut);
      std::string member = cut == std::string::npos ? *s : s->substr(cut + 2);
      std::optional<NodeId> cls;
      auto pk = parent ? kind_of(nav, *parent) : std::nullopt;
      if (pk == NodeKind::CLASS || pk == NodeKind::STRUCT) {
        cls = *parent;
      } else if (auto k = by_class.find(n.id); k != by_class.end() && !k->second.empty()) {
        cls = k->second.front();
      }
      if (cls) {
        items[part].push_back({false, {cls, list, *q, member, n.id, module, *cls, NodeKind::METHOD}, {}});
        ++part_counts[part].bound;
        continue;
      }
      if (qual.empty()) continue;
      items[part].push_back({true, {std::nullopt, list, *q, member, n.id, module, module, NodeKind::METHOD},
                             std::move(qual)});
    }
  });
  std::optional<Tables> tables;
  for (const auto& part : items)
    if (!tables && std::any_of(part.begin(), part.end(), [](const MethodItem& m) { return m.pending; }))
      tables = build_tables(g);
  if (tables)
    on_pool(parts, [&](size_t part) {
      CppMemberCounts& c = part_counts[part];
      for (MethodItem& m : items[part]) {
        if (!m.pending) continue;
        OutOfLineRecord& r = m.record;
        const NodeId module = r.module;
        std::string ns = kind_of(nav, module) == NodeKind::PACKAGE ? cpp_scope::namespace_path(nav, module) : "";
        auto file = enclosing_module(nav, module);
        std::string dir = dir_of(file ? qname_of(nav, *file) : nullptr);
        std::string stem = stem_of(file ? qname_of(nav, *file) : nullptr);
        const std::string* mq = qname_of(nav, module);
        std::string free_qname = fmt::format("{}::{}::{}", mq ? *mq : "", m.qual, r.name);
        auto [found, rec] = resolve(*tables, ns, dir, stem, m.qual);
        if (found == Found::Class || found == Found::ByName) {
          std::string nq = fmt::format("{}::{}", rec->qname, r.name);
          ++c.bound;
          c.by_name += found == Found::ByName;
          c.renamed += nq != r.qname;
          r = {rec->cls, std::move(r.modules), std::move(nq), std::move(r.name), r.node, module, rec->cls,
               NodeKind::METHOD};
        } else if (found == Found::Namespace) {
          ++c.namespace_fns;
          r = {std::nullopt, std::move(r.modules), std::move(free_qname), std::move(r.name), r.node, module, module,
               NodeKind::FUNCTION};
        } else {
          ++(found == Found::Ambiguous ? c.ambiguous : c.unbound);
          // An unbound member keeps its whole written name.
          std::string written = m.qual + "::" + r.name;
          r = {std::nullopt, std::move(r.modules), std::move(free_qname), std::move(written), r.node, module, module,
               NodeKind::FUNCTION};
        }
      }
    });
  std::vector<OutOfLineRecord> records;
  std::vector<bool> out_of_line;  // per record: a definition outside its class
  CppMemberCounts& c = out.counts;
  for (size_t part = 0; part < parts; ++part) {
    add_counts(c, part_counts[part]);
    for (MethodItem& m : items[part]) {
      records.push_back(std::move(m.record));
      out_of_line.push_back(m.pending);
    }
  }
  std::vector<std::vector<MethodItem>>().swap(items);
  if (records.empty()) {
    place_at_out_of_line_body(g);
    list_copies_first(nav);
    return out;
  }
  keep_definitions_apart(g, records, out_of_line, c);
  auto pairs = reidentify_pairs(records, g.repo);
  std::unordered_map<NodeId, NodeId> new_id(pairs.begin(), pairs.end());
  std::unordered_set<NodeId> merged = merge_nodes(g, calls, unresolved, pairs);
  std::set<std::pair<NodeId, NodeId>> defines;
  for (const Edge& e : g.edges)
    if (e.category == EdgeCategory::DEFINES) defines.emplace(e.from, e.to);
  for (const OutOfLineRecord& r : records) {
    auto moved = new_id.find(r.node);
    NodeId id = moved == new_id.end() ? r.node : moved->second;
    if (!merged.contains(r.node)) {
      nav.names[id] = r.name;
      nav.qnames[id] = r.qname;
      nav.kinds[id] = r.kind;
      nav.parents[id] = r.parent;
    }
    if (!r.cls) continue;
    for (NodeId m : r.modules) {
      auto kids = nav.children.find(m);
      if (kids == nav.children.end()) continue;
      std::erase(kids->second, id);
      if (kids->second.empty()) nav.children.erase(kids);
    }
    auto& kids = nav.children[*r.cls];
    if (std::find(kids.begin(), kids.end(), id) == kids.end()) kids.push_back(id);
    if (defines.emplace(*r.cls, id).second) {
      Edge e{*r.cls, id, EdgeCategory::DEFINES, Confidence::Strong, {}};
      code_domain::set_evidence(e, calls::strategy_evidence("graph:cpp_members", "out_of_line"));
      g.edges.push_back(std::move(e));
    }
    out.defining_modules.try_emplace(id, r.module);
  }
  // Definitions that share a node (overloads or branches of one file the parser merged, a body
  // merged into its declaration): one position each beyond the node's first.
  for (const Node& n : g.nodes) {
    auto k = kind_of(nav, n.id);
    if (k != NodeKind::METHOD && k != NodeKind::FUNCTION) continue;
    const auto positions = std::count_if(n.cells.begin(), n.cells.end(),
                                         [](const Cell& cell) { return cell.kind == CellType::POSITION; });
    if (positions > 1) c.shared += static_cast<uint64_t>(positions - 1);
  }
  place_at_out_of_line_body(g);
  list_copies_first(nav);
  return out;
}

std::optional<std::string> copies_report(const CppMemberCounts& c) {
  if (c.copies + c.shared == 0) return std::nullopt;
  return fmt::format(
      "[cpp-members] members defined in more than one file: {} kept as nodes of their own, named with their "
      "file after \" @\"; {} definitions share a node with another",
      c.copies, c.shared);
}

std::optional<std::string> report(const CppMemberCounts& c) {
  if (c.bound + c.namespace_fns + c.ambiguous + c.unbound == 0) return std::nullopt;
  return fmt::format(
      "[cpp-members] out-of-line members bound: {} (by_name={} renamed={} namespace_fns={} ambiguous={} unbound={})",
      c.bound, c.by_name, c.renamed, c.namespace_fns, c.ambiguous, c.unbound);
}

}  // namespace vesk::graph::cpp_members
