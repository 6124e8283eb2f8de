// The one reader and writer of an ENDPOINT_HIT payload for every graft that edits one, and
// the classification of endpoint hosts as external. A payload is an ordered list of pairs:
// keys stay where they stood and a repeated key is kept, so a rewrite loses nothing.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/graph/file_parse.hpp"

namespace vesk::engine::build::grafts {

struct CellObject {
  std::vector<std::pair<std::string, nlohmann::ordered_json>> pairs;  // {"path", "/v2/carts"}, ...
};

// One JSON object, white space around it allowed, nesting at most 128; none otherwise.
std::optional<CellObject> parse_cell_object(std::string_view text);
// Compact JSON, keys in list order.
std::string write_cell_object(const CellObject& o);
// The first pair with `key`, or null.
const nlohmann::ordered_json* cell_key(const CellObject& o, std::string_view key);
// Replaces the first pair with `key` in place, or appends one.
void set_cell_key(CellObject& o, std::string_view key, nlohmann::ordered_json value);

// Hosts as the endpoint grafts compare them: user info, a numeric port and trailing dots cut,
// ASCII lower-cased ("A.B.COM.:8443" -> "a.b.com"). Kept apart from the serving answer's
// host reader, which needs digits after the colon.
std::string normalize_host(std::string_view text);
// "a.b.co.uk" -> "b.co.uk", "a.b.io" -> "b.io".
std::string registrable_domain(std::string_view host);
bool host_is_literal(const CellObject& o);
using OwnDomainSet = std::set<std::string>;
bool classify_host(const CellObject& o, const OwnDomainSet& own);

struct ExternalMark {
  size_t node = 0, cell = 0;  // indexes in the record's nodes and that node's cells
  std::string payload;
};
std::vector<ExternalMark> mark_external_endpoints(const graph::FileParse& file, const OwnDomainSet& own);

}  // namespace vesk::engine::build::grafts
