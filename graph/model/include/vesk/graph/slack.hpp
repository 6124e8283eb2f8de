// Giving back the room a finished graph's lists grew beyond their records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "vesk/graph/model.hpp"

namespace vesk::graph {

// Shrinks every repository's node, edge, call-site and reference lists, the cross edges and
// each record's cell list to their sizes: a built graph is held as long as its PyGraph and no
// longer grows.
// Moves records, so pointers into the lists (a frozen view) are made afterwards.
// With a runner (the worker pool's), the records' cell lists are shrunk in chunks side by side;
// every list ends the same either way.
// With a runner the lists are shrunk side by side too, and with `touch` (which makes the pages
// of a fresh block resident, e.g. by prefaulting them) a large list's new block is touched in
// slices on the runner before its records move in, so its first-touch faults do not all fall
// on one thread.
using SlackRunner = size_t (*)(size_t n, const std::function<void(size_t)>& job);
using TouchPages = void (*)(void* block, size_t bytes);
void release_slack(Graph& g, SlackRunner run = nullptr, TouchPages touch = nullptr);

// The symbol tables that only a language build's call binders read (member, local and
// return types, signatures). A built graph never binds again and a saved layout does not keep
// them, so a loaded graph answers without them too; on a Go or Kotlin tree they are a tenth
// of the graph, in hundreds of thousands of small allocations.
struct BinderTables {
  decltype(CodeNav::member_types) member_types;
  decltype(CodeNav::local_types) local_types;
  decltype(CodeNav::return_types) return_types;
  decltype(CodeNav::signatures) signatures;
};
// Moves the tables out of `nav` (which keeps empty ones), so that the caller can free them
// beside other work instead of on its own path.
BinderTables take_binder_tables(CodeNav& nav);

// Frees a list and what its elements own, the elements in chunks of `chunk` on the runner
// (any callable taking a count and a job): one thread freeing every record, text or site of
// a large repository is a serial stretch of tens of ms.
// With `give_back` (a graph::ReturnPages: hands the whole pages inside a block back to the
// system), the emptied records are destroyed and then the pages of the list's block are handed
// back in slices on the runner, so a large block is not unmapped page by page on the caller.
template <class T, class Run>
void free_on_pool(std::vector<T>& list, Run run, size_t chunk,
                  void (*give_back)(void* block, size_t bytes) = nullptr) {
  if (run && list.size() > chunk) {
    run((list.size() + chunk - 1) / chunk, [&](size_t part) {
      size_t end = std::min(list.size(), (part + 1) * chunk);
      for (size_t i = part * chunk; i < end; ++i) T gone = std::move(list[i]);
    });
    constexpr size_t kSlice = size_t{1} << 20;
    const size_t bytes = list.capacity() * sizeof(T);
    if (give_back && bytes >= 2 * kSlice) {
      list.clear();  // moved-from records: nothing of theirs is left to free
      char* block = reinterpret_cast<char*>(list.data());
      run((bytes + kSlice - 1) / kSlice,
          [&](size_t k) { give_back(block + k * kSlice, std::min(kSlice, bytes - k * kSlice)); });
    }
  }
  std::vector<T>().swap(list);
}

}  // namespace vesk::graph
