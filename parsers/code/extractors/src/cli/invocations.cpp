// Process-spawn calls: the literal program and arguments after one of 23 spawn needles become
// one CLI_INVOCATION node per program, holding every distinct argument list. Arguments are
// stored with their secrets masked: a password on a command line is still a password.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "vesk/code_domain/payload_cells.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/cli.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

constexpr size_t kMaxTexts = 8;
constexpr size_t kMaxLiteral = 64;
constexpr size_t kContextWindow = 256;

// How an occurrence is qualified before its arguments are read.
enum class Guard : uint8_t {
  none,
  word_start,    // the byte before must be no identifier byte: not filesystem("x")
  context_arg,   // the first argument is a context, not the program
  rust_command,  // unqualified Command::new( may be clap's command builder
};
struct Needle {
  std::string_view text;
  Guard guard = Guard::none;
};
constexpr Needle kNeedles[] = {
    {"exec.Command("},
    {"exec.CommandContext(", Guard::context_arg},
    {"child_process.spawn("},
    {"child_process.exec("},
    {"child_process.execFile("},
    {"execSync(", Guard::word_start},
    {"spawnSync(", Guard::word_start},
    {"subprocess.run("},
    {"subprocess.Popen("},
    {"subprocess.call("},
    {"os.system("},
    {"Process.Start("},
    {"std::process::Command::new("},
    {"Command::new(", Guard::rust_command},
    {"system(", Guard::word_start},
    {"ProcessBuilder("},
    {"ProcessBuilder(List.of("},
    {"ProcessBuilder(Arrays.asList("},
    {"ProcessBuilder(listOf("},
    {"Runtime.getRuntime().exec("},
    {"Runtime.getRuntime().exec(new String[]{"},
    {"Runtime.getRuntime().exec(new String[] {"},
    {"Runtime.getRuntime().exec(arrayOf("},
};
static_assert(std::size(kNeedles) == 23);

// The programs that take a password glued to "-p" (mysql -phunter2).
constexpr std::string_view kGluedPassword[] = {"mysql", "mysqldump", "mysqladmin", "mariadb",
                                               "mariadb-dump"};

constexpr bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

size_t skip_space(std::string_view s, size_t i) {
  return s.size() - text::trim_start(s.substr(std::min(i, s.size()))).size();
}

// Whether the file's use statements bring clap's Command into scope and not the standard
// library's process Command: then an unqualified Command::new( declares a command.
bool clap_command_in_scope(std::string_view text) {
  bool clap = false, std_process = false;
  for (size_t at = find_text(text, "use "); at != std::string_view::npos;
       at = find_text(text, "use ", at + 4)) {
    if (at > 0 && is_ident_byte(text[at - 1])) continue;
    size_t end = text.find(';', at);
    if (end == std::string_view::npos || end - at > 1024) continue;
    auto stmt = text::trim(text.substr(at + 4, end - at - 4));
    bool names = stmt.find("Command") != std::string_view::npos ||
                 stmt.find('*') != std::string_view::npos;
    if (stmt.starts_with("clap::") && names) clap = true;
    if (stmt.starts_with("std::process") && names) std_process = true;
  }
  return clap && !std_process;
}

// Past the first argument of a call opening before `p` (a context), or none.
std::optional<size_t> after_first_argument(std::string_view s, size_t p) {
  size_t depth = 0, end = std::min(s.size(), p + kContextWindow);
  for (size_t i = p; i < end; ++i) {
    char c = s[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return std::nullopt;
      --depth;
    }
    if (c == ',' && depth == 0) return i + 1;
  }
  return std::nullopt;
}

std::vector<std::string> read_literals(std::string_view s, size_t p) {
  std::vector<std::string> out;
  size_t i = skip_space(s, p);
  bool list = false;
  auto open_list = [&](bool any_bracket) {
    if (s.substr(i).starts_with("[]string{")) {
      i += 9;
    } else if (i < s.size() && (s[i] == '[' || (any_bracket && (s[i] == '(' || s[i] == '{')))) {
      ++i;
    } else {
      return;
    }
    i = skip_space(s, i);
    list = true;
  };
  open_list(true);
  while (out.size() < kMaxTexts && i < s.size()) {
    char q = s[i];
    if (q != '"' && q != '\'') break;
    // A literal longer than 64 bytes stops the reading, so the close is looked for no further.
    size_t close = s.substr(0, std::min(s.size(), i + 2 + kMaxLiteral)).find(q, i + 1);
    if (close == std::string_view::npos || close == i + 1) break;
    out.emplace_back(s.substr(i + 1, close - i - 1));
    i = close + 1;
    for (;;) {
      size_t j = skip_space(s, i);
      if (j < s.size() && (s[j] == ',' || s[j] == '.')) {
        i = j + 1;
        continue;
      }
      i = j;
      break;
    }
    if (!list) open_list(false);
  }
  if (out.empty()) return out;
  if (out[0].find_first_of(" \t\n\f\r") != std::string::npos) {
    std::vector<std::string> pieces;
    std::string_view first = out[0];
    for (size_t at = 0; at < first.size();) {
      size_t ws = first.find_first_of(" \t\n\f\r", at);
      if (ws == std::string_view::npos) ws = first.size();
      if (ws > at) pieces.emplace_back(first.substr(at, ws - at));
      at = ws + 1;
    }
    for (size_t k = 1; k < out.size(); ++k) pieces.push_back(std::move(out[k]));
    out = std::move(pieces);
  }
  if (out.size() > kMaxTexts) out.resize(kMaxTexts);
  return out;
}

std::string_view strip_dashes(std::string_view s) {
  while (s.starts_with('-')) s.remove_prefix(1);
  return s;
}

// The argument list as stored: every text redacted, then the value of a secret-named flag,
// of a secret-named NAME=value and of a glued -p<password> masked.
std::vector<std::string> masked(std::string_view bin, std::vector<std::string> args) {
  bool glued = std::find(std::begin(kGluedPassword), std::end(kGluedPassword), bin) !=
               std::end(kGluedPassword);
  for (auto& a : args) a = code_domain::redact(a).text;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string& a = args[i];
    size_t eq = a.find('=');
    if (eq != std::string::npos && eq > 0) {
      auto name = std::string_view(a).substr(0, eq);
      if (code_domain::is_secret_key_name(strip_dashes(name)) && a.substr(eq + 1) != "***")
        a = fmt::format("{}=***", name);
    } else if (a.size() > 1 && a[0] == '-' && code_domain::is_secret_key_name(strip_dashes(a))) {
      if (i + 1 < args.size()) args[++i] = "***";
    } else if (glued && a.size() > 2 && a.starts_with("-p") && a[2] != '-') {
      a = "-p***";
    }
  }
  return args;
}

std::string program_name(std::string_view first) {
  size_t sep = first.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? first : first.substr(sep + 1);
  if (name.ends_with(".exe")) name.remove_suffix(4);
  return std::string(name);
}

// `NAME=value` before the program (a shell's environment assignment): NAME is a letter or
// `_` then identifier bytes.
bool environment_assignment(std::string_view a) {
  size_t eq = a.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  char c = a[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  return std::all_of(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(eq), is_ident_byte);
}

// The environment assignments that open a command line (`PGPASSWORD=x pg_dump db`) are no
// program: they are taken off the front and come back with their values masked, whatever
// their names, since the value of an environment assignment is as often a secret as not.
std::vector<std::string> assignments_taken_off(std::vector<std::string>& literals) {
  size_t n = 0;
  while (n < literals.size() && environment_assignment(literals[n])) ++n;
  std::vector<std::string> out;
  for (size_t k = 0; k < n; ++k) out.push_back(literals[k].substr(0, literals[k].find('=')) + "=***");
  literals.erase(literals.begin(), literals.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

}  // namespace

std::span<const std::string_view> invocation_needles() {
  static const auto kTexts = [] {
    std::array<std::string_view, std::size(kNeedles)> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = kNeedles[i].text;
    return out;
  }();
  return kTexts;
}

CliDeclarations extract_invocations(std::string_view text, graph::NodeId module,
                                    graph::RepoId repo, const NeedlePresence* needles) {
  CliDeclarations out;
  if (needles && !needles->any) return out;
  std::map<size_t, std::vector<std::string>> hits;
  std::optional<bool> clap;  // worked out on the first unqualified Command::new(
  for (const auto& n : kNeedles) {
    if (needles && !needles->has(n.text)) continue;
    for (size_t at = find_text(text, n.text); at != std::string_view::npos;
         at = find_text(text, n.text, at + n.text.size())) {
      size_t p = at + n.text.size();
      if (hits.contains(p)) continue;
      bool word_before = at > 0 && is_ident_byte(text[at - 1]);
      if (n.guard == Guard::word_start && word_before) continue;
      if (n.guard == Guard::rust_command) {
        bool qualified = at >= 2 && text.substr(at - 2, 2) == "::";
        if (qualified) {
          auto before = text.substr(0, at);
          if (before.ends_with("clap::") || before.ends_with("builder::")) continue;
        } else {
          if (word_before) continue;  // SubCommand::new( builds a clap subcommand
          if (!clap) clap = clap_command_in_scope(text);
          if (*clap) continue;
        }
      }
      if (n.guard == Guard::context_arg) {
        auto after = after_first_argument(text, p);
        if (!after) continue;
        p = *after;
      }
      auto literals = read_literals(text, p);
      if (!literals.empty()) hits.emplace(at + n.text.size(), std::move(literals));
    }
  }
  // Per program: the argument lists as written (a repeat is masked once) and as stored.
  struct Group {
    std::set<std::vector<std::string>> seen;
    std::vector<std::vector<std::string>> lists;
  };
  std::map<std::string, Group> groups;
  for (auto& [p, literals] : hits) {
    std::vector<std::string> env = assignments_taken_off(literals);
    if (literals.empty()) continue;
    std::string bin = program_name(literals[0]);
    if (bin.empty() || bin.size() > kMaxLiteral || bin.find_first_of("${") != std::string::npos)
      continue;
    auto& g = groups[bin];
    if (literals.size() < 2 && env.empty()) continue;
    std::vector<std::string> args(literals.begin() + 1, literals.end());
    args.insert(args.begin(), env.begin(), env.end());
    if (!g.seen.insert(args).second) continue;
    args = masked(bin, std::move(args));
    if (std::find(g.lists.begin(), g.lists.end(), args) == g.lists.end())
      g.lists.push_back(std::move(args));
  }
  for (const auto& [bin, g] : groups) {
    const auto& lists = g.lists;
    std::string qname = fmt::format("cli_invoke:{}", bin);
    auto id = graph::node_id(repo, graph::NodeKind::CLI_INVOCATION, qname);
    out.nodes.push_back(
        graph::Node{id, repo, graph::Confidence::Medium, {code_domain::argv_cell(bin, lists)}});
    graph::define(out.nav, id, bin, qname, graph::NodeKind::CLI_INVOCATION, module);
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::cli
