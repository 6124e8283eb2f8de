// Small utilities of the wrapper steps: stanza numbers, site keys and site lists of existing
// nodes, and the append that keeps minted nodes in step with the file's IMPORTS cells.
#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build/import_cells.hpp"
#include "build/wrappers/wrappers.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"

namespace vesk::engine::build::grafts {
namespace {

// A JSON "line" that is a whole number in 0..u32.
std::optional<uint64_t> line_member(const nlohmann::json& o, uint64_t max) {
  // Also covers text that failed to parse, since a discarded JSON value is not an object.
  if (!o.is_object()) return std::nullopt;
  auto it = o.find("line");
  if (it == o.end()) return std::nullopt;
  // Tested before the signed case because the library reports unsigned numbers as integers too. A
  // value above max falls through to none.
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    if (v <= max) return v;
  } else if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    // The sign is checked before the cast, as -1 would otherwise turn into a huge unsigned number.
    if (v >= 0 && static_cast<uint64_t>(v) <= max) return static_cast<uint64_t>(v);
  }
  return std::nullopt;
}

// The kind comes from the nav table; a node without an entry there does not count as a queue.
bool is_queue_node(const graph::FileParse& r, graph::NodeId id) {
  auto k = r.nav.kinds.find(id);
  return k != r.nav.kinds.end() &&
         (k->second == graph::NodeKind::QUEUE_CONSUMER || k->second == graph::NodeKind::QUEUE_PRODUCER);
}

}  // namespace

// Reads the line number out of a warning about a wrapper stanza: ".vesk/overlay.toml:12:
// [[wrapper]] ..." gives 12. Any other prefix, number form or section gives none.
std::optional<uint32_t> wrapper_stanza_line(std::string_view warning) {
  constexpr std::string_view kPath = ".vesk/overlay.toml:";
  if (!warning.starts_with(kPath)) return std::nullopt;
  std::string_view rest = warning.substr(kPath.size());
  size_t sep = rest.find(": ");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view number = rest.substr(0, sep);
  // std::from_chars takes no plus sign, so a single one is removed here; "++12" then fails the
  // digit test.
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Digits alone can still be too large: 4294967296 does not fit in 32 bits and gives none.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (!rest.substr(sep + 2).starts_with("[[wrapper]] ")) return std::nullopt;
  return value;
}

// Returns none for a kind that wrapper_kind does not know. The header keeps a pointer to the
// stanza, so the stanza must outlive it.
std::optional<WrapperHeader> overlay_wrapper_header(const overlay::WrapperDecl& stanza, size_t index,
                                                    uint32_t line, std::span<const uint32_t> dropped) {
  auto kind = wrapper_kind(stanza.kind);
  if (!kind) return std::nullopt;
  size_t above = static_cast<size_t>(std::count_if(dropped.begin(), dropped.end(), [&](uint32_t d) { return d < line; }));
  return WrapperHeader{&stanza, static_cast<uint32_t>(index + above + 1), *kind};
}

// Gives the node's own position line first, then the lines of its "sites" lists. A line can occur
// twice, which does no harm in queue_site_keys because its result is a set of keys.
std::vector<uint32_t> site_lines(const graph::Node& node) {
  std::vector<uint32_t> lines;
  if (auto pos = parsers::code::extractors::marker_swap::position_lines(node)) lines.push_back(pos->first);
  for (const auto& c : node.cells) {
    if (c.kind != graph::CellType::CODE || c.payload.kind != graph::PayloadKind::Json) continue;
    // Parsing with exceptions turned off makes malformed text a discarded value, which the next
    // check skips.
    auto doc = nlohmann::json::parse(c.payload.data, nullptr, false);
    if (!doc.is_object()) continue;
    auto sites = doc.find("sites");
    if (sites == doc.end() || !sites->is_array()) continue;
    for (const auto& s : *sites)
      if (auto line = line_member(s, std::numeric_limits<uint32_t>::max()))
        lines.push_back(static_cast<uint32_t>(*line));
  }
  return lines;
}

// Lines are kept as stored, the same form in which mint_queues looks them up.
SiteKeys queue_site_keys(const graph::FileParse& record) {
  SiteKeys keys;
  for (const auto& n : record.nodes)
    if (is_queue_node(record, n.id))
      for (uint32_t line : site_lines(n)) keys.insert({n.id, line});
  return keys;
}

SiteKeys endpoint_site_keys(std::span<const graph::Node* const> nodes) {
  SiteKeys keys;
  for (const graph::Node* n : nodes)
    for (const auto& c : n->cells) {
      if (c.kind != graph::CellType::ENDPOINT_HIT || c.payload.kind != graph::PayloadKind::Json) continue;
      auto doc = nlohmann::json::parse(c.payload.data, nullptr, false);
      if (auto line = line_member(doc, std::numeric_limits<uint64_t>::max())) keys.insert({n->id, *line});
    }
  return keys;
}

// The path must already be JSON-escaped by the caller. Lines past the limit are left out without
// any mark.
std::vector<std::string> site_entries_json(std::string_view escaped_path, std::span<const uint32_t> lines,
                                           size_t limit) {
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size() && i < limit; ++i)
    out.push_back(fmt::format("{{\"file\":\"{}\",\"line\":{}}}", escaped_path, lines[i]));
  return out;
}

// When some node of the record already has an IMPORTS cell, the new nodes get theirs before
// joining; otherwise they are appended as they are.
void append_minted_nodes(graph::FileParse& record, std::vector<graph::Node> nodes, std::string_view language) {
  if (nodes.empty()) return;
  bool imports = std::any_of(record.nodes.begin(), record.nodes.end(), [](const graph::Node& n) {
    return std::any_of(n.cells.begin(), n.cells.end(),
                       [](const graph::Cell& c) { return c.kind == graph::CellType::IMPORTS; });
  });
  if (imports) {
    // A scratch record limits the import step to the new nodes, so cells already attached to old
    // nodes are not added again.
    graph::FileParse scratch;
    scratch.nodes = std::move(nodes);
    // Copied and not moved, because the record goes on using its imports.
    scratch.imports = record.imports;
    attach_imports_cells(scratch, language);
    nodes = std::move(scratch.nodes);
  }
  for (auto& n : nodes) record.nodes.push_back(std::move(n));
}

}  // namespace vesk::engine::build::grafts
