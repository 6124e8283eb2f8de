// The process-wide oneTBB arena: sized once from VESK_THREADS, 16 MiB worker stacks, created
// only for two or more workers. Nothing is created at module load; the first map decides.
#include <pthread.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include "vesk/engine/parallel.hpp"

namespace vesk::engine::parallel {
namespace {

constexpr uint32_t kMaxThreads = 256;
constexpr size_t kWorkerStack = 16u * 1024u * 1024u;

thread_local bool t_in_job = false;

// Names worker threads "vesk-parse-{n}" as they first enter the arena.
class WorkerNamer : public tbb::task_scheduler_observer {
 public:
  explicit WorkerNamer(tbb::task_arena& a) : tbb::task_scheduler_observer(a) { observe(true); }
  void on_scheduler_entry(bool is_worker) override {
    if (!is_worker) return;
    thread_local bool named = false;
    if (named) return;
    named = true;
    std::string name = worker_name(next_.fetch_add(1));
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  }

 private:
  std::atomic<uint32_t> next_{0};
};

struct Pool {
  std::unique_ptr<tbb::global_control> stack;
  std::unique_ptr<tbb::global_control> width;
  std::unique_ptr<tbb::task_arena> arena;
  std::unique_ptr<WorkerNamer> namer;
  uint32_t workers = 1;
};

// Lives until the process ends; never torn down (workers idle between builds).
Pool* the_pool() {
  static Pool* pool = [] {
    auto* p = new Pool;
    uint32_t n = thread_count();
    if (n < 2) return p;
    try {
      p->stack = std::make_unique<tbb::global_control>(tbb::global_control::thread_stack_size,
                                                       kWorkerStack);
      p->width = std::make_unique<tbb::global_control>(
          tbb::global_control::max_allowed_parallelism, n);
      p->arena = std::make_unique<tbb::task_arena>(static_cast<int>(n));
      p->arena->initialize();
      p->namer = std::make_unique<WorkerNamer>(*p->arena);
      p->workers = n;
    } catch (...) {
      p->arena.reset();
      p->workers = 1;
    }
    return p;
  }();
  return pool;
}

}  // namespace

std::optional<uint64_t> parse_thread_env(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string_view t = text.substr(b, e - b);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  if (v == 0) return std::nullopt;
  return v;
}

uint32_t thread_count() {
  static const uint32_t count = [] {
    uint64_t n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    if (const char* env = std::getenv("VESK_THREADS")) {
      if (auto v = parse_thread_env(env)) n = *v;
    }
    if (n > kMaxThreads) n = kMaxThreads;
    if (n < 1) n = 1;
    return static_cast<uint32_t>(n);
  }();
  return count;
}

std::string worker_name(uint32_t i) { return fmt::format("vesk-parse-{}", i); }

size_t run_indexed(size_t n, const std::function<void(size_t)>& job) {
  return run_indexed_slotted(n, [&](size_t i, size_t) { job(i); });
}

size_t run_indexed_slotted(size_t n, const std::function<void(size_t, size_t)>& job) {
  Pool* pool = the_pool();
  if (!pool->arena) {
    for (size_t i = 0; i < n; ++i) job(i, 0);
    return 1;
  }
  if (n == 0) return pool->workers;
  // One runner per worker (the caller among them), each taking the next index from a shared
  // counter: items in the caller's order (largest first where it matters), no stealing of
  // ranges and no idle spinning while one long item finishes. From a worker of the arena
  // this runs in place; from outside it hands the runners over and waits. Runner r is one
  // task over the range [r, r+1), so its slot r is never in two jobs at once.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mu;
  size_t runners = std::min<size_t>(n, pool->workers);
  auto run = [&](size_t slot) {
    for (size_t i = next.fetch_add(1); i < n && !failed.load(); i = next.fetch_add(1)) {
      try {
        job(i, slot);
      } catch (...) {
        std::lock_guard lock(error_mu);
        if (!first_error) first_error = std::current_exception();
        failed = true;
      }
    }
  };
  pool->arena->execute([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, runners, 1), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t slot = r.begin(); slot != r.end(); ++slot) run(slot);
    }, tbb::simple_partitioner());
  });
  if (first_error) std::rethrow_exception(first_error);
  return pool->workers;
}

void run_in_pool(const std::function<void()>& fn) {
  Pool* pool = the_pool();
  if (pool->arena)
    pool->arena->execute([&] { fn(); });
  else
    fn();
}

bool in_job() { return t_in_job; }
bool set_in_job(bool on) {
  bool before = t_in_job;
  t_in_job = on;
  return before;
}

std::string current_panic_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? std::string(s) : std::string("<non-string panic>");
  } catch (...) {
    return "<non-string panic>";
  }
}

void run_isolated(const std::function<void()>& job) {
  if (the_pool()->arena && tbb::this_task_arena::current_thread_index() !=
                               tbb::task_arena::not_initialized) {
    tbb::this_task_arena::isolate([&] { job(); });
  } else {
    job();
  }
}

}  // namespace vesk::engine::parallel
