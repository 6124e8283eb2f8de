// Host names of client nodes, service-name keys, host labels and owner narrowing.
#include "vesk/graph/resolver_host.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "framework.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers::host {
namespace {

bool json_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The raw strings of a "hosts":[ list starting at `i`; absent when malformed.
std::optional<std::vector<std::string_view>> read_hosts_list(std::string_view t, size_t i) {
  // `i` must stand just past the opening bracket. The strings are views into `t` with their
  // escapes left in place.
  std::vector<std::string_view> out;
  while (true) {
    while (i < t.size() && json_ws(t[i])) ++i;
    if (i >= t.size()) return std::nullopt;
    // An empty list is a valid result and differs from the absent one given for malformed text.
    if (t[i] == ']') return out;
    if (t[i] != '"') return std::nullopt;
    size_t start = ++i;
    bool esc = false;
    while (i < t.size() && (esc || t[i] != '"')) {
      // A backslash that is itself escaped does not escape what follows, so in `a\\"` the quote
      // closes the string.
      esc = !esc && t[i] == '\\';
      ++i;
    }
    if (i >= t.size()) return std::nullopt;
    out.push_back(t.substr(start, i - start));
    ++i;
    while (i < t.size() && json_ws(t[i])) ++i;
    if (i < t.size() && t[i] == ',') ++i;
  }
}

// Name parts that say a variable holds a URL or a part of one, not whose it is.
constexpr std::string_view kUrlWords[] = {"URL",  "URLS",     "URI",     "HOST",   "HOSTNAME", "ADDR",
                                          "ADDRESS", "ENDPOINT", "BASE",  "ORIGIN", "ROOT",     "PREFIX",
                                          "HTTP", "HTTPS",    "PORT",    "DOMAIN", "LOCATION", "LINK"};

// The comparison is exact and the list is uppercase, so parts have to arrive in uppercase.
bool url_word(std::string_view part) {
  return std::find(std::begin(kUrlWords), std::end(kUrlWords), part) != std::end(kUrlWords);
}

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The dotted variable a URL text starts from: `${a.b}`, `{a.b}` (an f-string's), `$a`, or a
// bare `a.b` before a concatenation. Empty when the text starts with a literal. The text is
// as a cell holds it, its quotes escaped.
std::string_view leading_variable(std::string_view t) {
  t = text::trim(t);
  auto opens_quote = [](std::string_view x) {
    return x.starts_with("\\\"") || x.starts_with('"') || x.starts_with('\'') || x.starts_with('`');
  };
  // The f of an f-string goes only if a quote follows it, so a variable whose name begins with f
  // keeps its first letter.
  if (t.size() >= 2 && (t[0] == 'f' || t[0] == 'F') && opens_quote(t.substr(1))) t.remove_prefix(1);
  bool quoted = opens_quote(t);
  // An escaped quote takes two characters in the cell's text, a plain one takes one.
  if (quoted) t.remove_prefix(t[0] == '\\' ? 2 : 1);
  bool braced = false;
  // "${" has to be tested before "$", or the brace would be left in front of the name. Quoted text
  // with none of these openings is a literal.
  if (t.starts_with("${")) t.remove_prefix(2), braced = true;
  else if (t.starts_with("{")) t.remove_prefix(1), braced = true;
  else if (t.starts_with("$")) t.remove_prefix(1);
  else if (quoted) return {};
  size_t end = 0;
  while (end < t.size() && (ident_char(t[end]) || t[end] == '.')) ++end;
  std::string_view name = t.substr(0, end);
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return {};
  // The brace must close right after the name. `${a.b}` gives "a.b", but `${f(x)}` is an
  // expression and gives nothing.
  if (braced && (end >= t.size() || t[end] != '}')) return {};
  return name;
}

// "process.env.CART_SERVICE_URL" -> "cart": the last segment less its URL words, normalised
// as a service name; absent when nothing else is left ("baseUrl").
std::optional<std::string> variable_service(std::string_view name) {
  // "process.env.CART_SERVICE_URL" is cut to "CART_SERVICE_URL", loses the part "URL", is joined
  // as "CART-SERVICE" and normalised to "cart". Only trailing URL words go; one in front of
  // another word stays.
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  std::vector<std::string> parts = text::name_parts(name);
  while (!parts.empty() && url_word(parts.back())) parts.pop_back();
  if (parts.empty()) return std::nullopt;
  std::string joined;
  // Joined with hyphens because normalize_service_name looks for endings such as "-service".
  for (const std::string& p : parts) joined += (joined.empty() ? "" : "-") + p;
  std::string key = normalize_service_name(joined);
  if (key.empty()) return std::nullopt;
  return key;
}

}  // namespace

// Service names taken from the variables that the endpoint URLs start with, without repeats and in
// first-seen order. It is all or nothing: one endpoint cell without a usable variable makes the
// whole result absent, so a partial list is not mistaken for the full one.
std::optional<std::vector<std::string>> base_variable_hosts(std::span<const Cell* const> cells) {
  std::vector<std::string> out;
  for (const Cell* c : cells) {
    if (c->kind != CellType::ENDPOINT_HIT) continue;
    if (c->payload.kind != PayloadKind::Json) return std::nullopt;
    auto url = json_string_value(c->payload.data, "template");
    if (!url) url = json_string_value(c->payload.data, "raw");
    if (!url) return std::nullopt;
    auto service = variable_service(leading_variable(*url));
    if (!service) return std::nullopt;
    if (std::find(out.begin(), out.end(), *service) == out.end()) out.push_back(std::move(*service));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Finds a string value by searching the text, without parsing it. It needs the compact form with
// no space around the colon, takes the first match at whatever depth, and gives nothing for a
// value that is not a string. The result is a view into `text` with its escapes left in, valid
// only as long as that text.
std::optional<std::string_view> json_string_value(std::string_view text, std::string_view key) {
  std::string pat = fmt::format("\"{}\":\"", key);
  size_t at = text.find(pat);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + pat.size();
  bool esc = false;
  for (size_t i = start; i < text.size(); ++i) {
    if (esc) {
      esc = false;
      continue;
    }
    if (text[i] == '\\') esc = true;
    else if (text[i] == '"') return text.substr(start, i - start);
  }
  return std::nullopt;
}

// Distinct hosts of the endpoint cells, in first-seen order. A "hosts" list is preferred to a
// single "host". One endpoint cell that cannot be read makes the result absent, since narrowing by
// an incomplete list could discard the right candidate.
std::optional<std::vector<std::string>> host_names(std::span<const Cell* const> cells) {
  std::vector<std::string> out;
  bool seen = false;
  for (const Cell* c : cells) {
    if (c->kind != CellType::ENDPOINT_HIT) continue;
    if (c->payload.kind != PayloadKind::Json) return std::nullopt;
    seen = true;
    std::string_view t = c->payload.data;
    std::vector<std::string_view> hosts;
    constexpr std::string_view kList = "\"hosts\":[";
    if (size_t at = t.find(kList); at != std::string_view::npos) {
      auto list = read_hosts_list(t, at + kList.size());
      if (!list) return std::nullopt;
      hosts = std::move(*list);
    } else {
      auto h = json_string_value(t, "host");
      if (!h) return std::nullopt;
      hosts.push_back(*h);
    }
    for (std::string_view h : hosts)
      if (std::find(out.begin(), out.end(), h) == out.end()) out.emplace_back(h);
  }
  // Cells that hold nothing but empty lists also count as unknown, so a result that is present has
  // at least one host.
  if (!seen || out.empty()) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> host_names(std::span<const Cell> cells) {
  std::vector<const Cell*> refs;
  refs.reserve(cells.size());
  for (const Cell& c : cells) refs.push_back(&c);
  return host_names(std::span<const Cell* const>(refs));
}

// Brings different spellings of a service name to one key. "Cart_Service.prod.svc.cluster.local"
// is lowered and hyphenated, cut at its first dot to "cart-service", and ends as "cart".
std::string normalize_service_name(std::string_view s) {
  std::string t(text::trim(s));
  for (char& c : t) {
    c = text::ascii_lower(c);
    if (c == '_') c = '-';
  }
  if ((t.size() > 3 && t.ends_with(".svc")) || (t.size() > 5 && t.ends_with(".local")))
    t.resize(t.find('.'));
  // Repeats because endings can be stacked: "cart-api-service" becomes "cart-api" and then "cart".
  // The size checks leave at least one character, so a name that is nothing but an ending is kept.
  while (true) {
    if (t.size() > 8 && t.ends_with("-service")) t.resize(t.size() - 8);
    else if (t.size() > 4 && (t.ends_with("-svc") || t.ends_with("-api"))) t.resize(t.size() - 4);
    else if (t.size() > 7 && t.ends_with("-server")) t.resize(t.size() - 7);
    else break;
  }
  return t;
}

// Percent-encodes white space and the percent sign byte by byte: "my app" becomes "my%20app".
// Encoding the percent sign as well keeps a label that already reads "my%20app" distinct, as
// "my%2520app".
std::string encode_label(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    int32_t cp = text::next_char(s, i);
    if (cp == '%' || (cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp)))) {
      for (size_t k = start; k < i; ++k)
        out += fmt::format("%{:02X}", static_cast<unsigned char>(s[k]));
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

// Drops anything up to the last "@" and a numeric port: "user@cart:8080" becomes "cart". A colon
// followed by something other than digits stays, while a bare trailing colon is removed.
std::string_view host_text(std::string_view h) {
  if (size_t at = h.rfind('@'); at != std::string_view::npos) h = h.substr(at + 1);
  if (size_t c = h.rfind(':'); c != std::string_view::npos) {
    bool digits = true;
    for (char ch : h.substr(c + 1)) digits = digits && ch >= '0' && ch <= '9';
    if (digits) h = h.substr(0, c);
  }
  return h;
}

std::string host_key(std::string_view h) { return normalize_service_name(host_text(h)); }

// Ids are positions in `names`, and equal labels share one id. The text is stored as given, so it
// has to be encoded by the caller where needed. Nothing is returned once the 32-bit ids run out.
std::optional<uint32_t> LabelInterner::intern(std::string_view label) {
  if (auto it = index.find(std::string(label)); it != index.end()) return it->second;
  if (names.size() >= 0xFFFFFFFFull) return std::nullopt;
  uint32_t i = static_cast<uint32_t>(names.size());
  names.emplace_back(label);
  index.emplace(std::string(label), i);
  return i;
}

// Takes the raw label and encodes it first, so it finds labels that were interned in encoded form.
std::optional<uint32_t> LabelInterner::lookup(std::string_view raw) const {
  auto it = index.find(encode_label(raw));
  if (it == index.end()) return std::nullopt;
  return it->second;
}

// Adds the owners of all hosts to `owners`. On false, one host was unknown and the set may already
// hold the owners of earlier hosts, so it should not be used.
bool owners_known(const HostOwnerIndex& index, const std::vector<std::string>& hosts,
                  OwnerSet& owners) {
  for (const std::string& h : hosts) {
    auto it = index.owners.find(host_key(h));
    if (it == index.owners.end()) return false;
    owners.insert(it->second.begin(), it->second.end());
  }
  return true;
}

// Collects the callers' cells and the candidates' owners. The result points into `repos`, so the
// graphs must outlive it and their nodes must stay where they are.
HostIndex HostIndex::build(std::span<const RepoGraph> repos, NodeKind caller, NodeKind candidate,
                           const KindIndex* kinds) {
  HostIndex hi;
  hi.repos = repos;
  // The callers touch only their cell lists and the candidates only their owners and labels,
  // so each kind's nodes may be met in a walk of their own, in node order.
  auto add_caller = [&](const Node& n) {
    auto& list = hi.caller_cells[n.id];
    for (const Cell& c : n.cells) list.push_back(&c);
  };
  auto add_candidate = [&](const RepoGraph& r, const Node& n) {
    // A candidate present in several repositories belongs to the first one met.
    if (hi.candidate_owner.contains(n.id)) return;
    std::optional<uint32_t> label;
    if (const std::string* q = qname_of(r, n.id))
      if (auto h = code_domain::split_host_suffix(*q).host) label = hi.labels.intern(*h);
    hi.candidate_owner.emplace(n.id, OwnerKey{r.repo, label});
  };
  // A kind index that no longer fits these repositories is passed over, and each node's kind is
  // looked up in the scan below.
  if (kinds && kind_index_current(*kinds, repos)) {
    for (size_t ri = 0; ri < repos.size(); ++ri)
      for (uint32_t at : nodes_of_kind(*kinds, ri, caller)) add_caller(repos[ri].nodes[at]);
    for (size_t ri = 0; ri < repos.size(); ++ri)
      for (uint32_t at : nodes_of_kind(*kinds, ri, candidate)) add_candidate(repos[ri], repos[ri].nodes[at]);
    return hi;
  }
  for (const RepoGraph& r : repos)
    for (const Node& n : r.nodes) {
      auto k = kind_of(r, n.id);
      if (!k) continue;
      // Two separate tests, so a node is entered in both roles if the caller and candidate kinds
      // are the same.
      if (*k == caller) add_caller(n);
      if (*k == candidate) add_candidate(r, n);
    }
  return hi;
}

bool HostIndex::narrow(NodeId caller, std::vector<std::pair<NodeId, Confidence>>& cands) {
  if (cands.size() < 2 || caller_cells.empty()) return false;
  auto it = caller_cells.find(caller);
  if (it == caller_cells.end()) return false;
  auto hosts = host_names(std::span<const Cell* const>(it->second));
  if (!hosts) return false;
  // All candidates need a known owner, because the at() call below throws for a missing id.
  for (const auto& c : cands)
    if (!candidate_owner.contains(c.first)) return false;
  // Built on first use and kept for later calls. It shares `labels` with the candidate owners so
  // that their ids agree.
  if (!owner_index) owner_index = HostOwnerIndex::build(repos, labels);
  int r = narrow_by_owner(*owner_index, hosts, cands,
                          [&](const auto& c) { return candidate_owner.at(c.first); });
  return r != 0;
}

}  // namespace vesk::graph::resolvers::host
