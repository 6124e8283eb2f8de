// The websocket extractor: websocket server endpoints (WS_HANDLER, qname "ws:{name}") and
// connections opened (WS_CLIENT, qname "ws_client:{name}") found in any code file by a fixed
// table of needle rules per side, one per framework idiom. Hits in comments and strings of
// Rust and Python files are dropped by the file's code guard. Pure per file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

namespace vesk::parsers::code::extractors::services {

enum class NameFrom : uint8_t { marker, gateway, argument, key, generic_call, url_argument,
                                class_line, quoted };
enum class Fallback : uint8_t { default_name, skip, channel_class };

struct WsRule {
  NameFrom name_from = NameFrom::marker;
  uint64_t arg = 0;                        // argument / url_argument index
  std::span<const std::string_view> keys;  // key mode
  std::string_view needle;
  std::span<const std::string_view> hints;  // any one must occur in the file
  std::string_view framework;
  bool decorator = false;  // anchor on the decorated def below the hit
  Fallback fallback = Fallback::default_name;
};

struct WsRuleSet {
  std::span<const WsRule> rules;
  std::string_view id_prefix;  // "ws:" / "ws_client:"
  std::string_view list_name;  // "handlers" / "clients"
  graph::NodeKind kind;
  bool client = false;  // clients record ENDPOINT_HIT cells
  std::string_view guard_kind;  // "ws_handler" / "ws_client"
};

struct WsScanOutput {
  std::vector<graph::Node> nodes;
  std::vector<SiteMarker> anchors;
  graph::CodeNav nav;
  std::vector<std::string> lines;  // "[ws] ..." and "[code-guard] ..." report lines
};

const WsRuleSet& ws_handler_rules();
const WsRuleSet& ws_client_rules();

// `needles`, the file's presence pass when the caller has one, answers which rule needles
// and hints occur without a search of the text per rule.
WsScanOutput scan_websockets(std::string_view text, std::string_view path, graph::NodeId module,
                             graph::RepoId repo, const WsRuleSet& set,
                             code_guard::FileGuard& guard,
                             const NeedlePresence* needles = nullptr);
WsScanOutput ws_handlers(std::string_view text, std::string_view path, graph::NodeId module,
                         graph::RepoId repo, code_guard::FileGuard& guard,
                         const NeedlePresence* needles = nullptr);
WsScanOutput ws_clients(std::string_view text, std::string_view path, graph::NodeId module,
                        graph::RepoId repo, code_guard::FileGuard& guard,
                        const NeedlePresence* needles = nullptr);

// Text operations of the scanner (positions are byte offsets into `text`).
std::string_view arg_list_span(std::string_view text, size_t pos);
std::vector<std::string_view> split_top_level(std::string_view text, char sep);
std::optional<std::string_view> string_literal_arg(std::string_view arg);
// An argument as a URL text, U+0001 standing for each non-literal part; none when empty.
std::optional<std::string> url_template(std::string_view arg);
std::vector<size_t> kept_needle_hits(std::string_view text, std::string_view needle,
                                     code_guard::CodeGuard& guard);

}  // namespace vesk::parsers::code::extractors::services
