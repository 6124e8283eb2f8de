// Where the heap of a finished build goes: bytes per structure of the graph (records, cell
// lists, owned cell bytes per cell type, symbol tables, call lists) beside the live heap the
// allocator reports (not a test: figures depend on the machine and the allocator).
// Usage: vesk_graph_bytes <repo>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vesk/engine/build.hpp"
#include "vesk/graph/view.hpp"

namespace {

namespace g = vesk::graph;

// glibc's chunk for a request of n bytes (8 bytes of header, 16-byte steps, 32 at least).
size_t chunk(size_t n) { return n == 0 ? 0 : std::max<size_t>(32, (n + 8 + 15) & ~size_t{15}); }
// Strings of up to 15 characters sit inside the libstdc++ string object and cost no heap. Longer
// ones own capacity + 1 bytes for the terminator: capacity 30 asks for 31 bytes, which chunk
// rounds to 48.
size_t str_heap(const std::string& s) { return s.capacity() > 15 ? chunk(s.capacity() + 1) : 0; }
template <class T>
size_t vec_heap(const std::vector<T>& v) {
  // Capacity, not size, is what the vector allocated. A vector that never grew has capacity 0, and
  // chunk(0) is 0.
  return chunk(v.capacity() * sizeof(T));
}
// Node-based hash maps: one chunk per entry (value, next pointer, cached hash) plus buckets.
template <class M>
size_t map_heap(const M& m, size_t entry) {
  // `entry` is the caller's estimate of the key and value size. An entry of 40 asks for 56 bytes
  // and takes a chunk of 64; the bucket array adds one pointer per bucket.
  return m.size() * chunk(entry + 16) + chunk(m.bucket_count() * sizeof(void*));
}

// An IdMap: its entry blocks (8, 8, 16 ... 1024 entries, then 1024 each), the block list and
// the table of 4-byte entry numbers.
template <class V>
size_t map_heap(const g::IdMap<V>& m, size_t) {
  // The unnamed second parameter keeps the call shape of the general template, so callers pass an
  // entry size for either kind of map. Here it is ignored, because value_type gives the real size.
  size_t n = chunk(m.block_count() * sizeof(void*)) + chunk(m.bucket_count() * 4);
  for (size_t b = 0; b < m.block_count(); ++b) {
    // Blocks 0 and 1 both hold 8 entries, block 2 holds 16 and block 8 holds 8 << 7 = 1024; from
    // block 9 on the size stays 1024. A block is charged in full, however few entries it holds.
    // This must follow the growth rule of IdMap.
    size_t entries = b == 0 ? 8 : b < 9 ? size_t{8} << (b - 1) : 1024;
    n += chunk(entries * sizeof(typename g::IdMap<V>::value_type));
  }
  return n;
}

// Totals for one cell type. Each cell falls into exactly one of inline_n, heap_n, piece_n and
// record_n, so these add up to count. head_bytes and kept_bytes are already part of heap_bytes and
// must not be added to it again, while piece_bytes stays outside it.
struct Tally {
  size_t count = 0, inline_n = 0, heap_n = 0, heap_bytes = 0, piece_n = 0, piece_bytes = 0,
         text_bytes = 0, record_n = 0, head_n = 0, head_bytes = 0, kept_bytes = 0;
};
// Evidence heads seen, so each shared head is counted once.
std::unordered_set<const g::EvidenceHead*> g_heads;

// glibc reports blocks it maps directly in hblkhd and not in uordblks, so large vectors would be
// missed without the second term.
size_t live_heap() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Byte ranges of every piece, so the buffers they share are counted once (the union of the
// ranges is a lower bound on the buffers' bytes).
std::vector<std::pair<const char*, const char*>> g_pieces;
// Unused capacity in the cell lists of nodes and edges, in bytes. It is a share of the list bytes
// already counted, not an addition to them.
size_t g_slack = 0;

// A node's cells are a vector; an edge's list holds one cell inside the edge (counted with
// the edge vector) and has a heap block only once it spilled.
size_t list_heap(const std::vector<g::Cell>& v) { return vec_heap(v); }
// The capacity of an unspilled list must not be charged here: that cell's bytes are already in
// vec_heap(r.edges).
size_t list_heap(const g::CellList& l) { return l.spilled() ? chunk(l.capacity() * sizeof(g::Cell)) : 0; }
size_t list_slack(const std::vector<g::Cell>& v) { return (v.capacity() - v.size()) * sizeof(g::Cell); }
size_t list_slack(const g::CellList& l) {
  return l.spilled() ? (l.capacity() - l.size()) * sizeof(g::Cell) : 0;
}

// Serves both node vectors and edge lists; the list_heap and list_slack overloads pick the right
// arithmetic. Besides its arguments it adds to g_slack, g_heads and g_pieces, so walking the same
// cells twice would count them twice, except for the shared heads.
template <class List>
void add_cells(const List& cells, std::map<std::string, Tally>& by_type, size_t& list_bytes) {
  list_bytes += list_heap(cells);
  g_slack += list_slack(cells);
  for (const auto& c : cells) {
    Tally& t = by_type[std::string(g::cell_type_name(c.kind))];
    ++t.count;
    // text_bytes takes the length of each cell's text wherever it is stored, so it can exceed the
    // heap bytes when texts are inline or shared.
    size_t n = c.payload.data.size();
    t.text_bytes += n;
    // The order of the tests matters: records and pieces must be taken out before the size test,
    // or a long piece would be charged as a block of its own.
    if (auto rec = c.payload.data.evidence_record()) {
      // A record's heap: its head once for all the cells sharing it, and a rendering it kept.
      ++t.record_n;
      size_t bytes = 0;
      // The kept rendering goes into both sums: kept_bytes shows the share, while bytes flows into
      // the type's heap_bytes.
      if (size_t kept = c.payload.data.kept_text_bytes()) t.kept_bytes += chunk(kept + 4), bytes += chunk(kept + 4);
      // insert reports true only the first time a head is met, so the cell type that reaches it
      // first carries its whole cost. The split between types, and between nodes and edges,
      // therefore depends on the walk order, but the total does not.
      if (g_heads.insert(rec->head).second) {
        ++t.head_n;
        t.head_bytes += chunk(g::evidence_head_bytes(*rec->head));
        bytes += chunk(g::evidence_head_bytes(*rec->head));
      }
      t.heap_bytes += bytes;
    } else if (c.payload.data.is_piece()) {
      ++t.piece_n;
      t.piece_bytes += n;
      // Only the range is stored, not the text, so the graph must stay alive until main has merged
      // the ranges.
      g_pieces.emplace_back(c.payload.data.data(), c.payload.data.data() + n);
    } else if (n > 32) {
      // Texts of up to 32 bytes count as inline. The first size charged is 33 bytes, which takes a
      // chunk of 48.
      ++t.heap_n;
      t.heap_bytes += chunk(n);
    } else {
      ++t.inline_n;
    }
  }
}

// A map is ordered by its key, so the rows are copied to a vector to list the largest heap users
// first.
void print_tallies(const char* what, const std::map<std::string, Tally>& by_type) {
  std::vector<std::pair<std::string, Tally>> rows(by_type.begin(), by_type.end());
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.second.heap_bytes > b.second.heap_bytes; });
  for (const auto& [name, t] : rows)
    std::printf("  %s %-14s count=%zu inline=%zu heap=%zu heap_bytes=%zu piece=%zu piece_bytes=%zu text_bytes=%zu "
                "record=%zu heads=%zu head_bytes=%zu kept_bytes=%zu\n",
                what, name.c_str(), t.count, t.inline_n, t.heap_n, t.heap_bytes, t.piece_n,
                t.piece_bytes, t.text_bytes, t.record_n, t.head_n, t.head_bytes, t.kept_bytes);
}

// Each requires test is decided at compile time per variant alternative, so an alternative without
// these fields adds 0. A new alternative whose string has another name would compile and silently
// count as 0.
size_t qualifier_heap(const g::CallQualifier& q) {
  return std::visit(
      [](const auto& v) {
        size_t n = 0;
        if constexpr (requires { v.name; }) n += str_heap(v.name);
        if constexpr (requires { v.base; }) n += str_heap(v.base);
        if constexpr (requires { v.receiver; }) n += str_heap(v.receiver);
        return n;
      },
      q);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vesk_graph_bytes <repo>\n");
    return 2;
  }
  // Baseline taken before the build, so that memory live at startup is subtracted from both
  // figures below.
  size_t live0 = live_heap();
  auto built = vesk::engine::generate_with(argv[1], false, {});
  if (!built) {
    std::fprintf(stderr, "build failed\n");
    return 1;
  }
  malloc_trim(0);
  size_t live_graph = live_heap() - live0;
  g::GraphView view = g::build_view(built->graph);
  // The view is still in scope here, so what grew since the previous reading is its own memory.
  size_t live_view = live_heap() - live0 - live_graph;

  std::map<std::string, Tally> node_cells, edge_cells;
  size_t node_vec = 0, node_lists = 0, edge_vec = 0, edge_lists = 0, calls = 0, unresolved = 0,
         nav = 0, maps = 0;
  std::map<std::string, size_t> nav_parts, map_parts;
  for (const auto& r : built->graph.repos) {
    node_vec += vec_heap(r.nodes);
    for (const auto& n : r.nodes) add_cells(n.cells, node_cells, node_lists);
    edge_vec += vec_heap(r.edges);
    for (const auto& e : r.edges) add_cells(e.cells, edge_cells, edge_lists);
    calls += vec_heap(r.calls);
    // The vector block covers the call records themselves; this adds only the strings their
    // qualifiers own. The unresolved list is handled the same way.
    for (const auto& c : r.calls) calls += qualifier_heap(c.qualifier);
    unresolved += vec_heap(r.unresolved);
    for (const auto& u : r.unresolved) unresolved += qualifier_heap(u.qualifier);
    const auto& v = r.nav;
    // The entry sizes passed here and below are hand-written estimates. They matter only for maps
    // that take the general template.
    size_t s = map_heap(v.names, 40);
    for (const auto& [k, t] : v.names) s += str_heap(t);
    nav_parts["names"] += s;
    s = map_heap(v.qnames, 40);
    for (const auto& [k, t] : v.qnames) s += str_heap(t);
    nav_parts["qnames"] += s;
    nav_parts["kinds"] += map_heap(v.kinds, 16);
    nav_parts["parents"] += map_heap(v.parents, 16);
    s = map_heap(v.children, 32);
    for (const auto& [k, t] : v.children) s += vec_heap(t);
    nav_parts["children"] += s;
    // Three levels are added up: the two outer maps, the inner map of each entry, and the heap
    // strings of its keys and values.
    s = map_heap(v.member_types, 64) + map_heap(v.local_types, 64);
    for (const auto& [k, t] : v.member_types) {
      s += map_heap(t, 64);
      for (const auto& [a, b] : t) s += str_heap(a) + str_heap(b);
    }
    for (const auto& [k, t] : v.local_types) {
      s += map_heap(t, 64);
      for (const auto& [a, b] : t) s += str_heap(a) + str_heap(b);
    }
    nav_parts["types"] += s;
    s = map_heap(v.facts, 32);
    for (const auto& [k, t] : v.facts) s += vec_heap(t);
    nav_parts["facts"] += s;
    // Four fields share this shape, so one lambda walks them: outer map, inner maps, then the name
    // strings. The ids own no heap.
    auto member_maps = [&](const std::unordered_map<g::NodeId, g::MemberMap>& m) {
      size_t b = map_heap(m, 64);
      for (const auto& [k, mm] : m) {
        b += map_heap(mm, 40);
        for (const auto& [name, id] : mm) b += str_heap(name);
      }
      return b;
    };
    size_t mb = map_heap(r.modules_by_qname, 40);
    for (const auto& [k, id] : r.modules_by_qname) mb += str_heap(k);
    // += makes each part a total over all repos of the graph.
    map_parts["modules_by_qname"] += mb;
    map_parts["module_members"] += member_maps(r.module_members);
    map_parts["type_methods"] += member_maps(r.type_methods);
    map_parts["interface_methods"] += member_maps(r.interface_methods);
    map_parts["import_bindings"] += member_maps(r.import_bindings);
    map_parts["home_modules"] += map_heap(r.home_modules, 16);
    map_parts["node_ids"] += map_heap(r.node_ids, 8);
  }
  for (const auto& [k, b] : nav_parts) nav += b;
  for (const auto& [k, b] : map_parts) maps += b;
  // Sorting by start address is what lets the loop below merge overlapping ranges in one pass.
  std::sort(g_pieces.begin(), g_pieces.end());
  size_t buffers = 0;
  const char* end = nullptr;
  for (const auto& [a, b] : g_pieces) {
    // Only the part beyond what is already covered is added. Ranges 0-10, 5-12 and 20-25 add 10,
    // then 2, then 5, giving 17 instead of 22.
    const char* from = end && a < end ? end : a;
    if (b > from) buffers += b - from;
    // The furthest end is kept, because a short range nested in a long one must not move it back.
    end = end && end > b ? end : b;
  }
  // Spare capacity of the edge vectors. It is already inside edge_vec, so it is printed but left
  // out of the counted sum.
  size_t edge_slack = 0;
  for (const auto& r : built->graph.repos) edge_slack += (r.edges.capacity() - r.edges.size()) * sizeof(g::Edge);
  std::printf("piece_buffers>=%zu cell_list_slack=%zu edge_vec_slack=%zu cross_edges=%zu errors=%zu\n",
              buffers, g_slack, edge_slack, built->graph.cross_edges.size(), built->parse_errors.size());
  size_t node_cell_bytes = 0, edge_cell_bytes = 0;
  for (const auto& [k, t] : node_cells) node_cell_bytes += t.heap_bytes;
  for (const auto& [k, t] : edge_cells) edge_cell_bytes += t.heap_bytes;
  // Neither the piece buffers nor the view is included, so this sum is to be compared with
  // live_graph only. As it rests on estimates it may exceed the live figure, and the print then
  // shows 0 instead of letting the unsigned difference wrap.
  size_t counted = node_vec + node_lists + node_cell_bytes + edge_vec + edge_lists +
                   edge_cell_bytes + calls + unresolved + nav + maps;
  std::printf("live_graph=%zu live_view=%zu counted=%zu uncounted=%zu (code buffers, errors, "
              "cross edges, estimates)\n",
              live_graph, live_view, counted, live_graph > counted ? live_graph - counted : 0);
  std::printf("nodes=%zu node_vec=%zu node_cell_lists=%zu node_cell_heap=%zu\n",
              g::node_count(built->graph), node_vec, node_lists, node_cell_bytes);
  std::printf("edges=%zu edge_vec=%zu edge_cell_lists=%zu edge_cell_heap=%zu\n",
              g::edge_count(built->graph), edge_vec, edge_lists, edge_cell_bytes);
  std::printf("calls=%zu unresolved=%zu nav=%zu repo_maps=%zu\n", calls, unresolved, nav, maps);
  for (const auto& [k, b] : nav_parts) std::printf("  nav %-10s %zu\n", k.c_str(), b);
  for (const auto& [k, b] : map_parts) std::printf("  map %-17s %zu\n", k.c_str(), b);
  for (const auto& r : built->graph.repos)
    std::printf("  buckets names=%zu/%zu qnames=%zu/%zu kinds=%zu/%zu parents=%zu/%zu children=%zu/%zu node_ids=%zu/%zu\n",
                r.nav.names.size(), r.nav.names.bucket_count(), r.nav.qnames.size(),
                r.nav.qnames.bucket_count(), r.nav.kinds.size(), r.nav.kinds.bucket_count(),
                r.nav.parents.size(), r.nav.parents.bucket_count(), r.nav.children.size(),
                r.nav.children.bucket_count(), r.node_ids.size(), r.node_ids.bucket_count());
  {
    // Distinct texts per cell type: what interning identical texts would leave.
    std::map<std::string, std::unordered_set<std::string>> distinct;
    std::map<std::string, size_t> distinct_bytes;
    // A text's size is added only when its set did not hold it yet. Sets are per cell type and
    // span nodes and edges of all repos, so a text used under two types counts once in each.
    auto note = [&](std::span<const g::Cell> cells) {
      for (const auto& c : cells)
        if (distinct[std::string(g::cell_type_name(c.kind))].insert(c.payload.data.str()).second)
          distinct_bytes[std::string(g::cell_type_name(c.kind))] += c.payload.data.size();
    };
    // This pass copies texts into sets and so allocates a lot itself; it has to stay after the
    // last live_heap reading.
    for (const auto& r : built->graph.repos) {
      for (const auto& n : r.nodes) note(n.cells);
      for (const auto& e : r.edges) note(e.cells);
    }
    for (const auto& [k, set] : distinct)
      std::printf("  distinct %-14s texts=%zu bytes=%zu\n", k.c_str(), set.size(), distinct_bytes[k]);
  }
  print_tallies("node", node_cells);
  print_tallies("edge", edge_cells);
  // Leave without freeing, so a heap profiler's "leaked" list is what the build left live.
  std::fflush(stdout);
  // _Exit runs no destructors or exit handlers and need not flush stdio, so the flush above is
  // what keeps the last lines when output goes to a pipe or a file.
  std::_Exit(0);
}
