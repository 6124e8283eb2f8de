// ENDPOINT_HIT payloads as ordered pairs, and the external-host classification.
#include "build/cell_object.hpp"

#include <algorithm>

#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::build::grafts {
namespace {

// The enclosing object takes one level, which leaves 127 for the brackets nested inside a value.
constexpr int kMaxDepth = 128;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_space(std::string_view s, size_t& i) {
  while (i < s.size() && is_json_space(s[i])) ++i;
}

// The end of the value starting at `i`, with brackets balanced outside strings and the depth
// (the enclosing object counts 1) held to the limit; none on a fault.
std::optional<size_t> value_end(std::string_view s, size_t i) {
  int depth = 1;
  size_t start = i;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      size_t at = i;
      // Strings are skipped whole, so a bracket or comma inside quotes does not affect the depth.
      if (!json::read_string(s, at)) return std::nullopt;
      i = at;
      continue;
    }
    if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return std::nullopt;
    } else if (c == '}' || c == ']') {
      // A closing bracket at depth 1 belongs to the enclosing object and is left for the caller to
      // check.
      if (depth == 1) break;
      --depth;
    } else if (c == ',' && depth == 1) {
      break;
    }
    ++i;
  }
  // Either the input ended inside an open bracket, or there was no value at all, as in {"a":}.
  if (depth != 1 || i == start) return std::nullopt;
  return i;
}

}  // namespace

// Walks the outer object by hand and gives each value to the JSON library separately. A parse of
// the whole text into one object could not hold a repeated outer key, while the list of pairs can.
std::optional<CellObject> parse_cell_object(std::string_view s) {
  size_t i = 0;
  skip_space(s, i);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  ++i;
  CellObject out;
  skip_space(s, i);
  if (i < s.size() && s[i] == '}') {
    ++i;
  } else {
    while (true) {
      skip_space(s, i);
      if (i >= s.size() || s[i] != '"') return std::nullopt;
      auto key = json::read_string(s, i);
      if (!key) return std::nullopt;
      skip_space(s, i);
      if (i >= s.size() || s[i] != ':') return std::nullopt;
      ++i;
      skip_space(s, i);
      auto end = value_end(s, i);
      if (!end) return std::nullopt;
      // With exceptions off, a malformed value comes back as discarded. The slice may end in white
      // space, which the parser accepts.
      auto value = nlohmann::ordered_json::parse(s.substr(i, *end - i), nullptr, false);
      if (value.is_discarded()) return std::nullopt;
      out.pairs.emplace_back(std::move(*key), std::move(value));
      i = *end;
      // value_end also stops at the end of the input, so a missing closing brace shows up here.
      if (i >= s.size()) return std::nullopt;
      if (s[i] == ',') {
        ++i;
        continue;
      }
      if (s[i] != '}') return std::nullopt;
      ++i;
      break;
    }
  }
  skip_space(s, i);
  // Anything other than white space after the closing brace makes the whole text invalid.
  if (i != s.size()) return std::nullopt;
  return out;
}

std::string write_cell_object(const CellObject& o) {
  std::string out = "{";
  for (size_t k = 0; k < o.pairs.size(); ++k) {
    if (k) out += ',';
    out += json::quote(o.pairs[k].first);
    out += ':';
    // An indent of -1 gives compact output. The replace handler substitutes invalid UTF-8, where
    // the default handler would throw.
    out += o.pairs[k].second.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  out += '}';
  return out;
}

const nlohmann::ordered_json* cell_key(const CellObject& o, std::string_view key) {
  for (const auto& [k, v] : o.pairs)
    if (k == key) return &v;
  return nullptr;
}

// Later pairs with the same key stay as they are. cell_key also takes the first match, so a read
// after a write sees the new value.
void set_cell_key(CellObject& o, std::string_view key, nlohmann::ordered_json value) {
  for (auto& [k, v] : o.pairs)
    if (k == key) {
      v = std::move(value);
      return;
    }
  o.pairs.emplace_back(std::string(key), std::move(value));
}

std::string normalize_host(std::string_view t) {
  // The last "@" is used, so user info that itself contains one is cut in full.
  if (auto at = t.rfind('@'); at != std::string_view::npos) t.remove_prefix(at + 1);
  if (auto colon = t.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = t.substr(colon + 1);
    // An empty port passes the test too, so "a.com:" becomes "a.com". For "[::1]" the text after
    // the last colon is "1]", which is not numeric, so the address stays whole.
    if (std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      t = t.substr(0, colon);
  }
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  std::string out(t);
  for (char& c : out) c = text::ascii_lower(c);
  return out;
}

// Keeps the last two labels, or three when a two-letter ending follows a common second-level
// label. This is a short fixed list and not the public suffix list, so other multi-part suffixes
// are cut to two labels.
std::string registrable_domain(std::string_view host) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i)
    if (i == host.size() || host[i] == '.') {
      labels.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  static constexpr std::string_view kSecond[] = {"com", "net", "org", "gov", "edu", "co", "ac"};
  size_t keep = 2;
  // More than two labels are required, so "co.uk" by itself stays as it is.
  if (labels.size() > 2 && labels.back().size() == 2 &&
      std::find(std::begin(kSecond), std::end(kSecond), labels[labels.size() - 2]) != std::end(kSecond))
    keep = 3;
  // A host with a single label has fewer than two to keep; without this bound the subtraction
  // below would wrap around.
  keep = std::min(keep, labels.size());
  std::string out;
  for (size_t k = labels.size() - keep; k < labels.size(); ++k) {
    if (k != labels.size() - keep) out += '.';
    out += labels[k];
  }
  return out;
}

bool host_is_literal(const CellObject& o) {
  const auto* tmpl = cell_key(o, "template");
  if (!tmpl || !tmpl->is_string()) return true;
  std::string_view head = tmpl->get_ref<const std::string&>();
  if (auto p = head.find("${"); p != std::string_view::npos) head = head.substr(0, p);
  auto scheme = head.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view authority = head.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const auto* host = cell_key(o, "host");
  if (!host || !host->is_string() || authority.empty()) return false;
  return normalize_host(authority) == normalize_host(host->get_ref<const std::string&>());
}

// True means external. Each doubtful case answers false, so an endpoint is marked only on a full,
// literal, public-looking host name.
bool classify_host(const CellObject& o, const OwnDomainSet& own) {
  // The presence of the key is enough, whatever its value, so an earlier decision is not
  // overridden.
  if (cell_key(o, "external")) return false;
  if (!host_is_literal(o)) return false;
  const auto* host = cell_key(o, "host");
  if (!host || !host->is_string()) return false;
  std::string h = normalize_host(host->get_ref<const std::string&>());
  // Leaves out single-label names, bracketed IPv6 addresses and hosts with a non-numeric port.
  if (h.find('.') == std::string::npos || h.starts_with('[') || h.find(':') != std::string::npos)
    return false;
  // Digits and dots alone mean an IPv4 address, which has no registrable domain.
  if (std::all_of(h.begin(), h.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
    return false;
  static constexpr std::string_view kPrivate[] = {"lan",     "svc",      "test",      "local",
                                                  "example", "invalid",  "internal",  "localhost",
                                                  "localdomain"};
  std::string_view last = std::string_view(h).substr(h.rfind('.') + 1);
  if (std::find(std::begin(kPrivate), std::end(kPrivate), last) != std::end(kPrivate)) return false;
  if (h == "home.arpa" || h.ends_with(".home.arpa")) return false;
  std::string domain = registrable_domain(h);
  if (domain == "example.com" || domain == "example.net" || domain == "example.org") return false;
  // The lookup uses the registrable form, so own must hold entries such as "b.co.uk" and not full
  // host names.
  return !own.contains(domain);
}

// Leaves the record unchanged and returns the new payloads with their positions. The indexes hold
// as long as nodes and cells are not moved before the marks are applied.
std::vector<ExternalMark> mark_external_endpoints(const graph::FileParse& file, const OwnDomainSet& own) {
  std::vector<ExternalMark> out;
  for (size_t n = 0; n < file.nodes.size(); ++n) {
    const auto& node = file.nodes[n];
    auto kind = file.nav.kinds.find(node.id);
    if (kind == file.nav.kinds.end() || kind->second != graph::NodeKind::ENDPOINT) continue;
    size_t hits = 0, at = 0;
    for (size_t c = 0; c < node.cells.size(); ++c)
      if (node.cells[c].kind == graph::CellType::ENDPOINT_HIT) {
        ++hits;
        at = c;
      }
    // With several hits it would be unclear which one the mark belongs to, so the node is skipped.
    if (hits != 1 || node.cells[at].payload.kind != graph::PayloadKind::Json) continue;
    auto o = parse_cell_object(node.cells[at].payload.data);
    if (!o || !classify_host(*o, own)) continue;
    set_cell_key(*o, "external", true);
    out.push_back({n, at, write_cell_object(*o)});
  }
  return out;
}

}  // namespace vesk::engine::build::grafts
