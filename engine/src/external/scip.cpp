// A SCIP index in a build: its definitions bound to the graph's own definition nodes, its
// references and implementation relationships turned into strong edges, the graph's edges it
// confirms rewritten as confirmed, and the heuristic edges it contradicts reported.
#include <algorithm>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "external/external.hpp"
#include "log.hpp"
#include "passes/evidence_read.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/code_domain/unicode_case.hpp"
#include "vesk/code_domain/walk.hpp"
#include "vesk/engine/why.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::external::scip {
namespace {

namespace snap = code_domain::snapshots;
using graph::EdgeCategory;
using graph::NodeId;
using graph::NodeKind;

// All bits set stands for "no owner", so owner_table can fill a plain vector of ids instead of
// optionals. A graph node must not carry this id, or its lines would read as unowned.
constexpr NodeId kNoOwner = ~NodeId{0};

bool is_type_kind(NodeKind k) {
  return k == NodeKind::CLASS || k == NodeKind::INTERFACE || k == NodeKind::STRUCT || k == NodeKind::ENUM;
}
bool is_callable_kind(NodeKind k) { return k == NodeKind::FUNCTION || k == NodeKind::METHOD; }
bool is_owner_kind(NodeKind k) { return is_type_kind(k) || is_callable_kind(k); }
bool is_indexed_kind(NodeKind k) { return is_owner_kind(k) || k == NodeKind::ATTRIBUTE || k == NodeKind::STATE_VAR; }

// Both ends are inclusive, and end is never below start because definition_index raises it. The
// numbers are compared directly with the rows of the index, so both count lines from the same
// base.
struct DefSpan {
  NodeId node = 0;
  uint32_t start = 0, end = 0;
  NodeKind kind{};
};

// After definition_index both lists run from the shortest span to the longest. Attributes and
// state variables can be bound by name but never own a reference, so they are missing from spans.
struct FileDefs {
  std::vector<DefSpan> spans;                                   // owner kinds
  std::map<std::string, std::vector<DefSpan>, std::less<>> by_name;  // indexed kinds
};

// The path is a view into the snapshot, which must outlive the binding. The line is that of the
// index's definition row, not the start of the graph node's span.
struct Binding {
  std::string_view path;
  NodeId node = 0;
  NodeKind kind{};
  uint32_t line = 0;
};

// An edge the index asserts, with one site to cite for it. For a relationship, from is the
// implementer and to the implemented. The role becomes the evidence rule if the edge has to be
// added.
struct Candidate {
  std::string_view role;
  std::string_view path;
  NodeId from = 0, to = 0;
  EdgeCategory category{};
  uint32_t line = 0;
};
using CandidateKey = std::tuple<NodeId, NodeId, uint32_t>;
using Candidates = std::map<CandidateKey, Candidate>;

// A reference mark (target, call) or a relationship mark (implementer, implemented).
struct SiteMark {
  bool relationship = false;
  // For a reference, a is the target and b stays 0, because the mark does not record which node
  // owns the line. For a relationship, a is the implementer and b the implemented.
  NodeId a = 0, b = 0;
  bool call = false;
};
using SiteMarks = std::map<std::string_view, std::map<uint32_t, std::vector<SiteMark>>>;

struct RepoEdge {
  size_t repo = 0, edge = 0;
  auto operator<=>(const RepoEdge&) const = default;
};
struct CrossEdge {
  size_t index = 0;
  auto operator<=>(const CrossEdge&) const = default;
};
// Carries no index because an added edge is never looked up again. Its presence in a pair's list
// merely says that this run has already added an edge there.
struct AddedEdge {
  auto operator<=>(const AddedEdge&) const = default;
};
using Place = std::variant<RepoEdge, CrossEdge, AddedEdge>;

struct Location {
  EdgeCategory category{};
  Place place;
};

struct PairHash {
  // Multiplying the first id before the xor makes direction count: with a bare xor, the pairs 1,2
  // and 2,1 would both hash the value 3.
  size_t operator()(const std::pair<NodeId, NodeId>& p) const noexcept {
    return std::hash<uint64_t>{}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
  }
};
using LocationMap = std::unordered_map<std::pair<NodeId, NodeId>, std::vector<Location>, PairHash>;

struct NodeInfo {
  std::optional<graph::NodePosition> position;
  std::optional<NodeKind> kind;
};

// Node information, filled the first time an id is asked for: the first repository graph
// holding the id decides, as a walk in graph and node order would.
class NodeInfos {
 public:
  explicit NodeInfos(const graph::Graph& g) : g_(g) {}
  // An unknown id gets an empty NodeInfo, which is cached as well. Position and kind come from the
  // same repository graph, so a kind missing there is not sought in a later graph holding the same
  // id.
  const NodeInfo& of(NodeId id) {
    if (auto it = infos_.find(id); it != infos_.end()) return it->second;
    if (!located_) locate();
    NodeInfo info;
    if (auto at = where_.find(id); at != where_.end()) {
      const graph::RepoGraph& r = g_.repos[at->second.first];
      info.position = graph::node_position(r.nodes[at->second.second].cells);
      if (auto k = r.nav.kinds.find(id); k != r.nav.kinds.end()) info.kind = k->second;
    }
    return infos_.emplace(id, std::move(info)).first->second;
  }

 private:
  void locate() {
    located_ = true;
    // try_emplace leaves an existing entry alone, and that is what makes the first graph and the
    // first node win.
    for (size_t ri = 0; ri < g_.repos.size(); ++ri)
      for (size_t ni = 0; ni < g_.repos[ri].nodes.size(); ++ni) where_.try_emplace(g_.repos[ri].nodes[ni].id, ri, ni);
  }
  const graph::Graph& g_;
  bool located_ = false;
  std::unordered_map<NodeId, std::pair<size_t, size_t>> where_;
  std::unordered_map<NodeId, NodeInfo> infos_;
};

struct Upgrade {
  Place place;  // a repository or cross edge
  code_domain::Evidence evidence;
};

struct Contradiction {
  std::string file;
  uint32_t line = 0;
  std::string message;
};

// The graph is const here on purpose: matching and contradiction checks must see it as it came in.
// Changes wait in upgrades and added until the end of ingest_scip, while locations grows as edges
// are added.
struct Context {
  const graph::Graph& g;
  std::string_view emitter;
  NodeInfos& infos;
  const SiteMarks& marks;
  LocationMap& locations;
  std::vector<Upgrade> upgrades;
  std::vector<graph::Edge> added;
};

enum class Outcome { confirmed, category_differs, added };

// The constness of the result follows that of the graph, so the same lookup serves the reading
// phase and the final rewrite. An AddedEdge or an index out of range gives null, which callers
// must test.
template <class G>
auto* edge_at(G& g, const Place& p) {
  using E = std::conditional_t<std::is_const_v<G>, const graph::Edge, graph::Edge>;
  if (auto* r = std::get_if<RepoEdge>(&p)) {
    if (r->repo >= g.repos.size() || r->edge >= g.repos[r->repo].edges.size()) return static_cast<E*>(nullptr);
    return static_cast<E*>(&g.repos[r->repo].edges[r->edge]);
  }
  if (auto* c = std::get_if<CrossEdge>(&p))
    return static_cast<E*>(c->index < g.cross_edges.size() ? &g.cross_edges[c->index] : nullptr);
  return static_cast<E*>(nullptr);
}

// Works on a copy, so the evidence stored on the edge stays as it is. Evidence that already names
// a file is returned unchanged; otherwise fill_site gets the kind of the target and whatever
// positions the two ends have.
code_domain::Evidence evidence_with_node_sites(code_domain::Evidence ev, const graph::Edge& e, NodeInfos& infos) {
  if (ev.file) return ev;
  const NodeInfo& from = infos.of(e.from);  // references into the map outlive its rehashes
  const NodeInfo& to = infos.of(e.to);
  code_domain::fill_site(ev, e.category, to.kind, from.position ? &*from.position : nullptr,
                         to.position ? &*to.position : nullptr);
  return ev;
}

const std::vector<SiteMark>* marks_at(const SiteMarks& marks, std::string_view file, uint32_t line) {
  auto f = marks.find(file);
  if (f == marks.end()) return nullptr;
  auto l = f->second.find(line);
  return l == f->second.end() ? nullptr : &l->second;
}

// Callers dereference file and line on the strength of this test, so it has to check both as well
// as the basis.
bool is_site(const code_domain::Evidence& ev) {
  return ev.file && ev.line && ev.basis == code_domain::EvidenceBasis::site;
}

// A relationship must match at both ends. A reference mark knows just its target, so the source of
// the edge is not compared. A CALLS edge needs a mark that is a call, whereas a USES edge accepts
// a call or a plain reference.
bool mark_confirms(const SiteMark& m, const graph::Edge& e) {
  if (is_relationship_category(e.category)) return m.relationship && m.a == e.from && m.b == e.to;
  if (m.relationship || m.a != e.to) return false;
  return e.category != EdgeCategory::CALLS || m.call;
}

std::string_view emitter_prefix(std::string_view emitter) { return emitter.substr(0, emitter.find(':')); }

// Visits each existing edge of the pair that has the candidate's category, so one candidate can
// raise several counters when there are parallel edges. Nothing is written to the graph; an edge
// worth rewriting is queued with its new evidence.
void confirm(Context& cx, const Candidate& c, const std::vector<Location>& list, IngestReport& report) {
  for (const Location& loc : list) {
    if (loc.category != c.category || std::holds_alternative<AddedEdge>(loc.place)) continue;
    const graph::Edge* e = edge_at(cx.g, loc.place);
    if (!e) continue;
    auto ev = passes::read_edge_evidence(e->cells);
    if (!ev) {
      ++report.confirmed_other;
      continue;
    }
    const std::string_view prefix = emitter_prefix(ev->emitter);
    // Evidence from these three emitters may be replaced; the rest is counted and left. An edge
    // that already carries "scip:" evidence has the prefix "scip" and so is not rewritten a second
    // time.
    if (prefix != "graph" && prefix != "extractor" && prefix != "parser") {
      ++report.confirmed_other;
      continue;
    }
    const code_domain::Evidence full = evidence_with_node_sites(*ev, *e, cx.infos);
    if (why::explain_tier(full, *e).tier == "fact") {
      ++report.confirmed_fact;
      continue;
    }
    code_domain::Evidence next;
    next.emitter = std::string(cx.emitter);
    // The old emitter and rule survive inside the new rule: emitter "parser" with rule "call"
    // becomes "confirms:parser/call", and without a rule it is "confirms:parser".
    next.rule = ev->rule ? fmt::format("confirms:{}/{}", ev->emitter, *ev->rule) : fmt::format("confirms:{}", ev->emitter);
    next.basis = code_domain::EvidenceBasis::site;
    bool kept = false;
    if (is_site(full))
      if (auto* ms = marks_at(cx.marks, *full.file, *full.line))
        kept = std::ranges::any_of(*ms, [&](const SiteMark& m) { return mark_confirms(m, *e); });
    if (kept) {
      next.file = full.file;
      next.line = full.line;
    } else {
      next.file = std::string(c.path);
      next.line = c.line;
    }
    cx.upgrades.push_back({loc.place, std::move(next)});
    ++report.upgraded;
  }
}

bool any_category(EdgeCategory) { return true; }

// An existing edge of the same category wins and is confirmed. Failing that, an edge whose
// category satisfies passes_test blocks the addition. So a relationship is blocked by another
// relationship but not by USES, while a reference is blocked by any edge between the two nodes.
Outcome apply_candidate(Context& cx, const Candidate& c, bool (*passes_test)(EdgeCategory), IngestReport& report) {
  std::vector<Location>& list = cx.locations[{c.from, c.to}];
  const bool has_own = std::ranges::any_of(list, [&](const Location& l) {
    return l.category == c.category && !std::holds_alternative<AddedEdge>(l.place);
  });
  const bool blocked = std::ranges::any_of(list, [&](const Location& l) { return passes_test(l.category); });
  if (has_own) {
    confirm(cx, c, list, report);
    return Outcome::confirmed;
  }
  if (blocked) return Outcome::category_differs;
  code_domain::Evidence ev;
  ev.emitter = std::string(cx.emitter);
  ev.rule = std::string(c.role);
  ev.file = std::string(c.path);
  ev.line = c.line;
  ev.basis = code_domain::EvidenceBasis::site;
  graph::Edge e;
  e.from = c.from;
  e.to = c.to;
  e.category = c.category;
  e.confidence = graph::Confidence::Strong;
  cx.added.push_back(std::move(e).with_cell(code_domain::to_cell(ev)));
  // Recording the addition lets later candidates for the pair see it. If a pair has both a CALLS
  // and a USES reference and no edge yet, the category with the lower enum value comes first in
  // the map and is added; the other ends as category_differs.
  list.push_back({c.category, AddedEdge{}});
  return Outcome::added;
}

// One UTF-8 character's length at `s[i]`; a byte that starts no well-formed character counts alone.
size_t char_length(std::string_view s, size_t i) {
  const auto b = uint8_t(s[i]);
  // The leading bits give the expected length: 0xC3 shifted right by 5 is 6, so two bytes. The
  // checks below fall back to 1 when the text ends early or a following byte is not a continuation
  // byte.
  const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

std::map<std::string, FileDefs, std::less<>> definition_index(const graph::Graph& g, graph::RepoId repo) {
  std::map<std::string, FileDefs, std::less<>> index;
  for (const graph::RepoGraph& r : g.repos) {
    if (r.repo != repo) continue;
    for (const graph::Node& n : r.nodes) {
      auto k = r.nav.kinds.find(n.id);
      if (k == r.nav.kinds.end() || !is_indexed_kind(k->second)) continue;
      auto span = node_span(n);
      if (!span || !span->start_line) continue;
      const int64_t start = *span->start_line;
      // A missing end, or one before the start, makes a one-line span. The subtraction in the sort
      // below relies on end never being smaller than start.
      const int64_t end = span->end_line ? std::max(start, *span->end_line) : start;
      if (start < 0 || end > int64_t(UINT32_MAX)) continue;
      const DefSpan d{n.id, uint32_t(start), uint32_t(end), k->second};
      FileDefs& f = index[span->file];
      // A node without a recorded name cannot be bound to an index definition, but it can still
      // own references through spans.
      if (auto name = r.nav.names.find(n.id); name != r.nav.names.end()) f.by_name[name->second].push_back(d);
      if (is_owner_kind(k->second)) f.spans.push_back(d);
    }
  }
  // Sorting by length puts the innermost span first: 20 to 30 (length 10) precedes 10 to 50
  // (length 40). Start and node id break ties, so the order does not depend on the graph. Unique
  // removes neighbouring entries of the same node.
  auto tidy = [](std::vector<DefSpan>& v) {
    std::ranges::sort(v, [](const DefSpan& a, const DefSpan& b) {
      return std::tuple(a.end - a.start, a.start, a.node) < std::tuple(b.end - b.start, b.start, b.node);
    });
    auto dup = std::ranges::unique(v, [](const DefSpan& a, const DefSpan& b) { return a.node == b.node; });
    v.erase(dup.begin(), dup.end());
  };
  for (auto& [file, f] : index) {
    tidy(f.spans);
    for (auto& [name, v] : f.by_name) tidy(v);
  }
  return index;
}

// The innermost callable covering each line, else the innermost type, else none.
std::vector<NodeId> owner_table(const std::vector<DefSpan>* spans, size_t lines) {
  std::vector<NodeId> slots(lines, kNoOwner);
  if (!spans) return slots;
  for (bool callables : {false, true})
    for (auto it = spans->rbegin(); it != spans->rend(); ++it) {
      if ((callables ? !is_callable_kind(it->kind) : !is_type_kind(it->kind)) || it->start >= lines) continue;
      // The start check above has already shown that lines is at least 1, so lines - 1 cannot
      // wrap. A span running past the end of the file is cut at its last line.
      const size_t last = std::min<size_t>(it->end, lines - 1);
      std::fill(slots.begin() + it->start, slots.begin() + last + 1, it->node);
    }
  return slots;
}

bool path_line_less(std::string_view pa, uint32_t la, std::string_view pb, uint32_t lb) {
  if (pa != pb) return pa < pb;
  return la < lb;
}

}  // namespace

// "My Tool/2" becomes "my_tool_2", and a multi-byte character becomes a single underscore. A colon
// is replaced too, so the label adds no second colon to the "scip:" emitter. An empty name becomes
// "index".
std::string tool_label(std::string_view tool) {
  const std::string lower = code_domain::unicode_lower(tool);
  std::string out;
  for (size_t i = 0; i < lower.size();) {
    const char c = lower[i];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out += c;
      ++i;
    } else {
      out += '_';
      i += char_length(lower, i);
    }
  }
  return out.empty() ? "index" : out;
}

bool is_relationship_category(EdgeCategory c) {
  return c == EdgeCategory::INHERITS_FROM || c == EdgeCategory::IMPLEMENTS;
}

// The first repository graph that knows a qualified name for the id supplies it; an id without one
// is shown as, for example, "#42".
std::string node_label(const graph::Graph& g, NodeId id) {
  for (const graph::RepoGraph& r : g.repos)
    if (auto q = r.nav.qnames.find(id); q != r.nav.qnames.end()) return q->second;
  return fmt::format("#{}", id);
}

// Returns nullopt when there is no snapshot to read. Otherwise it binds symbols, gathers
// candidates, compares them with the existing edges and looks for contradictions, all before the
// first write to the graph, because edges are addressed by index and judged by their incoming
// evidence.
std::optional<IngestReport> ingest_scip(graph::Graph& g, const RepoSetup& setup) {
  auto snapshot = snap::read_scip_snapshot(setup.root);
  if (!snapshot) return std::nullopt;
  IngestReport report;
  report.tool = tool_label(snapshot->meta.tool);
  const std::string emitter = fmt::format("scip:{}", report.tool);

  // Fresh documents and their line counts.
  struct Fresh {
    const snap::ScipDocumentRecord* doc;
    size_t lines;
  };
  std::vector<Fresh> fresh;
  report.documents = snapshot->documents.size();
  for (const snap::ScipDocumentRecord& d : snapshot->documents) {
    auto bytes = code_domain::read_repo_file(setup.root / d.path, code_domain::kMaxWalkedFileBytes, setup.root);
    // Line numbers hold only for the exact bytes that were indexed, so a changed or unreadable
    // file is left out altogether. Symbols defined only in such a file stay unbound, and
    // references to them from fresh files are then ignored.
    if (!bytes || snap::hash_bytes(*bytes) != d.source_hash) {
      ++report.stale;
      continue;
    }
    // Newlines plus one: "a\nb\n" counts as 3 lines, the last one empty. The count is therefore
    // never 0, and a row on the line after the final newline is still in range.
    fresh.push_back({&d, size_t(std::ranges::count(*bytes, '\n')) + 1});
  }

  const auto index = definition_index(g, setup.repo);

  // Bindings.
  std::map<uint32_t, std::vector<Binding>> found;
  for (const Fresh& f : fresh)
    for (const snap::ScipDefRow& row : f.doc->defs) {
      ++report.defs;
      // The name must match and the row must lie within the span. The list runs from shortest to
      // longest, so the first hit is the innermost definition of that name.
      const DefSpan* hit = nullptr;
      if (auto file = index.find(f.doc->path); file != index.end())
        if (auto named = file->second.by_name.find(row.name); named != file->second.by_name.end())
          for (const DefSpan& d : named->second)
            if (d.start <= row.line && row.line <= d.end) {
              hit = &d;
              break;
            }
      if (!hit) {
        ++report.unbound;
        continue;
      }
      // Several rows that lead to the same node count as one binding. Rows that lead to different
      // nodes make the symbol ambiguous.
      auto& list = found[row.s];
      if (std::ranges::none_of(list, [&](const Binding& b) { return b.node == hit->node; }))
        list.push_back({f.doc->path, hit->node, hit->kind, row.line});
    }
  std::map<uint32_t, Binding> bound;
  // An ambiguous symbol gets no binding, so its references and relationships drop out of every
  // later step instead of being credited to one of the nodes by chance.
  for (auto& [s, list] : found) {
    if (list.size() == 1) bound.emplace(s, list.front());
    else ++report.ambiguous;
  }
  report.bound = bound.size();
  auto binding_of = [&](uint32_t s) -> const Binding* {
    auto it = bound.find(s);
    return it == bound.end() ? nullptr : &it->second;
  };

  // Reference candidates.
  const ModuleFiles modules = module_nodes_by_file(g, setup.repo);
  Candidates refs;
  for (const Fresh& f : fresh) {
    // Built at the first reference that needs an owner, then reused for the rest of the document,
    // since the table has one slot per line.
    std::optional<std::vector<NodeId>> owners;
    for (const snap::ScipRefRow& row : f.doc->refs) {
      const Binding* target = binding_of(row.s);
      if (!target) continue;
      ++report.refs;
      if (row.import) {
        ++report.imports;
        continue;
      }
      if (!owners) {
        auto file = index.find(f.doc->path);
        owners = owner_table(file == index.end() ? nullptr : &file->second.spans, f.lines);
      }
      // This test must come before the table is indexed, as the row may lie beyond the lines the
      // file has.
      if (row.line >= f.lines) {
        ++report.unowned;
        continue;
      }
      NodeId owner = (*owners)[row.line];
      // Code outside any type or callable is credited to the module node of the file. If the file
      // has none, the reference is dropped as unowned.
      if (owner == kNoOwner) {
        auto m = modules.find(f.doc->path);
        if (m == modules.end()) {
          ++report.unowned;
          continue;
        }
        owner = m->second;
      }
      std::string_view role;
      EdgeCategory category = EdgeCategory::USES;
      if (is_callable_kind(target->kind)) {
        role = row.call ? "call_site" : "callable_ref";
        if (row.call) category = EdgeCategory::CALLS;
      } else {
        role = row.write ? "reference_write" : "reference";
      }
      // A recursive call is kept as an edge from the function to itself. Other mentions of a
      // definition within itself, such as a class naming itself in its own body, say nothing about
      // dependencies and are skipped.
      if (role != "call_site" && owner == target->node) {
        ++report.self_refs;
        continue;
      }
      // The first row for a key fixes the role and the cited line; later ones change nothing. The
      // category is part of the key, so calling and merely naming the same function give two
      // candidates.
      refs.try_emplace({owner, target->node, uint32_t(category)},
                       Candidate{role, f.doc->path, owner, target->node, category, row.line});
    }
  }

  // Relationship candidates.
  Candidates rels;
  std::set<std::pair<NodeId, NodeId>> other_kinds;
  for (const snap::ScipSymbolRecord& sym : snapshot->symbols) {
    const Binding* impl = binding_of(sym.id);
    if (!impl) continue;
    for (uint32_t target : sym.implements) {
      const Binding* base = binding_of(target);
      if (!base || base->node == impl->node) continue;
      EdgeCategory category;
      if (is_type_kind(impl->kind) && is_type_kind(base->kind)) {
        // A class against an interface is IMPLEMENTS; class against class, or interface against
        // interface, is INHERITS_FROM. Between callables it is IMPLEMENTS, and mixed kinds are
        // just counted.
        category = base->kind == NodeKind::INTERFACE && impl->kind != NodeKind::INTERFACE ? EdgeCategory::IMPLEMENTS
                                                                                            : EdgeCategory::INHERITS_FROM;
      } else if (is_callable_kind(impl->kind) && is_callable_kind(base->kind)) {
        category = EdgeCategory::IMPLEMENTS;
      } else {
        other_kinds.emplace(impl->node, base->node);
        continue;
      }
      auto [it, fresh_key] = rels.try_emplace({impl->node, base->node, uint32_t(category)},
                                              Candidate{"implementation", impl->path, impl->node, base->node,
                                                        category, impl->line});
      // Different symbols can be bound to the same nodes. Keeping the smallest path and line makes
      // the cited site independent of the order of the symbols.
      if (!fresh_key && path_line_less(impl->path, impl->line, it->second.path, it->second.line)) {
        it->second.path = impl->path;
        it->second.line = impl->line;
      }
    }
  }
  report.relationships = rels.size();
  report.other_kinds = other_kinds.size();

  // Site marks.
  SiteMarks marks;
  for (const Fresh& f : fresh) {
    auto& at = marks[f.doc->path];
    for (const snap::ScipRefRow& row : f.doc->refs)
      if (const Binding* b = !row.import ? binding_of(row.s) : nullptr) at[row.line].push_back({false, b->node, 0, row.call});
    for (const snap::ScipDefRow& row : f.doc->defs) {
      const Binding* b = binding_of(row.s);
      // The symbol number serves here as a position in the symbols list, so it is checked against
      // the size first. This relies on a symbol's id being equal to its position.
      if (!b || row.s >= snapshot->symbols.size()) continue;
      for (uint32_t target : snapshot->symbols[row.s].implements)
        if (const Binding* base = binding_of(target)) at[row.line].push_back({true, b->node, base->node, false});
    }
  }

  // Existing edges between the candidates' ends.
  LocationMap locations;
  // Every candidate pair gets an empty list beforehand, so one pass over the edges is enough and
  // edges between other nodes are ignored.
  for (const Candidates* m : {&refs, &rels})
    for (const auto& [key, c] : *m) locations.try_emplace({c.from, c.to});
  if (!locations.empty()) {
    for (size_t ri = 0; ri < g.repos.size(); ++ri) {
      if (g.repos[ri].repo != setup.repo) continue;
      const auto& edges = g.repos[ri].edges;
      for (size_t ei = 0; ei < edges.size(); ++ei)
        if (auto it = locations.find({edges[ei].from, edges[ei].to}); it != locations.end())
          it->second.push_back({edges[ei].category, RepoEdge{ri, ei}});
    }
    for (size_t i = 0; i < g.cross_edges.size(); ++i)
      if (auto it = locations.find({g.cross_edges[i].from, g.cross_edges[i].to}); it != locations.end())
        it->second.push_back({g.cross_edges[i].category, CrossEdge{i}});
  }

  NodeInfos infos(g);
  Context cx{g, emitter, infos, marks, locations, {}, {}};
  // Relationships go before references. If a class implements an interface and also names it in
  // its body, the new IMPLEMENTS edge is already listed when the reference is tried, and no USES
  // edge is added beside it.
  for (const auto& [key, c] : rels) {
    const Outcome o = apply_candidate(cx, c, is_relationship_category, report);
    if (o == Outcome::category_differs) ++report.category_differs;
    else if (o == Outcome::added) ++(c.category == EdgeCategory::IMPLEMENTS ? report.added_implements : report.added_inherits);
  }
  for (const auto& [key, c] : refs) {
    const Outcome o = apply_candidate(cx, c, any_category, report);
    if (o == Outcome::confirmed) ++report.confirmed;
    else if (o == Outcome::category_differs) ++report.category_differs;
    else ++(c.category == EdgeCategory::CALLS ? report.calls : report.uses);
  }
  // Counts added reference edges alone; added relationships are reported under added_implements
  // and added_inherits.
  report.added = report.calls + report.uses;

  // Contradictions, against the graph as it came in.
  std::vector<Contradiction> contradictions;
  if (!bound.empty()) {
    std::unordered_set<NodeId> bound_nodes;
    for (const auto& [s, b] : bound) bound_nodes.insert(b.node);
    std::set<Place> upgraded;
    for (const Upgrade& u : cx.upgrades) upgraded.insert(u.place);
    auto examine = [&](const graph::Edge& e, const Place& place) {
      if (e.category != EdgeCategory::CALLS && e.category != EdgeCategory::USES && !is_relationship_category(e.category))
        return;
      // The index can speak only about nodes it has bound. An edge it has just confirmed is not
      // examined, although its old evidence may still be heuristic.
      if (!bound_nodes.contains(e.to) || upgraded.contains(place)) return;
      auto ev = passes::read_edge_evidence(e.cells);
      if (!ev) return;
      const code_domain::Evidence full = evidence_with_node_sites(*ev, e, infos);
      if (!is_site(full) || why::explain_tier(full, e).tier != "heuristic") return;
      const std::vector<SiteMark>* ms = marks_at(marks, *full.file, *full.line);
      if (!ms) return;
      std::optional<NodeId> first;
      bool holds = false;
      // An edge is contradicted when the marks on its line speak of the same sort of link but none
      // names its target. Marks for Y and Z against an edge to X give a report naming Y; if X is
      // among them there is none. Without a comparable mark the index is taken as silent.
      for (const SiteMark& m : *ms) {
        std::optional<NodeId> said;
        if (is_relationship_category(e.category)) {
          if (m.relationship && m.a == e.from) said = m.b;
        } else if (!m.relationship && (e.category == EdgeCategory::USES || m.call)) {
          said = m.a;
        }
        if (!said) continue;
        if (!first) first = said;
        holds = holds || *said == e.to;
      }
      if (!first || holds) return;
      // Lines are stored from zero and shown from one. Widening before the addition keeps the
      // largest 32-bit line from wrapping to 0.
      contradictions.push_back(
          {*full.file, *full.line,
           fmt::format("[scip] contradicts {} -[{} {}{}]-> {} at {}:{}; index says {}", node_label(g, e.from),
                       graph::category_name(e.category), ev->emitter, ev->rule ? fmt::format("/{}", *ev->rule) : "",
                       node_label(g, e.to), *full.file, uint64_t(*full.line) + 1, node_label(g, *first))});
    };
    for (size_t ri = 0; ri < g.repos.size(); ++ri) {
      if (g.repos[ri].repo != setup.repo) continue;
      for (size_t ei = 0; ei < g.repos[ri].edges.size(); ++ei) examine(g.repos[ri].edges[ei], RepoEdge{ri, ei});
    }
    // Cross edges can start in any repository; only those whose source has a kind recorded in this
    // one are judged.
    auto from_repo = [&](NodeId id) {
      return std::ranges::any_of(g.repos, [&](const graph::RepoGraph& r) {
        return r.repo == setup.repo && r.nav.kinds.contains(id);
      });
    };
    for (size_t i = 0; i < g.cross_edges.size(); ++i)
      if (from_repo(g.cross_edges[i].from)) examine(g.cross_edges[i], CrossEdge{i});
  }
  report.contradicted = contradictions.size();

  // The graph changes only here.
  std::ranges::sort(cx.upgrades, [](const Upgrade& a, const Upgrade& b) { return a.place < b.place; });
  // Upgrades are applied before the added edges are appended, while each stored index still points
  // at the edge that was examined.
  for (const Upgrade& u : cx.upgrades) {
    graph::Edge* e = edge_at(g, u.place);
    if (!e) continue;
    code_domain::set_evidence(*e, u.evidence);
    e->confidence = graph::Confidence::Strong;
  }
  for (graph::Edge& e : cx.added) g.cross_edges.push_back(std::move(e));

  log_line(fmt::format("[scip] ingest repo={} tool={} documents={} stale={} defs={} bound={} unbound={} ambiguous={} "
                       "refs={} imports={} unowned={} added={} (calls={} uses={}) confirmed={} category_differs={} "
                       "self_refs={}",
                       setup.source, report.tool, report.documents, report.stale, report.defs, report.bound,
                       report.unbound, report.ambiguous, report.refs, report.imports, report.unowned, report.added,
                       report.calls, report.uses, report.confirmed, report.category_differs, report.self_refs));
  log_line(fmt::format("[scip] confirm repo={} upgraded={} confirmed_fact={} confirmed_other={} relationships={} "
                       "added_implements={} added_inherits={} contradicted={} other_kinds={}",
                       setup.source, report.upgraded, report.confirmed_fact, report.confirmed_other,
                       report.relationships, report.added_implements, report.added_inherits, report.contradicted,
                       report.other_kinds));
  // Sorting makes the twenty logged messages the same from run to run; the contradicted count
  // above covers them all.
  std::ranges::sort(contradictions, [](const Contradiction& a, const Contradiction& b) {
    return std::tie(a.file, a.line, a.message) < std::tie(b.file, b.line, b.message);
  });
  for (size_t i = 0; i < contradictions.size() && i < 20; ++i) log_line(contradictions[i].message);
  return report;
}

}  // namespace vesk::engine::external::scip
