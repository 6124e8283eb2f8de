// The Rust parse entry: the MODULE node, the items walk, the method-chain route scans over
// the whole text and the file's count lines.
#include "vesk/parsers/code/rust/parse_file.hpp"

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "rust.hpp"
#include "vesk/parsers/code/nodes.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"
#include "vesk/parsers/code/rust/language.hpp"

namespace vesk::parsers::code::rust {
namespace {

// VESK_RUST_DEBUG set to a non-empty value other than "0"; read once per process.
bool rust_debug_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("VESK_RUST_DEBUG");
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
  }();
  return on;
}

}  // namespace

TSNode rs_field(TSNode n, RsField f) {
  // Read once per process from the grammar, which never changes.
  static const std::array<TSFieldId, kRsFieldCount> kIds = [] {
    constexpr std::string_view kNames[] = {"alias", "argument", "arguments", "body", "field", "function", "list", "macro", "name", "parameters", "path", "pattern", "trait", "type", "type_arguments", "value", "condition", "bounds", "left", "type_parameters"};
    static_assert(std::size(kNames) == kRsFieldCount);
    std::array<TSFieldId, kRsFieldCount> ids{};
    for (size_t i = 0; i < kRsFieldCount; ++i) ids[i] = field_id(tree_sitter_rust(), kNames[i]);
    return ids;
  }();
  if (ts_node_is_null(n)) return n;
  TSFieldId id = kIds[static_cast<size_t>(f)];
  return id == 0 ? TSNode{} : ts_node_child_by_field_id(n, id);
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  // The parser stays for the bodies of item macros, parsed again within the file's one budget.
  ParseScratch own;
  auto parser = scratch_parser(scratch ? *scratch : own, tree_sitter_rust());
  if (!parser) return std::unexpected(parser.error());
  const ParseBudget budget = file_parse_budget(source.size());
  auto tree = parse_source(*parser, source, budget);
  if (!tree) return std::unexpected(tree.error());
  TSNode root = ts_tree_root_node(tree->get());

  RustParseState st;
  st.reparse.parser = *parser;
  st.reparse.budget = &budget;
  // Item macro bodies are read again, a macro inside another (`cfg_proto! { cfg_feature! { … } }`)
  // once more: twice the file's bytes in all.
  st.reparse.bytes_left = 2 * static_cast<uint64_t>(source.size());
  st.text = source_buffer(source, scratch);
  const NodeId module_id =
      add_module_node(st.out, repo, root, source, st.text, path, module_qname);
  st.module = module_id;
  walk_items(root, RustScope{std::string(module_qname), module_id}, source, path, repo, st);
  if (st.reparse.failed) return std::unexpected(*st.reparse.failed);
  scan_route_calls(source, repo, st);
  scan_verb_window_routes(source, ".at(", repo, st);
  scan_verb_window_routes(source, "Router::with_path(", repo, st);

  report_deep_scopes(st.out, "rust", st.deep_scopes, path);
  if (st.unread_item_macros != 0)
    report_unread(st.out.report,
                  fmt::format("[rust-item-macros] unread bodies={} in {}", st.unread_item_macros, path), path,
                  fmt::format("{} item macro bod(ies) (pin_project!) not read whole as items",
                              st.unread_item_macros),
                  "rust");
  if (st.http_client_endpoints != 0)
    report_line(st.out, fmt::format("[rust-http-client] {} endpoints in {}\n",
                                    st.http_client_endpoints, path));
  if (st.snapped_verb_windows != 0)
    report_line(st.out, fmt::format("[rust-routes] verb windows snapped to a char boundary: {} in {}\n",
                                    st.snapped_verb_windows, path));
  if (st.unliteral_route_paths != 0)
    report_line(st.out, fmt::format("[rust-routes] routes without a literal path: {} in {}\n",
                                    st.unliteral_route_paths, path));
  if (st.macro_call_sites != 0 && rust_debug_enabled())
    report_line(st.out, fmt::format("[rust-macro-calls] {}: {} call site(s) in {} macro invocation(s)\n",
                                    path, st.macro_call_sites, st.macro_invocations));
  return std::move(st.out);
}

}  // namespace vesk::parsers::code::rust
