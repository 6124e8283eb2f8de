// The command-line scans' cost per MB on hostile texts against plain code, single-threaded:
// non-code spans (100,000 unclosed heredocs, 100,000 unclosed quotes), process-spawn
// invocations (a run of spawn calls) and declarations (C# unclosed comments and type
// arguments, runs of C# commands and argparse subparsers, unclosed console_scripts lists,
// clap enums without bodies and use statements without ends, unclosed PHP classes), each as
// a ratio to the same scan over ordinary code.
//   vesk_cli_bench
#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "vesk/parsers/code/extractors/cli.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"

namespace cli = vesk::parsers::code::extractors::cli;
using Clock = std::chrono::steady_clock;

namespace {

// Appends whole units, so the result can run past the requested size by up to one unit less a
// byte: a 4-byte unit and 10 bytes give 12. The unit must not be empty, or the loop would not end.
std::string repeat(std::string_view unit, size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  return s;
}

// Mean time of five scans divided by the text's size, so texts of different lengths can be
// compared. A 2 MB text scanned in 10 ms gives 5000 us/MB. The text must not be empty.
template <class F>
double us_per_mb(const std::string& text, F&& scan) {
  auto t0 = Clock::now();
  size_t n = 0;
  constexpr int kRounds = 5;
  for (int r = 0; r < kRounds; ++r) n += scan(text);
  double s = std::chrono::duration<double>(Clock::now() - t0).count() / kRounds;
  if (n == SIZE_MAX) std::puts("");  // keeps the scans from being optimised away
  return s * 1e6 / (text.size() / 1e6);
}

// Both texts go through the same scan, so the ratio shows what their content costs per byte: 4000
// against 6000 us/MB prints 1.50. The scan is a plain function pointer, so a lambda passed here
// cannot capture anything.
void row(const char* name, const std::string& plain, const std::string& hostile,
         size_t (*scan)(const std::string&)) {
  double a = us_per_mb(plain, scan), b = us_per_mb(hostile, scan);
  std::printf("%s\n", fmt::format("[cli-bench] {} plain={:.0f} us/MB hostile={:.0f} us/MB "
                                  "ratio={:.2f}",
                                  name, a, b, b / a)
                          .c_str());
}

}  // namespace

int main() {
  constexpr size_t kBytes = 2'000'000;
  std::string ruby = repeat("class A\n  def run(x)\n    puts \"#{x}\" # note\n    y = x + 1\n  end\nend\n", kBytes);
  std::string c_like = repeat("fn run(x: &str) -> u32 { let y = \"a\"; // c\n  x.len() as u32 }\n", kBytes);
  std::string heredocs;
  // Runs until both the size and the count are reached. The numbers give each heredoc its own
  // terminator. At 100,000 lines the text has 1,588,890 bytes, so size decides, and the loop ends
  // at 124,183 heredocs.
  for (int i = 0; heredocs.size() < kBytes || i < 100000; ++i) heredocs += "x = <<~EOT" + std::to_string(i) + "\n";
  std::string quotes = repeat("'a\\\n", kBytes);
  row("spans-ruby-unclosed-heredocs", ruby, heredocs, [](const std::string& t) {
    return cli::python_non_code_spans(t, cli::HashDialect::Ruby).size();
  });
  row("spans-ruby-unclosed-quotes", ruby, quotes, [](const std::string& t) {
    return cli::python_non_code_spans(t, cli::HashDialect::Ruby).size();
  });
  row("spans-c-like-unclosed-quotes", c_like, repeat("'\\x\n\"", kBytes), [](const std::string& t) {
    return cli::c_like_non_code_spans(t).size();
  });
  std::string py = repeat("def run(x):\n    y = compute(x, 'a', \"b\")\n    return y + 1\n", kBytes);
  // These calls are complete, unlike those of the next row; the load is their number, 20,834 calls
  // of 96 bytes each.
  row("invocations-spawn-run", py, repeat("subprocess.run(['" + std::string(60, 'a') + "', 'x', 'y', 'z'])\n", kBytes),
      [](const std::string& t) { return cli::extract_invocations(t, 1, 2).nodes.size(); });
  // An 11-byte opening repeated 181,819 times, with no closing parenthesis anywhere in the text.
  row("invocations-unclosed", py, repeat("os.system('", kBytes),
      [](const std::string& t) { return cli::extract_invocations(t, 1, 2).nodes.size(); });
  // Put before the plain and the hostile text alike, so both C# rows compare bodies under the same
  // using lines.
  std::string cs = "using Spectre.Console.Cli;\nusing System.CommandLine;\n";
  auto decls = [](const std::string& t) {
    return cli::extract_declarations(t, "csharp", 1, 2).nodes.size();
  };
  row("declarations-csharp-unclosed", cs + repeat("class A { int Run(int x) { return x + 1; } }\n", kBytes),
      cs + repeat("c.AddBranch /* c.AddCommand<A (x.SetHandler( /*\n", kBytes), decls);
  row("declarations-csharp-commands", cs + repeat("class A { int Run(int x) { return x + 1; } }\n", kBytes),
      cs + repeat("var a = new Command(\"a\"); a.SetHandler(H.Run);\n", kBytes), decls);
  auto py_decls = [](const std::string& t) {
    return cli::extract_declarations(t, "python", 1, 2).nodes.size();
  };
  std::string argparse_head = "import argparse\n";
  row("declarations-argparse-subparsers", argparse_head + py,
      argparse_head + repeat("s = p.add_parser('x')\nt.set_defaults(func=f)\nu = p.add_parser(\n", kBytes),
      py_decls);
  // The hostile text is an eighth of the usual size: 250,000 bytes hold 14,706 open lists. Cost
  // per MB still allows a ratio, but a scan that grows faster than its input would show a higher
  // one at full size.
  row("declarations-console-scripts-unclosed", argparse_head + py,
      "x = 'console_scripts'\n" + repeat("console_scripts=[", kBytes / 8), py_decls);
  auto rust_decls = [](const std::string& t) {
    return cli::extract_declarations(t, "rust", 1, 2).nodes.size();
  };
  row("declarations-clap-unclosed", "use clap::Parser;\n" + c_like,
      "use clap::Parser;\n" + repeat("#[derive(Parser)] enum E use x::y Command::new(\"a\n", kBytes),
      rust_decls);
  auto php_decls = [](const std::string& t) {
    return cli::extract_declarations(t, "php", 1, 2).nodes.size();
  };
  // Each 62-byte unit opens a class body and a call and closes neither, so nesting deepens through
  // all 32,259 units. The plain side is the Rust-like text under a PHP head.
  row("declarations-php-unclosed", "<?php // Command\n" + c_like,
      "<?php\n" + repeat("class A extends Command { #[AsCommand('a|b')] $this->setName( ", kBytes),
      php_decls);
  return 0;
}
