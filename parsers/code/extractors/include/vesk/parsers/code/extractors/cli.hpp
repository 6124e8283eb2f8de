// The command-line extractor's program facts: the programs a file starts (process-spawn
// calls become CLI_INVOCATION nodes "cli_invoke:{bin}" with their argument lists) and the
// commands a manifest installs (pyproject scripts, package.json bin, Cargo bin targets become
// CLI_COMMAND nodes "cli:{name}"). The cli resolver pairs the two across repositories.
//
// Text only; pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors::cli {

// The framework a command came from; its report word is in the table of cli.cpp.
enum class CliFramework : uint8_t {
  click = 0, typer, cobra, clap, commander, picocli, syscmd, spectre, argparse, thor, symfony,
  laravel, manifest
};

struct CliDeclarations {
  std::vector<graph::Node> nodes;
  std::vector<graph::UnresolvedRef> unresolved;
  std::vector<std::pair<CliFramework, uint64_t>> framework_counts;  // ascending by framework
  graph::CodeNav nav;
  // Bare handlers named like a command of the same file: a look-up by name in the module
  // would find that command, so they are bound to the file's own symbols instead.
  std::vector<graph::UnresolvedRef> own_named;
};

// One CLI_COMMAND node "cli:{name}" under `module`, registered in `nav`; returns its id.
graph::NodeId add_command_node(std::vector<graph::Node>& nodes, graph::CodeNav& nav,
                               std::string_view name, graph::NodeId module, graph::RepoId repo);

// Gives each node without a place of its own the file it was found in, as a POSITION that
// names the file and no line: a command or a spawned program is found through its file.
void place_at_file(std::vector<graph::Node>& nodes, std::string_view path);

// The commands one code file declares (cobra, clap attributes, commander, click, typer), by
// the parser's language name ("go", "rust", "typescript", "python", ...): CLI_COMMAND nodes
// and HANDLED_BY references to the functions that run them.
// `needles`: the file's presence pass, which answers the line rules' needles (none: searched).
CliDeclarations extract_declarations(std::string_view text, std::string_view language,
                                     graph::NodeId module, graph::RepoId repo,
                                     const NeedlePresence* needles = nullptr);
// The needles of the line rules, for the presence pass.
std::vector<std::string_view> declaration_needles();
// HANDLED_BY edges of `own_named`: each to the one function or class of that name the parser
// found directly under the module (`file_nav`, before the commands join it); none when the
// parser saw none or two.
std::vector<graph::Edge> bind_own_named_handlers(const CliDeclarations& result,
                                                 const graph::CodeNav& file_nav,
                                                 std::string_view path);
// "[cli-decl] {language}={framework}:{n},… handler_refs={n} path={path}", or none.
std::optional<std::string> report_declarations(std::string_view language,
                                               const CliDeclarations& result,
                                               std::string_view path);

// Process-spawn calls of one code file: one node per program, its distinct argument lists
// in the cell. Secrets in the arguments are masked ("***"); the program and its subcommand
// words are kept, so pairing reads the same. With the file's presence pass, a needle it did
// not see is not searched for.
CliDeclarations extract_invocations(std::string_view text, graph::NodeId module,
                                    graph::RepoId repo, const NeedlePresence* needles = nullptr);
// The spawn-call needles, for the shared presence pass.
std::span<const std::string_view> invocation_needles();

enum class ManifestKind : uint8_t { pyproject = 0, setup, npm, cargo };
std::optional<ManifestKind> manifest_kind(std::string_view path);
CliDeclarations extract_manifest_bins(std::string_view text, std::string_view path,
                                      graph::NodeId module, graph::RepoId repo);
// "[cli-decl] manifest bins=… (pyproject=… setup=… npm=… cargo=…) path=…", or none.
std::optional<std::string> report_manifest_bins(std::string_view path,
                                                const CliDeclarations& result);
// One trimmed TOML line as (key, value); none when it is no assignment.
std::optional<std::pair<std::string_view, std::string_view>> toml_key_value(
    std::string_view line);
// The text up to the next same quote of a text opening with a quote, 1 to 64 bytes.
std::optional<std::string> leading_quoted(std::string_view text);

}  // namespace vesk::parsers::code::extractors::cli
