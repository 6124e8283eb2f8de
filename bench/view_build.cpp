// Build time and size of the frozen read view over one built repository (not a test:
// figures depend on the machine). Usage: vesk_view_build <repo>
// Prints: rows= edges= build_ms= bytes= bytes_per_row= bytes_per_edge=
#include <chrono>
#include <cstdio>

#include "vesk/engine/build.hpp"
#include "vesk/graph/view.hpp"

namespace {

// Measures by capacity, so spare room a vector reserved counts too: 10 elements of 8 bytes in room
// for 16 give 128, not 80. Heap memory the elements own themselves is not included.
template <class T>
size_t bytes_of(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vesk_view_build <repo>\n");
    return 2;
  }
  auto built = vesk::engine::generate_with(argv[1], false, {});
  if (!built) {
    std::fprintf(stderr, "build failed\n");
    return 1;
  }
  // The clock starts after the repository is generated, so build_ms covers build_view alone; a
  // steady clock keeps system time changes out of the figure.
  auto t0 = std::chrono::steady_clock::now();
  vesk::graph::GraphView v = vesk::graph::build_view(built->graph);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  size_t row_bytes = bytes_of(v.ids) + bytes_of(v.by_id) + bytes_of(v.nodes) + bytes_of(v.repo) +
                     bytes_of(v.kind) + bytes_of(v.name) + bytes_of(v.qname) + bytes_of(v.parent) +
                     bytes_of(v.confidence) + bytes_of(v.span_path) + bytes_of(v.span_start) +
                     bytes_of(v.span_end) + bytes_of(v.site_path) + bytes_of(v.site_row) +
                     bytes_of(v.out_offsets) + bytes_of(v.in_offsets);
  size_t path_bytes = bytes_of(v.paths);
  // bytes_of counted only the string objects. A capacity up to 15 is taken as text stored inside
  // the object and adds nothing; a capacity of 40 adds 40.
  for (const auto& p : v.paths) path_bytes += p.capacity() > 15 ? p.capacity() : 0;
  size_t edge_bytes = bytes_of(v.edges) + bytes_of(v.out) + bytes_of(v.in);
  size_t rows = vesk::graph::row_count(v), edges = vesk::graph::edge_count(v);
  // Path bytes enter the total but neither average. A graph without rows or edges prints 0.0
  // instead of dividing by zero.
  std::printf("rows=%zu edges=%zu paths=%zu build_ms=%.1f bytes=%zu bytes_per_row=%.1f "
              "bytes_per_edge=%.1f path_bytes=%zu\n",
              rows, edges, v.paths.size(), ms, row_bytes + edge_bytes + path_bytes,
              rows ? double(row_bytes) / rows : 0.0, edges ? double(edge_bytes) / edges : 0.0,
              path_bytes);
  return 0;
}
