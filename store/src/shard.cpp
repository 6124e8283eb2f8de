// Repository shards and the cross-edge container. A shard's sections are "code" (the
// repository graph's navigation record) then "strings"; the cross-edge container holds only
// "strings". The "code" section is one archive whose 96-byte root holds twelve lists:
//   1 names (u64 id, text)   2 qnames (u64 id, text)   3 parents (u64 id, u64 parent)
//   4 children (u64 id, list u64)   5 modules by qname (text, u64 id)
//   6-9 module members, type methods, interface methods, import bindings
//       (u64 id, list of (text, u64 id))
//   10 call sites (32 B: u64 from, qualifier, u32 line at 28)
//   11 unresolved refs (48 B: u64 from, u64 from_module, qualifier at 16, u32 category at 36,
//      u32 line at 40)   12 node ids (u64)
// A qualifier is 20 bytes: u8 variant tag, then one or two texts at 4 and 12. Maps are written
// sorted (ids ascending, texts bytewise) so an equal graph always gives equal bytes.
#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_map>

#include <fmt/format.h>

#include "archive.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/store/gmap.hpp"

namespace vesk::store::gmap {
namespace {

using archive::Ref;
using graph::NodeId;

template <class Map>
std::vector<typename Map::const_pointer> sorted_by_key(const Map& m) {
  std::vector<typename Map::const_pointer> v;
  v.reserve(m.size());
  for (const auto& kv : m) v.push_back(&kv);
  std::sort(v.begin(), v.end(), [](auto a, auto b) { return a->first < b->first; });
  return v;
}

struct QualifierData {
  uint8_t tag = 0;
  std::string_view a, b;
  Ref ra, rb;
};

QualifierData qualifier_data(archive::Writer& w, const graph::CallQualifier& q) {
  QualifierData d;
  d.tag = static_cast<uint8_t>(q.index());
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, graph::QAttribute>) {
          d.a = v.base;
          d.b = v.name;
        } else if constexpr (std::is_same_v<T, graph::QComplexReceiver>) {
          d.a = v.receiver;
          d.b = v.name;
        } else {
          d.a = v.name;
        }
      },
      q);
  d.ra = w.text_data(d.a);
  if (d.tag >= 3) d.rb = w.text_data(d.b);
  return d;
}

void put_qualifier(archive::Writer& w, uint64_t at, const QualifierData& d) {
  w.put_u8(at, d.tag);
  w.put_text(at + 4, d.a, d.ra);
  if (d.tag >= 3) w.put_text(at + 12, d.b, d.rb);
}

graph::CallQualifier read_qualifier(archive::Reader& r, uint64_t at, uint64_t rec) {
  uint8_t tag = r.u8(at);
  std::string a = r.text(at + 4, rec);
  switch (tag) {
    case 0: return graph::QBare{std::move(a)};
    case 1: return graph::QSelfMethod{std::move(a)};
    case 2: return graph::QSuperMethod{std::move(a)};
    case 3: return graph::QAttribute{std::move(a), r.text(at + 12, rec)};
    case 4: return graph::QComplexReceiver{std::move(a), r.text(at + 12, rec)};
    default: r.ok = false; return graph::QBare{};
  }
}

// (id, text) lists: names and qnames.
Ref write_id_texts(archive::Writer& w, const graph::IdMap<std::string>& m) {
  auto rows = sorted_by_key(m);
  std::vector<Ref> data;
  for (auto p : rows) data.push_back(w.text_data(p->second));
  Ref arr = w.begin_array(rows.size(), 16, 8);
  for (size_t i = 0; i < rows.size(); ++i) {
    w.put_u64(arr.pos + i * 16, rows[i]->first);
    w.put_text(arr.pos + i * 16 + 8, rows[i]->second, data[i]);
  }
  return arr;
}

// (text, id) lists, sorted by text.
Ref write_text_ids(archive::Writer& w, const std::unordered_map<std::string, NodeId>& m) {
  auto rows = sorted_by_key(m);
  std::vector<Ref> data;
  for (auto p : rows) data.push_back(w.text_data(p->first));
  Ref arr = w.begin_array(rows.size(), 16, 8);
  for (size_t i = 0; i < rows.size(); ++i) {
    w.put_text(arr.pos + i * 16, rows[i]->first, data[i]);
    w.put_u64(arr.pos + i * 16 + 8, rows[i]->second);
  }
  return arr;
}

Ref write_member_index(archive::Writer& w,
                       const std::unordered_map<NodeId, graph::MemberMap>& m) {
  auto rows = sorted_by_key(m);
  std::vector<Ref> inner;
  for (auto p : rows) inner.push_back(write_text_ids(w, p->second));
  Ref arr = w.begin_array(rows.size(), 16, 8);
  for (size_t i = 0; i < rows.size(); ++i) {
    w.put_u64(arr.pos + i * 16, rows[i]->first);
    w.put_list(arr.pos + i * 16 + 8, inner[i]);
  }
  return arr;
}

bool code_record_empty(const graph::RepoGraph& g) {
  return g.nav.names.empty() && g.nav.qnames.empty() && g.nav.parents.empty() &&
         g.nav.children.empty() && g.modules_by_qname.empty() && g.module_members.empty() &&
         g.type_methods.empty() && g.interface_methods.empty() && g.import_bindings.empty() &&
         g.calls.empty() && g.unresolved.empty() && g.node_ids.empty();
}

StoreResult<std::string> encode_code_record(const graph::RepoGraph& g) {
  archive::Writer w;
  Ref names = write_id_texts(w, g.nav.names);
  Ref qnames = write_id_texts(w, g.nav.qnames);
  auto parents_rows = sorted_by_key(g.nav.parents);
  Ref parents = w.begin_array(parents_rows.size(), 16, 8);
  for (size_t i = 0; i < parents_rows.size(); ++i) {
    w.put_u64(parents.pos + i * 16, parents_rows[i]->first);
    w.put_u64(parents.pos + i * 16 + 8, parents_rows[i]->second);
  }
  auto child_rows = sorted_by_key(g.nav.children);
  std::vector<Ref> kids;
  for (auto p : child_rows) {
    Ref a = w.begin_array(p->second.size(), 8, 8);
    for (size_t k = 0; k < p->second.size(); ++k) w.put_u64(a.pos + k * 8, p->second[k]);
    kids.push_back(a);
  }
  Ref children = w.begin_array(child_rows.size(), 16, 8);
  for (size_t i = 0; i < child_rows.size(); ++i) {
    w.put_u64(children.pos + i * 16, child_rows[i]->first);
    w.put_list(children.pos + i * 16 + 8, kids[i]);
  }
  Ref by_qname = write_text_ids(w, g.modules_by_qname);
  Ref members = write_member_index(w, g.module_members);
  Ref types = write_member_index(w, g.type_methods);
  Ref ifaces = write_member_index(w, g.interface_methods);
  Ref imports = write_member_index(w, g.import_bindings);
  std::vector<QualifierData> qd;
  for (const auto& c : g.calls) qd.push_back(qualifier_data(w, c.qualifier));
  Ref calls = w.begin_array(g.calls.size(), 32, 8);
  for (size_t i = 0; i < g.calls.size(); ++i) {
    uint64_t at = calls.pos + i * 32;
    w.put_u64(at, g.calls[i].from);
    put_qualifier(w, at + 8, qd[i]);
    w.put_u32(at + 28, g.calls[i].line);
  }
  qd.clear();
  for (const auto& u : g.unresolved) qd.push_back(qualifier_data(w, u.qualifier));
  Ref unres = w.begin_array(g.unresolved.size(), 48, 8);
  for (size_t i = 0; i < g.unresolved.size(); ++i) {
    uint64_t at = unres.pos + i * 48;
    const auto& u = g.unresolved[i];
    w.put_u64(at, u.from);
    w.put_u64(at + 8, u.from_module);
    put_qualifier(w, at + 16, qd[i]);
    w.put_u32(at + 36, static_cast<uint32_t>(u.category));
    w.put_u32(at + 40, u.line);
  }
  std::vector<NodeId> ids(g.node_ids.begin(), g.node_ids.end());
  std::sort(ids.begin(), ids.end());
  Ref idlist = w.begin_array(ids.size(), 8, 8);
  for (size_t i = 0; i < ids.size(); ++i) w.put_u64(idlist.pos + i * 8, ids[i]);
  uint64_t root = w.begin_record(96, 4);
  Ref lists[12] = {names, qnames, parents, children, by_qname, members,
                   types, ifaces, imports, calls, unres, idlist};
  for (int i = 0; i < 12; ++i) w.put_list(root + 8 * i, lists[i]);
  if (w.failed()) return archive_error("the code record does not fit one archive");
  return std::move(w.bytes());
}

// With no map only checks the index: the same reads, nothing kept.
void read_member_index(archive::Reader& r, uint64_t at, uint64_t rec,
                       std::unordered_map<NodeId, graph::MemberMap>* out) {
  Ref l = r.list(at, rec, 16, 8);
  if (out) out->reserve(out->size() + l.count);
  for (uint64_t i = 0; i < l.count && r.ok; ++i) {
    uint64_t e = l.pos + i * 16;
    uint64_t key = r.u64(e);
    graph::MemberMap* inner = out ? &(*out)[key] : nullptr;
    Ref il = r.list(e + 8, e, 16, 8);
    if (inner) inner->reserve(inner->size() + il.count);
    for (uint64_t k = 0; k < il.count && r.ok; ++k) {
      uint64_t x = il.pos + k * 16;
      std::string_view name = r.text_view(x, x);
      uint64_t id = r.u64(x + 8);
      if (inner) inner->insert_or_assign(std::string(name), id);
    }
  }
}

// A qualifier read through, for a list that is only checked.
void check_qualifier(archive::Reader& r, uint64_t at, uint64_t rec) {
  uint8_t tag = r.u8(at);
  (void)r.text_view(at + 4, rec);
  if (tag == 3 || tag == 4) (void)r.text_view(at + 12, rec);
  else if (tag > 4) r.ok = false;
}

// The code record's lists each fill a map or list of the graph that no other list touches, and
// each reads with a cursor of its own, so they decode side by side; `list` is the list's place
// in the root (2 parents .. 11 node ids; names and qnames are TextLists). A later entry for a
// key replaces an earlier one, as each list is read in order. With no graph the list is only
// checked: every read a decode makes, nothing kept.
constexpr size_t kCodeLists = 12;
constexpr const char* kCodeNoValidate =
    "section 'code': archive does not validate (same format version, different layout: a dev "
    "build from another commit, or a damaged file)";

bool decode_code_list(std::span<const uint8_t> bytes, size_t list, graph::RepoGraph* g) {
  archive::Reader r(bytes);
  uint64_t root = r.root(96, 4);
  uint64_t at = root + 8 * list;
  switch (list) {
    case 2: {
      Ref parents = r.list(at, root, 16, 8);
      if (g) g->nav.parents.reserve(parents.count);
      for (uint64_t i = 0; i < parents.count && r.ok; ++i) {
        uint64_t id = r.u64(parents.pos + i * 16), parent = r.u64(parents.pos + i * 16 + 8);
        if (g) g->nav.parents.insert_or_assign(id, parent);
      }
      break;
    }
    case 3: {
      Ref children = r.list(at, root, 16, 8);
      if (g) g->nav.children.reserve(children.count);
      for (uint64_t i = 0; i < children.count && r.ok; ++i) {
        uint64_t e = children.pos + i * 16;
        uint64_t id = r.u64(e);
        std::vector<NodeId>* kids = g ? &g->nav.children[id] : nullptr;
        Ref k = r.list(e + 8, e, 8, 8);
        if (kids) kids->reserve(kids->size() + k.count);
        for (uint64_t j = 0; j < k.count && r.ok; ++j) {
          uint64_t kid = r.u64(k.pos + j * 8);
          if (kids) kids->push_back(kid);
        }
      }
      break;
    }
    case 4: {
      Ref byq = r.list(at, root, 16, 8);
      if (g) g->modules_by_qname.reserve(byq.count);
      for (uint64_t i = 0; i < byq.count && r.ok; ++i) {
        uint64_t e = byq.pos + i * 16;
        std::string_view q = r.text_view(e, e);
        uint64_t id = r.u64(e + 8);
        if (g) g->modules_by_qname.insert_or_assign(std::string(q), id);
      }
      break;
    }
    case 5: read_member_index(r, at, root, g ? &g->module_members : nullptr); break;
    case 6: read_member_index(r, at, root, g ? &g->type_methods : nullptr); break;
    case 7: read_member_index(r, at, root, g ? &g->interface_methods : nullptr); break;
    case 8: read_member_index(r, at, root, g ? &g->import_bindings : nullptr); break;
    case 9: {
      Ref calls = r.list(at, root, 32, 8);
      if (g) g->calls.reserve(calls.count);
      for (uint64_t i = 0; i < calls.count && r.ok; ++i) {
        uint64_t e = calls.pos + i * 32;
        if (!g) {
          (void)r.u64(e);
          check_qualifier(r, e + 8, e);
          (void)r.u32(e + 28);
          continue;
        }
        graph::CallSite c;
        c.from = r.u64(e);
        c.qualifier = read_qualifier(r, e + 8, e);
        c.line = r.u32(e + 28);
        g->calls.push_back(std::move(c));
      }
      break;
    }
    case 10: {
      Ref unres = r.list(at, root, 48, 8);
      if (g) g->unresolved.reserve(unres.count);
      for (uint64_t i = 0; i < unres.count && r.ok; ++i) {
        uint64_t e = unres.pos + i * 48;
        if (!g) {
          (void)r.u64(e);
          (void)r.u64(e + 8);
          check_qualifier(r, e + 16, e);
          (void)r.u32(e + 36);
          (void)r.u32(e + 40);
          continue;
        }
        graph::UnresolvedRef u;
        u.from = r.u64(e);
        u.from_module = r.u64(e + 8);
        u.qualifier = read_qualifier(r, e + 16, e);
        u.category = static_cast<graph::EdgeCategory>(r.u32(e + 36));
        u.line = r.u32(e + 40);
        g->unresolved.push_back(std::move(u));
      }
      break;
    }
    default: {
      Ref ids = r.list(at, root, 8, 8);
      if (g) g->node_ids.reserve(ids.count);
      for (uint64_t i = 0; i < ids.count && r.ok; ++i) {
        uint64_t id = r.u64(ids.pos + i * 8);
        if (g) g->node_ids.insert(id);
      }
      break;
    }
  }
  return r.ok;
}

// Names and qnames, one text per node: most of their cost is an allocation per text. The texts
// are copied out in chunks side by side; the chunk that finishes last puts them into the map
// in list order, so the map is the one a single pass makes.
struct TextList {
  graph::IdMap<std::string>* out = nullptr;
  Ref list;
  bool ok = true;                                 // the list itself
  std::vector<std::pair<NodeId, std::string>> rows;
  std::vector<uint8_t> chunk_ok;
  std::atomic<size_t> left{0};                    // chunks not yet done
};
constexpr uint64_t kTextChunk = 8192;

void open_text_list(std::span<const uint8_t> bytes, size_t list, TextList& t) {
  archive::Reader r(bytes);
  uint64_t root = r.root(96, 4);
  t.list = r.list(root + 8 * list, root, 16, 8);
  t.ok = r.ok;
  if (!t.ok) return;
  t.rows.resize(t.list.count);
  t.chunk_ok.assign((t.list.count + kTextChunk - 1) / kTextChunk, 1);
  t.left = t.chunk_ok.size();
}

void decode_text_chunk(std::span<const uint8_t> bytes, TextList& t, size_t k) {
  archive::Reader r(bytes);
  for (uint64_t i = k * kTextChunk; i < std::min(t.list.count, (k + 1) * kTextChunk) && r.ok; ++i) {
    uint64_t e = t.list.pos + i * 16;
    t.rows[i] = {r.u64(e), std::string(r.text_view(e + 8, e))};
  }
  t.chunk_ok[k] = r.ok;
  if (t.left.fetch_sub(1) != 1) return;
  if (std::find(t.chunk_ok.begin(), t.chunk_ok.end(), 0) != t.chunk_ok.end()) return;
  t.out->reserve(t.out->size() + t.rows.size());
  for (auto& [id, text] : t.rows) t.out->insert_or_assign(id, std::move(text));
  t.rows = {};
}

bool text_list_ok(const TextList& t) {
  return t.ok && std::find(t.chunk_ok.begin(), t.chunk_ok.end(), 0) == t.chunk_ok.end();
}

// The jobs that fill a repository graph's maps from its code record (`bytes`, or none when the
// shard has no code section): the text lists' chunks, then lists 2..11. Each job fills maps
// no other job touches, so they run side by side in any order; the kind map is the caller's.
struct CodeMapJobs {
  std::span<const uint8_t> bytes;
  bool has_code = false;
  graph::RepoGraph* g = nullptr;
  std::array<TextList, 2> text_lists;  // qnames, names
  std::vector<std::pair<TextList*, size_t>> text_chunks;
  std::array<bool, kCodeLists> list_ok{};
};

void open_code_jobs(CodeMapJobs& j, std::span<const uint8_t> bytes, bool has_code, graph::RepoGraph& g) {
  j.bytes = bytes;
  j.has_code = has_code;
  j.g = &g;
  j.list_ok.fill(true);
  j.text_lists[0].out = &g.nav.qnames;
  j.text_lists[1].out = &g.nav.names;
  if (!has_code) return;
  open_text_list(bytes, 1, j.text_lists[0]);
  open_text_list(bytes, 0, j.text_lists[1]);
  for (auto& t : j.text_lists)
    for (size_t k = 0; k < t.chunk_ok.size(); ++k) j.text_chunks.emplace_back(&t, k);
}

size_t code_job_count(const CodeMapJobs& j) { return j.text_chunks.size() + (kCodeLists - 2); }

void run_code_job(CodeMapJobs& j, size_t i) {
  if (i < j.text_chunks.size()) {
    decode_text_chunk(j.bytes, *j.text_chunks[i].first, j.text_chunks[i].second);
  } else if (j.has_code) {
    size_t list = 2 + (i - j.text_chunks.size());
    j.list_ok[list] = decode_code_list(j.bytes, list, j.g);
  }
}

bool code_jobs_ok(CodeMapJobs& j) {
  j.list_ok[0] = text_list_ok(j.text_lists[1]);
  j.list_ok[1] = text_list_ok(j.text_lists[0]);
  return std::find(j.list_ok.begin(), j.list_ok.end(), false) == j.list_ok.end();
}

// Fills the maps of `g` from a code record and its kinds, with the record's jobs and the kind
// map side by side; false when a list does not read back whole.
bool fill_code_maps(std::span<const uint8_t> bytes, std::span<const std::pair<NodeId, graph::NodeKind>> kinds,
                    graph::RepoGraph& g, RunIndexed run) {
  CodeMapJobs jobs;
  open_code_jobs(jobs, bytes, true, g);
  const size_t n = 1 + code_job_count(jobs);
  auto fill = [&](size_t i) {
    if (i > 0) {
      run_code_job(jobs, i - 1);
      return;
    }
    g.nav.kinds.reserve(kinds.size());
    for (const auto& [id, kind] : kinds) g.nav.kinds.insert_or_assign(id, kind);
  };
  if (run) run(n, fill);
  else
    for (size_t i = 0; i < n; ++i) fill(i);
  return code_jobs_ok(jobs);
}

// An (id, text) list read as views into `bytes`; `sorted` is cleared unless the ids ascend
// with none twice.
bool read_id_views(std::span<const uint8_t> bytes, size_t list,
                   std::vector<std::pair<NodeId, std::string_view>>& out, bool& sorted) {
  archive::Reader r(bytes);
  uint64_t root = r.root(96, 4);
  Ref l = r.list(root + 8 * list, root, 16, 8);
  if (r.ok) out.reserve(l.count);
  for (uint64_t i = 0; i < l.count && r.ok; ++i) {
    uint64_t e = l.pos + i * 16;
    NodeId id = r.u64(e);
    if (!out.empty() && out.back().first >= id) sorted = false;
    out.emplace_back(id, r.text_view(e + 8, e));
  }
  return r.ok;
}

bool read_parent_rows(std::span<const uint8_t> bytes, std::vector<std::pair<NodeId, NodeId>>& out,
                      bool& sorted) {
  archive::Reader r(bytes);
  uint64_t root = r.root(96, 4);
  Ref l = r.list(root + 8 * 2, root, 16, 8);
  if (r.ok) out.reserve(l.count);
  for (uint64_t i = 0; i < l.count && r.ok; ++i) {
    NodeId id = r.u64(l.pos + i * 16);
    if (!out.empty() && out.back().first >= id) sorted = false;
    out.emplace_back(id, r.u64(l.pos + i * 16 + 8));
  }
  return r.ok;
}

StoreResult<EncodedShard> finish(GmapCore core, const SourceReader* reader,
                                 std::optional<std::string> code, EncodedShard out,
                                 RunIndexed run = nullptr) {
  auto strings = build_shard_sections(core, reader, out.counts, run);
  if (!strings) return std::unexpected(strings.error());
  std::vector<NamedBytes> sections;
  if (code) {
    out.counts.code_section = true;
    sections.push_back({"code", std::move(*code)});
  }
  if (*strings) sections.push_back({"strings", std::move(**strings)});
  auto bytes = write_container(std::move(core), sections);
  if (!bytes) return std::unexpected(bytes.error());
  out.bytes = std::move(*bytes);
  return out;
}

}  // namespace

StoreResult<EncodedShard> encode_code_shard(const graph::RepoGraph& g, const SourceReader* reader,
                                            RunIndexed run) {
  GmapCore core = write_registries();
  core.repo = g.repo;
  core.nodes = g.nodes;
  core.edges = g.edges;
  for (const auto& [id, kind] : g.nav.kinds) core.kinds.push_back({id, static_cast<uint32_t>(kind)});
  EncodedShard out;
  if (!g.interface_methods.empty()) {
    size_t methods = 0;
    for (const auto& [id, m] : g.interface_methods) methods += m.size();
    out.lines.push_back(fmt::format("[gmap] code symbols: repo={} iface_owners={} iface_methods={}",
                                    g.repo, g.interface_methods.size(), methods));
  }
  std::optional<std::string> code;
  if (!code_record_empty(g)) {
    auto rec = encode_code_record(g);
    if (!rec) return std::unexpected(rec.error());
    code = std::move(*rec);
  }
  return finish(std::move(core), reader, std::move(code), std::move(out), run);
}

StoreResult<EncodedShard> build_cross_stack(const std::vector<graph::Edge>& cross) {
  GmapCore core = write_registries();
  core.repo = graph::repo_id("cross_stack");
  core.edges = cross;
  return finish(std::move(core), nullptr, std::nullopt, EncodedShard{});
}

StoreResult<DecodedShard> decode_shard(GmapFile& f, const SourceBatchReader* reader, RunIndexed run,
                                       bool defer_code) {
  auto core = take_core(f);
  if (!core) return std::unexpected(core.error());
  auto table = strings_section(f);
  if (!table) return std::unexpected(table.error());
  if (auto done = decode_strings(*table, core->edges, run); !done) return std::unexpected(done.error());
  DecodedShard out;
  std::span<const std::string> texts;
  if (*table) texts = **table;
  // Spans are decoded in node order first, so a damaged one is reported before any file is
  // read; then each named file is read once and its spans cut from it on the pool, the files
  // read a batch at a time (one buffer, one directory opened for its files). All of it is one
  // item beside the code record's, its batches a map of their own.
  struct SpanAt {
    graph::Cell* cell;
    graph::RepoId repo;
    CodeSpanRef span;
  };
  struct FileSpans {
    graph::RepoId repo;
    std::string_view file;
    size_t first = 0, last = 0;  // its spans: [first, last) in by_file
  };
  std::vector<SpanAt> spans;
  std::vector<FileSpans> files;
  std::vector<size_t> by_file;                      // span indexes, file after file
  std::vector<std::pair<size_t, size_t>> batches;  // [first, last) in files
  std::vector<std::optional<graph::CellData>> texts_out;
  std::optional<StoreError> span_error;
  auto cut = [&](size_t bi) {
    auto [first, last] = batches[bi];
    std::vector<std::string_view> names;
    for (size_t fi = first; fi < last; ++fi) names.push_back(files[fi].file);
    SourceBatch got = (*reader)(files[first].repo, names);
    if (!got.bytes) return;
    for (size_t fi = first; fi < last; ++fi) {
      const auto& at = fi - first < got.files.size() ? got.files[fi - first] : std::nullopt;
      if (!at) continue;
      auto [offset, size] = *at;
      if (offset > got.bytes->size() || size > got.bytes->size() - offset) continue;
      std::span<const size_t> own(by_file.data() + files[fi].first, files[fi].last - files[fi].first);
      // Nested declarations share bytes: when the spans cover more than the file, one check
      // of the whole file is less reading than one per span.
      uint64_t covered = 0;
      for (size_t k : own) covered += spans[k].span.end - std::min(spans[k].span.start, spans[k].span.end);
      bool file_utf8 = covered > size && vesk::text::valid_utf8(std::string_view(*got.bytes).substr(offset, size));
      for (size_t k : own) texts_out[k] = rehydrate_span_in(spans[k].span, got.bytes, offset, size, file_utf8);
    }
  };
  // Chunks of nodes decode their spans side by side; the first failing chunk in node order
  // names the error, so it is the one an in-order pass meets.
  constexpr size_t kSpanChunk = 4096;
  auto decode_spans = [&] {
    const size_t chunks = (core->nodes.size() + kSpanChunk - 1) / kSpanChunk;
    std::vector<std::vector<SpanAt>> found(chunks);
    std::vector<std::optional<StoreError>> failed(chunks);
    auto chunk = [&](size_t k) {
      for (size_t i = k * kSpanChunk; i < std::min(core->nodes.size(), (k + 1) * kSpanChunk); ++i) {
        auto& n = core->nodes[i];
        for (auto& c : n.cells) {
          if (c.kind != graph::CellType::CODE || c.payload.kind != graph::PayloadKind::Bytes ||
              c.payload.data.empty() || c.payload.data[0] != 2)
            continue;
          auto span = decode_code_span_ref(c.payload.data, texts.size());
          if (!span) {
            failed[k] = corrupt(fmt::format("CODE span of node {} ({}): {}", i, n.id, span.error())).error();
            return;
          }
          found[k].push_back({&c, n.repo, *span});
        }
      }
    };
    if (run && chunks > 1) {
      run(chunks, chunk);
    } else {
      for (size_t k = 0; k < chunks; ++k) {
        chunk(k);
        if (failed[k]) break;
      }
    }
    size_t total = 0;
    for (size_t k = 0; k < chunks; ++k) {
      if (failed[k]) {
        span_error = std::move(failed[k]);
        return;
      }
      total += found[k].size();
    }
    spans.reserve(total);
    for (auto& f : found) spans.insert(spans.end(), f.begin(), f.end());
  };
  auto spans_and_files = [&] {
    decode_spans();
    if (span_error) return;
    texts_out.resize(spans.size());
    if (!reader) return;
    // A file is read as the repository of the first node naming it, as it always was. Files
    // are told apart by their text: the table entry of a span is looked at once. The spans of
    // each file are then laid out file after file (a counting sort, in span order).
    constexpr size_t kUnseen = SIZE_MAX;
    std::vector<size_t> file_at_entry(texts.size(), kUnseen);
    std::unordered_map<std::string_view, size_t> file_of;
    std::vector<size_t> file_of_span(spans.size());
    for (size_t k = 0; k < spans.size(); ++k) {
      size_t& fi = file_at_entry[spans[k].span.file];
      if (fi == kUnseen) {
        std::string_view text = texts[spans[k].span.file];
        auto [it, fresh] = file_of.try_emplace(text, files.size());
        if (fresh) files.push_back({spans[k].repo, text});
        fi = it->second;
      }
      file_of_span[k] = fi;
      ++files[fi].last;
    }
    size_t at = 0;
    for (auto& f : files) {
      f.first = at;
      at += f.last;
      f.last = f.first;
    }
    by_file.resize(spans.size());
    for (size_t k = 0; k < spans.size(); ++k) by_file[files[file_of_span[k]].last++] = k;
    // Runs of files of one repository, at most this many: a batch holds a descriptor per file
    // until it is read.
    constexpr size_t kBatchFiles = 32;
    for (size_t fi = 0; fi < files.size(); ++fi)
      if (batches.empty() || batches.back().second - batches.back().first == kBatchFiles ||
          files[batches.back().first].repo != files[fi].repo)
        batches.push_back({fi, fi + 1});
      else
        ++batches.back().second;
    if (run) run(batches.size(), cut);
    else
      for (size_t bi = 0; bi < batches.size(); ++bi) cut(bi);
  };
  // The "code" section decodes into the graph's own maps, apart from every cell: its lists
  // (the text lists in chunks) and the kind map run as more items ahead of the file reads,
  // the longest first, and a failure is reported after them, where a serial load would meet it.
  // Deferred, the record is copied out and its lists only read through: the kinds, names,
  // qnames and parents as sorted lists for the view, the others checked.
  graph::RepoGraph& g = out.graph;
  const GmapFile::Range* code_section = nullptr;
  for (const auto& s : f.sections)
    if (s.name == "code") {
      code_section = &s;
      break;
    }
  bool code_in_range = code_section == nullptr || code_section->end <= f.bytes.size();
  const bool has_code = code_section && code_in_range;
  std::span<const uint8_t> code_bytes;
  if (has_code) code_bytes = f.bytes.subspan(code_section->start, code_section->end - code_section->start);
  auto decode_kinds = [&] {
    g.nav.kinds.reserve(core->kinds.size());
    for (const auto& k : core->kinds) g.nav.kinds.insert_or_assign(k.node, static_cast<graph::NodeKind>(k.kind));
  };
  std::array<bool, kCodeLists> code_ok;
  code_ok.fill(true);
  const bool deferring = defer_code && has_code;
  std::shared_ptr<std::string> record;
  graph::NavLists lists;
  std::array<bool, 4> sorted{true, true, true, true};  // kinds, names, qnames, parents
  CodeMapJobs jobs;
  size_t items = 0;
  if (deferring) {
    record = std::make_shared<std::string>(reinterpret_cast<const char*>(code_bytes.data()), code_bytes.size());
    code_bytes = std::span(reinterpret_cast<const uint8_t*>(record->data()), record->size());
    // Items: the spans and their files, the kinds, names, qnames and parents, lists 3..11.
    items = 1 + 4 + (kCodeLists - 3);
  } else {
    open_code_jobs(jobs, code_bytes, has_code, g);
    // Items: the spans and their files, the text chunks, the kind map, lists 2..11.
    items = 2 + code_job_count(jobs);
  }
  auto deferred_item = [&](size_t i) {
    switch (i) {
      case 1:
        lists.kinds.reserve(core->kinds.size());
        for (const auto& k : core->kinds) {
          if (!lists.kinds.empty() && lists.kinds.back().first >= k.node) sorted[0] = false;
          lists.kinds.emplace_back(k.node, static_cast<graph::NodeKind>(k.kind));
        }
        break;
      case 2: code_ok[0] = read_id_views(code_bytes, 0, lists.names, sorted[1]); break;
      case 3: code_ok[1] = read_id_views(code_bytes, 1, lists.qnames, sorted[2]); break;
      case 4: code_ok[2] = read_parent_rows(code_bytes, lists.parents, sorted[3]); break;
      default: code_ok[i - 2] = decode_code_list(code_bytes, i - 2, nullptr); break;
    }
  };
  auto item = [&](size_t i) {
    if (i == 0) spans_and_files();
    else if (deferring) deferred_item(i);
    else if (i == 1) decode_kinds();
    else run_code_job(jobs, i - 2);
  };
  if (run) run(items, item);
  else
    for (size_t i = 0; i < items && !span_error; ++i) item(i);
  if (span_error) return std::unexpected(*span_error);
  const bool maps_ok = deferring || code_jobs_ok(jobs);
  for (size_t k = 0; k < spans.size(); ++k) {
    graph::Cell& c = *spans[k].cell;
    if (texts_out[k]) {
      c.payload = {graph::PayloadKind::Text, std::move(*texts_out[k])};
      ++out.rehydrated;
    } else {
      const CodeSpanRef& r = spans[k].span;
      c.payload = {graph::PayloadKind::Json, unresolved_span_json({texts[r.file], r.start, r.end, r.xxh64})};
      ++out.unresolved;
    }
  }
  if (!code_in_range)
    return corrupt(fmt::format("section 'code' range {}..{} outside the mapped file",
                               code_section->start, code_section->end));
  if (!maps_ok || std::find(code_ok.begin(), code_ok.end(), false) != code_ok.end())
    return corrupt(kCodeNoValidate);
  if (deferring) {
    if (std::find(sorted.begin(), sorted.end(), false) == sorted.end())
      out.deferred = DeferredCode{std::move(record), std::move(lists)};
    // Not as a save writes it: the maps are made now, the later entry for an id winning.
    else if (!fill_code_maps(code_bytes, lists.kinds, g, run))
      return corrupt(kCodeNoValidate);
  }
  g.repo = core->repo;
  g.nodes = std::move(core->nodes);
  g.edges = std::move(core->edges);
  return out;
}

bool fill_deferred(const DeferredCode& d, graph::RepoGraph& g, RunIndexed run) {
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(d.record->data()), d.record->size());
  return fill_code_maps(bytes, d.lists.kinds, g, run);
}

}  // namespace vesk::store::gmap
