// The command-line declaration scan's frame: the language dispatch, the per-line rules of
// cobra, clap attributes and commander, the tail that makes CLI_COMMAND nodes and HANDLED_BY
// references, the binding of handlers named like a command to the file's own symbols, and the
// "[cli-decl]" report.
#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "cli/cli_scan.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace {

// Turns a file's command declarations into graph nodes and handler references. One dispatch row is
// picked by language; its line rule, its whole-text scan or both fill a single list, which is then
// reduced to one node per command name. Handlers become references in two groups: those left for
// later resolution, and bare names that match a command of the same file. The second group is
// bound by a separate call, which needs the file's navigation data with the module's children
// already in it. The report only reads the finished result.
constexpr size_t kMaxName = 64;

constexpr std::string_view kFrameworkWords[] = {
    "click", "typer", "cobra", "clap", "commander", "picocli", "syscmd", "spectre", "argparse",
    "thor", "symfony", "laravel", "manifest",
};
// The report indexes this table by enumerator value, so the words must stand in the enum's order
// with manifest last. The check catches a missing word but not two swapped ones.
static_assert(std::size(kFrameworkWords) == static_cast<size_t>(CliFramework::manifest) + 1);

// The first word of a quoted name: `serve <port>` and `serve [flags]` declare "serve".
// What each line rule looks for on its lines.
constexpr std::string_view kCobraNeedle = "cobra.Command", kClapNeedle = "#[command(name",
                           kCommanderNeedle = ".command(";

std::optional<std::string> first_word(std::optional<std::string> literal) {
  if (!literal) return std::nullopt;
  auto t = vesk::text::trim(*literal);
  size_t end = 0;
  while (end < t.size() && !ascii_white(t[end])) ++end;
  // A literal of white space alone declares no command.
  if (end == 0) return std::nullopt;
  return std::string(t.substr(0, end));
}

std::optional<std::string> cobra_use_line(std::string_view line) {
  if (!contains_text(line, kCobraNeedle)) return std::nullopt;
  // `Use:` must stand on the same line as the needle: `&cobra.Command{Use: "serve [flags]"}` gives
  // `serve`. The length limit of leading_quoted applies to the whole literal, before it is cut to
  // its first word.
  size_t use = line.find("Use:");
  if (use == std::string_view::npos) return std::nullopt;
  return first_word(leading_quoted(vesk::text::trim_start(line.substr(use + 4))));
}

std::optional<std::string> clap_command_name_line(std::string_view line) {
  if (!contains_text(line, kClapNeedle)) return std::nullopt;
  // The needle itself contains `name`, so this search cannot fail here. The `=` is looked for from
  // there on, as in `#[command(name = "serve")]`.
  size_t name = line.find("name");
  size_t eq = line.find('=', name);
  if (eq == std::string_view::npos) return std::nullopt;
  return first_word(leading_quoted(vesk::text::trim_start(line.substr(eq + 1))));
}

std::optional<std::string> commander_command_line(std::string_view line) {
  size_t at = line.find(kCommanderNeedle);
  if (at == std::string_view::npos) return std::nullopt;
  // The 9 is the length of the needle. Only the first `.command(` of a line is read.
  return first_word(leading_quoted(vesk::text::trim_start(line.substr(at + 9))));
}

// The words the Python rules need one of: a file holding none has no declaration.
constexpr std::string_view kPythonGate[] = {".command", "add_typer", "argparse", "console_scripts"};

// The Python rules: click and typer, then argparse, when the text mentions a command API;
// console_scripts entry points whenever the text names the group.
std::vector<PendingDeclaration> python_scan_gate(std::string_view text) {
  // These words must also be in kPythonGate: extract_declarations tests that list first, and a
  // word found only here would never get the scan started.
  bool commands = contains_text(text, ".command") || contains_text(text, "add_typer") ||
                  contains_text(text, "argparse");
  bool scripts = contains_text(text, "console_scripts");
  if (!commands && !scripts) return {};
  // The spans are worked out once and shared by the three scans below.
  auto spans = python_non_code_spans(text, HashDialect::Python);
  std::vector<PendingDeclaration> out;
  if (commands) {
    auto top = python_top_level_names(text, spans);
    out = python_click_typer(text, spans, top);
    // The bare word argparse opens the gate, but its scan needs a real import of the module.
    if (python_imports_module(text, "argparse"))
      for (auto& p : python_argparse(text, spans, top)) out.push_back(std::move(p));
  }
  // Entry points come last, so a name that click, typer or argparse also declares is counted under
  // that framework and not as a manifest entry.
  if (scripts)
    for (auto& p : python_console_scripts(text, spans)) out.push_back(std::move(p));
  return out;
}

using LineRule = std::optional<std::string> (*)(std::string_view);
// One language's way of finding declarations. Either function pointer may be null; `framework`
// labels the line rule's records only, since a scan sets the framework of its own.
struct Dispatch {
  std::string_view language;
  LineRule rule;
  CliFramework framework;
  std::vector<PendingDeclaration> (*scan)(std::string_view);
  std::string_view rule_needle = {};  // on every line the rule takes: a file without it has none
  std::span<const std::string_view> scan_gate = {};  // the scan runs when one is held (none: always)
};
// One row per language, because the lookup stops at the first match. Rust has both a rule and a
// scan.
const Dispatch kDispatch[] = {
    {"go", cobra_use_line, CliFramework::cobra, nullptr, kCobraNeedle},
    {"rust", clap_command_name_line, CliFramework::clap, rust_clap, kClapNeedle},
    {"typescript", commander_command_line, CliFramework::commander, nullptr, kCommanderNeedle},
    {"react", commander_command_line, CliFramework::commander, nullptr, kCommanderNeedle},
    {"angular", commander_command_line, CliFramework::commander, nullptr, kCommanderNeedle},
    {"vue", commander_command_line, CliFramework::commander, nullptr, kCommanderNeedle},
    {"python", nullptr, CliFramework::click, python_scan_gate, {}, kPythonGate},
    {"csharp", nullptr, CliFramework::syscmd, csharp_commands},
    {"java", nullptr, CliFramework::picocli, java_picocli},
    {"ruby", nullptr, CliFramework::thor, ruby_thor},
    {"php", nullptr, CliFramework::symfony, php_commands},
};


}  // namespace

graph::NodeId add_command_node(std::vector<graph::Node>& nodes, graph::CodeNav& nav,
                               std::string_view name, graph::NodeId module, graph::RepoId repo) {
  // The id is made from the repository, the kind and this name, for example `cli:serve`; the
  // module is no part of it. The node and its navigation entry are added together under the same
  // id.
  std::string qname = fmt::format("cli:{}", name);
  auto id = graph::node_id(repo, graph::NodeKind::CLI_COMMAND, qname);
  nodes.push_back(graph::Node{id, repo, graph::Confidence::Strong, {}});
  graph::define(nav, id, name, qname, graph::NodeKind::CLI_COMMAND, module);
  return id;
}

void place_at_file(std::vector<graph::Node>& nodes, std::string_view path) {
  // A node that already has a position keeps it. The path is escaped because it goes inside a JSON
  // string.
  for (graph::Node& n : nodes)
    if (!graph::node_position(n.cells))
      n.cells.push_back(graph::json_cell(graph::CellType::POSITION,
                                         fmt::format("{{\"file\":\"{}\"}}", json_escape(path))));
}

std::optional<std::string> leading_quoted(std::string_view text) {
  if (text.empty() || (text[0] != '"' && text[0] != '\'')) return std::nullopt;
  // The literal must close with the quote it opened with. For `"serve")` the closer is at 6, so 5
  // bytes are taken from offset 1; an empty literal or one over 64 bytes gives none.
  size_t close = text.find(text[0], 1);
  if (close == std::string_view::npos || close == 1 || close - 1 > kMaxName) return std::nullopt;
  return std::string(text.substr(1, close - 1));
}

std::vector<std::string_view> declaration_needles() {
  // Holds each word that extract_declarations passes to `holds`: the three rule needles and the
  // Python gate. A new rule needle or gate word has to be added here too.
  std::vector<std::string_view> out{kCobraNeedle, kClapNeedle, kCommanderNeedle};
  out.insert(out.end(), std::begin(kPythonGate), std::end(kPythonGate));
  return out;
}

CliDeclarations extract_declarations(std::string_view text, std::string_view language,
                                     graph::NodeId module, graph::RepoId repo,
                                     const NeedlePresence* needles) {
  std::vector<CliDeclaration> list;
  for (const auto& d : kDispatch) {
    if (d.language != language) continue;
    if (d.rule && holds(needles, text, d.rule_needle)) {
      // Drops names repeated within the line rule. Names shared between the rule and the scan are
      // merged later, through `ids`.
      std::unordered_set<std::string> seen;
      for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos
                                                                           : nl - at);
        at = nl == std::string_view::npos ? text.size() : nl + 1;
        if (auto name = d.rule(vesk::text::trim(line)); name && seen.insert(*name).second)
          list.push_back({std::nullopt, 0, std::move(*name), d.framework});
      }
    }
    // A language without gate words always runs its scan.
    const bool gate_open = d.scan_gate.empty() ||
                           std::any_of(d.scan_gate.begin(), d.scan_gate.end(),
                                       [&](std::string_view w) { return holds(needles, text, w); });
    if (d.scan && gate_open)
      for (auto& p : d.scan(text)) list.push_back(std::move(p.declaration));
    break;
  }

  CliDeclarations out;
  std::unordered_map<std::string, graph::NodeId> ids;
  struct Queued {
    graph::CallQualifier handler;
    graph::NodeId id;
    uint32_t line;
  };
  // References wait here until each name has its node, because the choice between the two groups
  // needs the full set of names. A command `db` handled by `migrate` may be listed before the
  // command `migrate` itself.
  std::vector<Queued> queued;
  for (auto& d : list) {
    auto it = ids.find(d.name);
    // The first record of a name makes the node and decides which framework is counted. If clap's
    // attribute rule and its builder scan both find `serve`, there is one node and the count is 1.
    if (it == ids.end()) {
      it = ids.emplace(d.name, add_command_node(out.nodes, out.nav, d.name, module, repo)).first;
      auto c = std::find_if(out.framework_counts.begin(), out.framework_counts.end(),
                            [&](const auto& p) { return p.first == d.framework; });
      if (c == out.framework_counts.end())
        out.framework_counts.emplace_back(d.framework, 1);
      else
        ++c->second;
    }
    // A later record of a known name can still add its handler to the existing node.
    if (d.handler) queued.push_back({std::move(*d.handler), it->second, d.line});
  }
  for (auto& q : queued) {
    // A bare name that is also a command of this file would find that command in the module,
    // so the file's own symbol binds it instead (bind_own_named_handlers).
    const auto* b = std::get_if<graph::QBare>(&q.handler);
    auto& refs = b && ids.contains(b->name) ? out.own_named : out.unresolved;
    // The line is not compared, so of several equal references from one command the first is kept,
    // with its line.
    bool repeat = std::any_of(refs.begin(), refs.end(), [&](const auto& r) {
      return r.from == q.id && r.qualifier == q.handler;
    });
    if (repeat) continue;
    refs.push_back({q.id, module, std::move(q.handler), graph::EdgeCategory::HANDLED_BY, q.line});
  }
  // Ordered by enumerator, which makes the order in the report independent of the order in the
  // text.
  std::sort(out.framework_counts.begin(), out.framework_counts.end());
  return out;
}

std::vector<graph::Edge> bind_own_named_handlers(const CliDeclarations& result,
                                                 const graph::CodeNav& file_nav,
                                                 std::string_view path) {
  std::vector<graph::Edge> out;
  if (result.own_named.empty()) return out;
  // The module's functions and classes by name, once; a name held by two is no answer.
  std::unordered_map<std::string_view, std::optional<graph::NodeId>> symbols;
  // All these references came from one extraction and carry the same module, so the first one's
  // module serves for all.
  auto kids = file_nav.children.find(result.own_named.front().from_module);
  if (kids == file_nav.children.end()) return out;
  for (graph::NodeId k : kids->second) {
    auto kind = graph::kind_of(file_nav, k);
    if (kind != graph::NodeKind::FUNCTION && kind != graph::NodeKind::CLASS) continue;
    const std::string* n = graph::name_of(file_nav, k);
    if (!n) continue;
    // Meeting the same id again changes nothing; a different id under the same name empties the
    // entry, and it stays empty from then on. The keys are views of names held by `file_nav`.
    auto [it, fresh] = symbols.try_emplace(*n, k);
    if (!fresh && it->second != k) it->second.reset();
  }
  for (const auto& r : result.own_named) {
    // The get relies on extract_declarations putting only bare names into `own_named`; any other
    // qualifier would throw.
    auto it = symbols.find(std::get<graph::QBare>(r.qualifier).name);
    // An unknown name, an ambiguous one or an edge from a node to itself gives no edge.
    if (it == symbols.end() || !it->second || *it->second == r.from) continue;
    code_domain::Evidence ev{"extractor:cli", "own_function", std::string(path), r.line,
                             code_domain::EvidenceBasis::site};
    out.push_back(graph::Edge{r.from, *it->second, graph::EdgeCategory::HANDLED_BY,
                              graph::Confidence::Strong, {code_domain::to_cell(ev)}});
  }
  return out;
}

std::optional<std::string> report_declarations(std::string_view language,
                                               const CliDeclarations& result,
                                               std::string_view path) {
  const auto& fc = result.framework_counts;
  if (fc.empty()) return std::nullopt;
  // A Python file whose only commands are entry points gets the manifest form, with the same
  // number as total and as setup count: three entries print `bins=3` and `setup=3`.
  if (language == "python" && fc.size() == 1 && fc[0].first == CliFramework::manifest)
    return fmt::format("[cli-decl] manifest bins={} (pyproject=0 setup={} npm=0 cargo=0) path={}",
                       fc[0].second, fc[0].second, path);
  std::string pieces;
  // Gives pieces such as `click:2,argparse:1`.
  for (const auto& [f, n] : fc) {
    if (!pieces.empty()) pieces += ',';
    pieces += fmt::format("{}:{}", kFrameworkWords[static_cast<size_t>(f)], n);
  }
  // `handler_refs` counts the unresolved references only; those in `own_named` are not included.
  return fmt::format("[cli-decl] {}={} handler_refs={} path={}", language, pieces,
                     result.unresolved.size(), path);
}

}  // namespace vesk::parsers::code::extractors::cli
