// Small operations over the plain records and the symbol table.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/graph/slack.hpp"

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

namespace {

// Texts this short live inside the string itself; a piece saves nothing.
constexpr size_t kMinSharedBytes = 16;
// How far into its first row a text may start and still be looked for: declarations start
// near the line's beginning, and a long minified line must not make the search quadratic.
constexpr size_t kRowWindow = 4096;

// The start row a POSITION cell written by the parsers names ("start_line":N), or none.
std::optional<uint32_t> start_row_hint(const Cell& c) {
  if (c.kind != CellType::POSITION || c.payload.kind != PayloadKind::Json) return std::nullopt;
  std::string_view v = c.payload.data.view();
  constexpr std::string_view kKey = "\"start_line\":";
  size_t at = v.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  at += kKey.size();
  uint64_t row = 0;
  size_t digits = 0;
  for (; at < v.size() && v[at] >= '0' && v[at] <= '9' && digits < 10; ++at, ++digits)
    row = row * 10 + static_cast<uint64_t>(v[at] - '0');
  if (digits == 0 || row > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(row);
}

// Where `text` starts in `source` at or after `from` and before `from + window`, or npos.
size_t find_near(std::string_view source, std::string_view text, size_t from, size_t window) {
  if (text.empty() || from >= source.size()) return std::string_view::npos;
  size_t last = std::min(from + window, source.size());
  const char* base = source.data();
  for (size_t p = from; p < last;) {
    const void* hit = std::memchr(base + p, text[0], last - p);
    if (hit == nullptr) break;
    p = static_cast<size_t>(static_cast<const char*>(hit) - base);
    if (source.size() - p >= text.size() && std::memcmp(base + p, text.data(), text.size()) == 0)
      return p;
    ++p;
  }
  return std::string_view::npos;
}

// Moves the node cells that are pieces of another buffer holding all of `source` onto
// `shared`, at the same places; that copy is freed once nothing else reads from it.
void rebase_whole_copies(FileParse& fp, std::string_view source, const CellData::Buffer& shared) {
  const std::string* same = nullptr;   // last buffer found to hold `source`
  const std::string* other = nullptr;  // last buffer found not to
  for (Node& n : fp.nodes) {
    for (Cell& c : n.cells) {
      const CellData::Buffer* b = c.payload.data.piece_buffer();
      if (!b || !*b || b->get() == shared.get() || b->get() == other) continue;
      const std::string* copy = b->get();
      if (copy != same) {
        if (copy->size() != source.size() || std::string_view(*copy) != source) {
          other = copy;
          continue;
        }
        same = copy;
      }
      std::string_view v = c.payload.data.view();
      size_t at = static_cast<size_t>(v.data() - copy->data());
      c.payload.data = CellData::piece(shared, at, v.size());
    }
  }
}

}  // namespace

size_t share_code_text(FileParse& fp, std::string_view source, const CellData::Buffer& shared_in) {
  const CellData::Buffer& shared =
      shared_in && shared_in->data() == source.data() && shared_in->size() == source.size()
          ? shared_in
          : CellData::Buffer();
  if (shared && !source.empty()) rebase_whole_copies(fp, source, shared);
  CellData::Buffer buf;
  // The file's own text when a MODULE holds all of it: adopting it copies nothing.
  for (Node& n : fp.nodes) {
    for (Cell& c : n.cells) {
      if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Text) continue;
      if (c.payload.data.is_piece() || c.payload.data.size() != source.size()) continue;
      if (c.payload.data.size() < kMinSharedBytes || c.payload.data.view() != source) continue;
      if (shared) {
        buf = shared;
      } else {
        buf = std::make_shared<const std::string>(c.payload.data.take());
      }
      c.payload.data = CellData::piece(buf, 0, source.size());
      break;
    }
    if (buf) break;
  }
  // Where each owned CODE text stands in the file.
  struct Found {
    CellData* data;
    size_t at;
  };
  std::vector<Found> found;
  size_t found_bytes = 0;
  std::vector<uint32_t> row_starts;
  for (Node& n : fp.nodes) {
    std::optional<uint32_t> row;
    bool row_read = false;
    for (Cell& c : n.cells) {
      if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Text) continue;
      if (c.payload.data.is_piece() || c.payload.data.size() < kMinSharedBytes) continue;
      if (!row_read) {
        row_read = true;
        for (const Cell& p : n.cells)
          if ((row = start_row_hint(p))) break;
      }
      if (!row) continue;
      if (row_starts.empty()) {
        row_starts.push_back(0);
        for (size_t i = 0; i < source.size(); ++i)
          if (source[i] == '\n') row_starts.push_back(static_cast<uint32_t>(i + 1));
      }
      if (*row >= row_starts.size()) continue;
      size_t from = row_starts[*row];
      size_t line_end = *row + 1 < row_starts.size() ? row_starts[*row + 1] : source.size();
      size_t at = find_near(source, c.payload.data.view(), from, std::min(kRowWindow, line_end - from));
      if (at == std::string_view::npos) continue;
      found.push_back({&c.payload.data, at});
      found_bytes += c.payload.data.size();
    }
  }
  // A copy of the file made only for these texts must hold fewer bytes than they do: a parser
  // that cut its own declarations from its copy leaves only the few an extractor added, and
  // a second copy of the whole file for them would hold more than it saves.
  if (!buf && found_bytes < source.size()) return 0;
  bool adopted = buf != nullptr;
  if (!buf && !found.empty()) buf = shared ? shared : std::make_shared<const std::string>(source);
  for (const Found& f : found) *f.data = CellData::piece(buf, f.at, f.data->size());
  return found.size() + (adopted ? 1 : 0);
}

size_t pool_cell_blocks(FileParse& fp) {
  size_t bytes = 0, count = 0;
  auto tally = [&](std::span<const Cell> cells) {
    for (const Cell& c : cells)
      if (c.payload.data.is_block()) bytes += c.payload.data.size(), ++count;
  };
  for (const Node& n : fp.nodes) tally(n.cells);
  for (const Edge& e : fp.edges) tally(e.cells);
  // One block gains nothing; a piece can address at most 4 GiB.
  if (count < 2 || bytes > UINT32_MAX) return 0;
  std::string text;
  text.reserve(bytes);
  auto gather = [&](std::span<const Cell> cells) {
    for (const Cell& c : cells)
      if (c.payload.data.is_block()) text += c.payload.data.view();
  };
  for (const Node& n : fp.nodes) gather(n.cells);
  for (const Edge& e : fp.edges) gather(e.cells);
  auto buf = std::make_shared<const std::string>(std::move(text));
  size_t at = 0;
  auto place = [&](std::span<Cell> cells) {
    for (Cell& c : cells) {
      if (!c.payload.data.is_block()) continue;
      size_t len = c.payload.data.size();
      c.payload.data = CellData::piece(buf, at, len);
      at += len;
    }
  };
  for (Node& n : fp.nodes) place(n.cells);
  for (Edge& e : fp.edges) place(e.cells);
  return count;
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

KotlinCounts& KotlinCounts::operator+=(const KotlinCounts& o) {
  stereotypes += o.stereotypes;
  spring_routes += o.spring_routes;
  composed += o.composed;
  injects += o.injects;
  entities += o.entities;
  repos += o.repos;
  ktor_ast_routes += o.ktor_ast_routes;
  ktor_handled_by += o.ktor_handled_by;
  ktor_text_scan += o.ktor_text_scan;
  retrofit_endpoints += o.retrofit_endpoints;
  components += o.components;
  spring_clients += o.spring_clients;
  ktor_client_endpoints += o.ktor_client_endpoints;
  return *this;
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

bool is_titled_test(const CodeNav& nav, NodeId id) {
  if (nav.facts.empty()) return false;
  auto f = nav.facts.find(id);
  return f != nav.facts.end() &&
         std::any_of(f->second.begin(), f->second.end(),
                     [](const NavFact& fact) { return std::holds_alternative<FactTestCase>(fact); });
}

void add_nav_fact(CodeNav& nav, NodeId id, NavFact fact) {
  auto& list = nav.facts[id];
  if (std::find(list.begin(), list.end(), fact) == list.end()) list.push_back(std::move(fact));
}

namespace {

// Folds the fields of a fact into one hash; equal facts hash alike, and the set compares
// facts whose hashes meet, so a field left out would only cost more comparisons.
struct FactHasher {
  uint64_t h;
  void mix(uint64_t v) { h = (h ^ v) * 0x100000001b3ull + (h >> 29); }
  void mix(const std::string& s) { mix(std::hash<std::string_view>{}(s)); }
  void mix(const Mount& m) {
    mix(m.index());
    std::visit([&](const auto& v) { fields(v); }, m);
  }
  void fields(const MountPrefix& v) { mix(v.prefix); }
  void fields(const MountParam& v) { mix(v.fn_qname), mix(v.index), mix(v.suffix); }
  void fields(const MountField& v) { mix(v.owner), mix(v.field), mix(v.suffix); }
  void fields(const FactDeclaresFn& v) { mix(v.ns), mix(v.name); }
  void fields(const FactUsingNamespace& v) { mix(v.within), mix(v.ns); }
  void fields(const FactUsingName& v) { mix(v.within), mix(v.ns), mix(v.name); }
  void fields(const FactMountArg& v) { mix(v.line), mix(v.callee), mix(v.arg), mix(v.mount); }
  void fields(const FactFieldMount& v) { mix(v.owner), mix(v.field), mix(v.mount); }
  void fields(const FactInternalFn& v) { mix(v.name); }
  void fields(const FactClientHost& v) { mix(v.via), mix(v.host), mix(v.line); }
  void fields(const FactClientBase& v) { mix(v.via), mix(v.expr), mix(v.line); }
  void fields(const FactValueLiteral& v) { mix(v.name), mix(v.value); }
  void fields(const FactAbstract&) {}
  void fields(const FactUrlPrefix& v) { mix(v.key); }
  void fields(const FactTypeAlias& v) { mix(v.name), mix(v.shape); }
  void fields(const FactPackage& v) { mix(v.ns); }
  void fields(const FactTemplate&) {}
  void fields(const FactNamespaceAlias& v) { mix(v.within), mix(v.name), mix(v.ns); }
  void fields(const FactListAppend& v) { mix(v.list), mix(v.fn); }
  void fields(const FactTestCase&) {}
  void fields(const FactFieldType& v) { mix(v.field), mix(v.type); }
};

}  // namespace

uint64_t nav_fact_hash(const NavFact& fact) {
  FactHasher f{0xcbf29ce484222325ull};
  f.mix(fact.index());
  std::visit([&](const auto& v) { f.fields(v); }, fact);
  return f.h;
}

bool add_nav_fact(CodeNav& nav, NavFactSet& set, NavFact fact) {
  auto& list = nav.facts[set.id];
  const uint64_t h = nav_fact_hash(fact);
  auto [from, to] = set.at.equal_range(h);
  for (auto it = from; it != to; ++it)
    if (list[it->second] == fact) return false;
  set.at.emplace(h, static_cast<uint32_t>(list.size()));
  list.push_back(std::move(fact));
  return true;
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

namespace {

// A list shrunk to its size, as shrink_to_fit does (the records moved into a block of their
// own size), its new block touched in slices on the runner first when it is large.
template <class T>
void shrink_list(std::vector<T>& v, SlackRunner run, TouchPages touch) {
  if (v.capacity() == v.size()) return;
  constexpr size_t kSlice = size_t{1} << 20;
  const size_t bytes = v.size() * sizeof(T);
  if (!run || !touch || bytes < 2 * kSlice) {
    v.shrink_to_fit();
    return;
  }
  std::vector<T> tight;
  tight.reserve(v.size());
  char* block = reinterpret_cast<char*>(tight.data());
  run((bytes + kSlice - 1) / kSlice,
      [&](size_t k) { touch(block + k * kSlice, std::min(kSlice, bytes - k * kSlice)); });
  tight.insert(tight.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  v.swap(tight);
}

}  // namespace

void release_slack(Graph& g, SlackRunner run, TouchPages touch) {
  // A vector of node cells or an edge's list, which a shrink brings back inline.
  auto cells = [](auto& v) {
    if (v.capacity() > v.size()) v.shrink_to_fit();
  };
  // Each list is its own: they shrink side by side, the old blocks freed by the same jobs.
  std::vector<std::function<void()>> lists;
  for (auto& r : g.repos) {
    lists.push_back([&r, run, touch] { shrink_list(r.edges, run, touch); });
    lists.push_back([&r, run, touch] { shrink_list(r.nodes, run, touch); });
    lists.push_back([&r, run, touch] { shrink_list(r.calls, run, touch); });
    lists.push_back([&r, run, touch] { shrink_list(r.unresolved, run, touch); });
  }
  lists.push_back([&g, run, touch] { shrink_list(g.cross_edges, run, touch); });
  if (run) {
    run(lists.size(), [&](size_t k) { lists[k](); });
  } else {
    for (auto& shrink : lists) shrink();
  }
  // Each record's cell list is its own: chunks of records touch disjoint lists.
  constexpr size_t kChunk = 8192;
  auto each_chunk = [&](auto& records) {
    size_t chunks = (records.size() + kChunk - 1) / kChunk;
    auto job = [&](size_t k) {
      for (size_t i = k * kChunk; i < std::min(records.size(), (k + 1) * kChunk); ++i)
        cells(records[i].cells);
    };
    if (run && chunks > 1) run(chunks, job);
    else
      for (size_t k = 0; k < chunks; ++k) job(k);
  };
  for (auto& r : g.repos) {
    each_chunk(r.nodes);
    each_chunk(r.edges);
  }
  each_chunk(g.cross_edges);
}

BinderTables take_binder_tables(CodeNav& nav) {
  BinderTables out;
  out.member_types.swap(nav.member_types);
  out.local_types.swap(nav.local_types);
  out.return_types.swap(nav.return_types);
  out.signatures.swap(nav.signatures);
  return out;
}

void sort_cross_edges(Graph& g) {
  if (g.cross_edges.size() < 2) return;
  std::stable_sort(g.cross_edges.begin(), g.cross_edges.end());
}

}  // namespace vesk::graph
