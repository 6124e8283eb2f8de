// The one process-wide worker pool and the parallel map every per-item stage of a build runs
// through. Results always come back in input order, so output never depends on scheduling.
// Thread-safety: every function here may be called from any thread, also from inside a job.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk::engine::parallel {

// Worker count 1..256: VESK_THREADS (trimmed, one leading '+', 0 and junk ignored), else the
// logical processor count. Read once per process.
uint32_t thread_count();
// The VESK_THREADS rule on one text; none when the text does not give a usable count.
std::optional<uint64_t> parse_thread_env(std::string_view text);
// "vesk-parse-{i}".
std::string worker_name(uint32_t i);

// Runs job(i) for i in [0, n) on the pool (or in order on the caller when the pool has fewer
// than two workers); blocks until all are done; returns the number of threads used.
// An exception escaping a job ends the map and is rethrown on the caller.
size_t run_indexed(size_t n, const std::function<void(size_t)>& job);

// As run_indexed, with job(i, slot) also told the slot of the runner running it, in
// [0, thread_count()). Each runner is one task running its jobs one after another, so a slot
// is in one job at a time, also while that job waits in a nested map (the waiting thread may
// take up other runners, which hold other slots): a caller's per-slot scratch needs no lock.
// Slots belong to this call; a nested map numbers its own runners afresh. One thread: slot 0.
size_t run_indexed_slotted(size_t n, const std::function<void(size_t, size_t)>& job);

// Runs fn inside the pool's arena (on the caller when there is no pool), so TBB loops that a
// library starts from fn use the pool's workers and size.
void run_in_pool(const std::function<void()>& fn);

// Sorts `v` by `less` in chunks on the pool, then merges the sorted chunks pairwise (one
// pool map per round). For a strict total order (no two elements equivalent) the result is
// the one sorted order std::sort gives; equivalent elements may end in another order.
template <class T, class Less>
void sort_on_pool(std::vector<T>& v, Less less) {
  constexpr size_t kMinChunk = size_t{1} << 14;
  size_t parts = std::min<size_t>(thread_count(), v.size() / kMinChunk);
  if (parts < 2) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<size_t> cut(parts + 1);
  for (size_t i = 0; i <= parts; ++i) cut[i] = v.size() * i / parts;
  run_indexed(parts, [&](size_t i) {
    std::sort(v.begin() + static_cast<std::ptrdiff_t>(cut[i]),
              v.begin() + static_cast<std::ptrdiff_t>(cut[i + 1]), less);
  });
  std::vector<T> other(v.size());
  std::vector<T>* from = &v;
  std::vector<T>* to = &other;
  for (size_t width = 1; width < parts; width *= 2) {
    const size_t pairs = (parts + 2 * width - 1) / (2 * width);
    run_indexed(pairs, [&](size_t k) {
      const size_t a = cut[2 * k * width], m = cut[std::min(parts, (2 * k + 1) * width)],
                   b = cut[std::min(parts, (2 * k + 2) * width)];
      auto at = [&](std::vector<T>* x, size_t i) { return x->begin() + static_cast<std::ptrdiff_t>(i); };
      std::merge(std::make_move_iterator(at(from, a)), std::make_move_iterator(at(from, m)),
                 std::make_move_iterator(at(from, m)), std::make_move_iterator(at(from, b)),
                 at(to, a), less);
    });
    std::swap(from, to);
  }
  if (from != &v) v.swap(other);
}

template <class T>
struct ParMap {
  std::vector<T> results;  // results[i] belongs to items[i]
  size_t threads = 1;
};

template <class Item, class F>
auto par_map(std::vector<Item>& items, F&& job) -> ParMap<std::invoke_result_t<F&, Item&>> {
  using R = std::invoke_result_t<F&, Item&>;
  std::vector<std::optional<R>> slots(items.size());
  size_t threads = run_indexed(items.size(), [&](size_t i) { slots[i].emplace(job(items[i])); });
  ParMap<R> out;
  out.threads = threads;
  out.results.reserve(slots.size());
  for (auto& s : slots) out.results.push_back(std::move(*s));
  return out;
}

// As par_map, with the items started in decreasing cost(item) order (ties in input order), so
// one large item does not begin last and decide the tail, and job(item, slot) told its
// runner's slot (see run_indexed_slotted). Results stay in input order.
template <class Item, class Cost, class F>
auto par_map_costliest_first_slotted(std::vector<Item>& items, Cost&& cost, F&& job)
    -> ParMap<std::invoke_result_t<F&, Item&, size_t>> {
  using R = std::invoke_result_t<F&, Item&, size_t>;
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<uint64_t> costs(items.size());
  for (size_t i = 0; i < items.size(); ++i) costs[i] = cost(items[i]);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return costs[a] > costs[b]; });
  std::vector<std::optional<R>> done(items.size());
  size_t threads = run_indexed_slotted(order.size(), [&](size_t k, size_t slot) {
    size_t i = order[k];
    done[i].emplace(job(items[i], slot));
  });
  ParMap<R> out;
  out.threads = threads;
  out.results.reserve(done.size());
  for (auto& d : done) out.results.push_back(std::move(*d));
  return out;
}

// par_map_costliest_first_slotted for a job that needs no slot.
template <class Item, class Cost, class F>
auto par_map_costliest_first(std::vector<Item>& items, Cost&& cost, F&& job)
    -> ParMap<std::invoke_result_t<F&, Item&>> {
  return par_map_costliest_first_slotted(items, std::forward<Cost>(cost),
                                         [&](Item& item, size_t) { return job(item); });
}

// The outcome of one wrapped job: a value, or the text of the failure that escaped it.
template <class T>
struct ItemOutcome {
  std::optional<T> value;
  std::string panic;  // set when value is empty
  bool panicked() const { return !value.has_value(); }
};

// True while the current thread runs a wrapped job.
bool in_job();
// Sets the marker and returns the previous value (the language phase holds it for its run).
bool set_in_job(bool on);
// The text of the exception in flight (call inside a catch block): what() of a std::exception,
// a thrown text as is, else "<non-string panic>".
std::string current_panic_text();

// Runs job() with the in-job marker set and every exception captured. The job runs isolated
// from other pool work, so thread-local counters it uses are its own.
void run_isolated(const std::function<void()>& job);

template <class F>
auto par_item(F&& job) -> ItemOutcome<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  ItemOutcome<R> out;
  bool before = set_in_job(true);
  run_isolated([&] {
    try {
      out.value.emplace(job());
    } catch (...) {
      out.panic = current_panic_text();
    }
  });
  set_in_job(before);
  return out;
}

}  // namespace vesk::engine::parallel
