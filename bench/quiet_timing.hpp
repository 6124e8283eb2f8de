// What the answer benches share: wall and CPU clocks, standard error sent to /dev/null while
// an answer is timed (its summary lines are not part of the figure), and the answer inputs of
// a held graph without a projection.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "vesk/engine/answers.hpp"

namespace bench {

inline double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
inline double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

struct Quiet {
  int saved = -1;
  Quiet() {
    std::fflush(stderr);
    saved = dup(2);
    if (int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, 2), close(null);
  }
  ~Quiet() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

template <class F>
double time_ms(F&& f) {
  Quiet q;
  const double t = wall_ms();
  f();
  return wall_ms() - t;
}

struct Held {
  vesk::graph::GraphView view;
  vesk::engine::answers::AnswerIndex index;
  vesk::activation::algo::AdjacencyIndex none;
  explicit Held(const vesk::graph::Graph& g)
      : view(vesk::graph::build_view(g)), index(vesk::engine::answers::build_answer_index(g, view)) {}
  vesk::engine::answers::AnswerGraph answer(const vesk::graph::Graph& g) const { return {g, view, index, none}; }
};

}  // namespace bench
