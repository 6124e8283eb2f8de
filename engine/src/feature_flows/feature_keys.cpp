// Feature keys: the file-safe slug every key passes through, the feature word of each kind of
// entry point and the entry keys made unique.
#include <algorithm>
#include <set>

#include "vesk/code_domain/routes.hpp"
#include "vesk/engine/feature_flows.hpp"
#include "vesk/engine/find.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/nav.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::feature_flows {
namespace {

using graph::NodeKind;

// Maps the kind and names of an entry point to a short ASCII key and makes the keys of a list
// distinct. feature_key chooses the text by kind: routes and WebSocket handlers go to path_word,
// which picks one path segment, and most other kinds go to prefixed_slug, which puts a word for
// the kind in front. Both rely on slug, whose non-empty results satisfy is_file_safe_key.
// unique_entry_keys works on keys already assigned, and its suffixes do not pass through slug
// again.
bool is_slug_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

// The first word of a text, words separated by Unicode white space.
std::string_view first_word(std::string_view s) {
  s = text::trim(s);
  for (size_t i = 0; i < s.size();) {
    const size_t from = i;
    // next_char moves `i` past the character, so `from` is kept to cut before the white space. A
    // negative result counts as part of the word.
    const int32_t cp = text::next_char(s, i);
    if (cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp))) return s.substr(0, from);
  }
  return s;
}

}  // namespace

std::optional<FeatureGrouping> parse_group_by(std::string_view t) {
  const std::string w = text::ascii_lowered(text::trim(t));
  if (w == "feature") return FeatureGrouping::feature;
  if (w == "entry") return FeatureGrouping::entry;
  return std::nullopt;
}

std::string_view grouping_word(FeatureGrouping g) { return g == FeatureGrouping::entry ? "entry" : "feature"; }

std::string slug(std::string_view t) {
  const std::string lowered = find::lowercase(t);
  std::string out;
  for (char c : lowered) {
    // A literal dash is not a slug character either, so it merges with its replaced neighbours: `a
    // - b` gives `a-b`.
    if (is_slug_char(c)) out += c;
    else if (out.empty() || out.back() != '-') out += '-';
  }
  // The cut comes before the trimming, so a dash or dot left at the end by the cut is removed too.
  // The text is ASCII by now and cannot be split inside a character. The result may be empty.
  if (out.size() > 64) out.resize(64);
  size_t b = 0, e = out.size();
  while (b < e && (out[b] == '-' || out[b] == '.')) ++b;
  while (e > b && (out[e - 1] == '-' || out[e - 1] == '.')) --e;
  return out.substr(b, e - b);
}

std::string prefixed_slug(std::string_view prefix, std::string_view word) {
  const std::string s = slug(word);
  // A word with nothing usable leaves the prefix alone: `queue` with `***` gives `queue`.
  if (s.empty()) return slug(prefix);
  return slug(std::string(prefix) + "-" + s);
}

std::string strip_channel_prefix(std::string_view t) {
  std::string_view base = code_domain::split_host_suffix(t).base;
  for (std::string_view p : {"page:", "route:", "ws:", "event_handle:", "cli:"})
    if (base.starts_with(p)) return std::string(base.substr(p.size()));
  return std::string(base);
}

// Skips empty segments, placeholders, version segments and the first `api`, then returns the slug
// of the next one: `GET /api/v2/users/{id}` gives `users`, and `/v1/{id}` gives `root`.
std::string path_word(std::string_view route) {
  // Only an all-capitals word before the first blank is dropped as a method; `blank > 0` is needed
  // because all_of holds for an empty range.
  if (size_t blank = route.find(' '); blank != std::string_view::npos && blank > 0 &&
                                      std::all_of(route.begin(), route.begin() + blank,
                                                  [](char c) { return c >= 'A' && c <= 'Z'; }))
    route = route.substr(blank + 1);
  route = route.substr(0, std::min(route.find_first_of("?#"), route.size()));
  bool api_skipped = false;
  size_t at = 0;
  while (at <= route.size()) {
    size_t slash = route.find('/', at);
    if (slash == std::string_view::npos) slash = route.size();
    const std::string seg = find::lowercase(route.substr(at, slash - at));
    at = slash + 1;
    if (seg.empty()) continue;
    if (std::string_view("$(*:<[{").find(seg[0]) != std::string_view::npos) continue;
    if (seg.size() > 1 && seg[0] == 'v' &&
        std::all_of(seg.begin() + 1, seg.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // A second `api` is kept as a real word, so `/api/api/x` gives `api`.
    if (seg == "api" && !api_skipped) {
      api_skipped = true;
      continue;
    }
    if (std::string s = slug(seg); !s.empty()) return s;
  }
  return "root";
}

std::string feature_key(NodeKind kind, std::string_view qname, std::string_view name) {
  const std::string channel = code_domain::link_channel(qname, name);
  if (kind == NodeKind::ROUTE || kind == NodeKind::WS_HANDLER) {
    auto path = graph::nav::route_path_of_name(qname);
    return path_word(strip_channel_prefix(path ? *path : std::string_view(channel)));
  }
  const std::string stripped = strip_channel_prefix(channel);
  switch (kind) {
    case NodeKind::GRPC_SERVICE: {
      // Keeps the last non-empty piece between dots and slashes: `pkg.v1.Users/` gives
      // `grpc-users`.
      std::string_view last;
      std::string_view s = stripped;
      size_t at = 0;
      while (at <= s.size()) {
        size_t cut = s.find_first_of("./", at);
        if (cut == std::string_view::npos) cut = s.size();
        if (cut > at) last = s.substr(at, cut - at);
        at = cut + 1;
      }
      return prefixed_slug("grpc", last.empty() ? s : last);
    }
    case NodeKind::QUEUE_CONSUMER: return prefixed_slug("queue", stripped);
    case NodeKind::GRAPHQL_RESOLVER: return "graphql";
    case NodeKind::EVENT_HANDLER: return prefixed_slug("event", stripped);
    case NodeKind::CLI_COMMAND: return prefixed_slug("cli", first_word(stripped));
    case NodeKind::CRON_JOB: return prefixed_slug("cron", stripped);
    default: {
      const std::string k = text::ascii_lowered(graph::node_kind_name(kind));
      return prefixed_slug(k, name.empty() ? std::string_view(stripped) : name);
    }
  }
}

void unique_entry_keys(std::vector<FeatureEntryPoint>& entries) {
  // Ties are broken by qname and id, so which entry keeps the plain key does not depend on the
  // incoming order.
  std::sort(entries.begin(), entries.end(), [](const FeatureEntryPoint& a, const FeatureEntryPoint& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.qname != b.qname) return a.qname < b.qname;
    return a.id < b.id;
  });
  std::set<std::string> used;
  for (FeatureEntryPoint& e : entries) {
    std::string candidate = e.key;
    // The first suffix is 2, and a suffixed key is checked against the used ones as well: `a`,
    // `a`, `a-2` become `a`, `a-2`, `a-2-2`.
    for (uint64_t n = 1; used.contains(candidate);) candidate = e.key + "-" + std::to_string(++n);
    used.insert(candidate);
    e.key = std::move(candidate);
  }
}

}  // namespace vesk::engine::feature_flows
