// Cost of resuming after an error that swallows the rest of a TypeScript file, on two made-up
// files of about 400 KB: one bad declaration near the top followed by 2,000 good functions,
// and 2,000 declarations that all hold the construct the grammar cannot parse. Prints the
// parser's processor time over the raw tree-sitter parse's (best of five each) and the
// functions found. Not a test: the times depend on the machine.
//   vesk_ts_resume_bench
#include <time.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/typescript/language.hpp"
#include "vesk/parsers/code/typescript/typescript.hpp"

namespace {

using namespace vesk;

// Two generic call signatures on their own lines in a type literal: the pinned grammar
// cannot parse them and its error runs on to the end of the file.
constexpr const char* kDual = "const dual: {\n  <A extends B>(): A\n  <A extends B>(): A\n} = f\n";
constexpr int kDeclarations = 2000;

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double best_of_five(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    double t0 = thread_seconds();
    run();
    best = std::min(best, thread_seconds() - t0);
  }
  return best;
}

void measure(const char* name, const std::string& src) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_typescript());
  double raw = best_of_five([&] {
    ts_tree_delete(
        ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size())));
  });
  ts_parser_delete(parser);
  size_t functions = 0;
  double parse = best_of_five([&] {
    auto fp = parsers::code::typescript::parse_file(src, "src/big.ts", "src::big", 1);
    functions = 0;
    if (!fp) return;
    for (const auto& n : fp->nodes) {
      auto k = graph::kind_of(fp->nav, n.id);
      if (k && *k == graph::NodeKind::FUNCTION) ++functions;
    }
  });
  std::printf("%s: bytes=%zu raw_ms=%.1f parse_ms=%.1f parse/raw=%.2f functions=%zu\n", name,
              src.size(), raw * 1e3, parse * 1e3, parse / raw, functions);
}

}  // namespace

int main() {
  std::string good = kDual;
  for (int i = 0; i < kDeclarations; ++i)
    good += fmt::format(
        "export function f{}(a: number, b: string): string {{\n  const c = a * {};\n"
        "  const d = b.repeat(2) + String(c) + 'padding this function up to the two hundred bytes';\n"
        "  // the result, trimmed\n  return d.trim();\n}}\n\n",
        i, i);
  std::string bad;
  for (int i = 0; i < kDeclarations; ++i)
    bad += fmt::format(
        "export const d{}: {{\n  <A extends B>(a: A): A\n  <A extends B>(a: A, b: A): A\n}} = "
        "make({}, 'padding a declaration up to the two hundred bytes of source text, or a little more than that', 1, 2)\n\n",
        i, i);
  measure("one bad declaration, then good functions", good);
  measure("every declaration bad", bad);
  return 0;
}
