// Clojure routes by a scan of the raw text (comments and strings included): verb forms such as
// (GET "/users/:id" ...) and path vectors such as ["/users" {:get h :post h}], one ROUTE node
// per verb and path.
//
// The path-vector scan asks "the next closing brace" and "the first standalone :get in this
// map" once per quote of the text; both are answered from what an earlier question found, so
// a text of unclosed maps is not rescanned to its end for each.
#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "state.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::clojure {
namespace {

constexpr size_t kNoPos = std::string_view::npos;

constexpr std::array<std::string_view, 8> kFormVerbs = {"GET",    "POST", "PUT",     "PATCH",
                                                        "DELETE", "HEAD", "OPTIONS", "ANY"};
constexpr std::array<std::string_view, 7> kMapVerbs = {"get",    "post", "put",    "patch",
                                                       "delete", "head", "options"};

bool route_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ',';
}

bool ident_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_?!*+<>=.'/:#$%&|").find(c) != std::string_view::npos;
}

struct RouteSink {
  ClojureParse& st;
  std::set<std::pair<std::string, std::string>> seen;  // (verb, path after the leading slash)

  void add(std::string_view verb, std::string_view raw_path) {
    std::string path = code_domain::ensure_leading_slash(raw_path);
    if (!seen.emplace(std::string(verb), path).second) return;
    std::string label = code_domain::route_label(verb, path);
    add_node(st.out, st.repo, graph::NodeKind::ROUTE, label, label, std::nullopt,
             {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(verb))});
    st.out.nodes.back().confidence = graph::Confidence::Medium;
  }
};

void scan_verb_forms(std::string_view s, RouteSink& sink) {
  for (std::string_view verb : kFormVerbs) {
    std::string needle = "(" + std::string(verb) + " \"";
    size_t at = s.find(needle);
    while (at != kNoPos) {
      size_t from = at + needle.size();
      size_t q = s.find('"', from);
      if (q != kNoPos && q > from) sink.add(verb, s.substr(from, q - from));
      at = s.find(needle, from);
    }
  }
}

// The next byte `c` at or after a position, for positions given in rising order: the last
// answer serves until the position passes it, so all the answers cost one pass.
struct NextByte {
  std::string_view s;
  char c;
  size_t found = kNoPos;
  bool known = false;
  size_t at(size_t p) {
    if (!known || (found != kNoPos && found < p)) {
      found = s.find(c, p);
      known = true;
    }
    return found;
  }
};

// The standalone ":verb" keywords of the text, per verb, in text order, built on first use.
struct VerbKeywords {
  std::string_view s;
  std::array<std::vector<uint32_t>, kMapVerbs.size()> at;
  bool built = false;
  void build() {
    built = true;
    for (size_t v = 0; v < kMapVerbs.size(); ++v) {
      std::string needle = ":" + std::string(kMapVerbs[v]);
      for (size_t p = s.find(needle); p != kNoPos; p = s.find(needle, p + 1)) {
        size_t end = p + needle.size();
        bool alone = (p == 0 || !ident_char(s[p - 1])) && (end == s.size() || !ident_char(s[end]));
        if (alone) at[v].push_back(static_cast<uint32_t>(p));
      }
    }
  }
  // Whether a standalone ":verb" lies wholly inside [from, to). The bytes around it are a
  // map's braces or the map's own text, so standing alone in the text is standing alone in
  // the map.
  bool within(size_t v, size_t from, size_t to) {
    if (!built) build();
    auto it = std::lower_bound(at[v].begin(), at[v].end(), static_cast<uint32_t>(from));
    return it != at[v].end() && *it + 1 + kMapVerbs[v].size() <= to;
  }
};

void scan_path_vectors(std::string_view s, RouteSink& sink) {
  NextByte brace{s, '}'};
  VerbKeywords verbs{s, {}, false};
  for (size_t p = s.find('"', 1); p != kNoPos; p = s.find('"', p + 1)) {
    size_t b = p;
    while (b > 0 && route_space(s[b - 1])) --b;
    if (b == 0 || s[b - 1] != '[') continue;
    size_t q = s.find('"', p + 1);  // the next quote of the loop: each gap is read once
    if (q == kNoPos || q == p + 1 || s[p + 1] != '/' || q + 1 >= s.size()) continue;
    size_t m = q + 1;
    while (m < s.size() && route_space(s[m])) ++m;
    if (m >= s.size() || s[m] != '{') continue;
    size_t close = brace.at(m + 1);
    if (close == kNoPos) continue;
    std::string_view path = s.substr(p + 1, q - p - 1);
    for (size_t v = 0; v < kMapVerbs.size(); ++v) {
      if (!verbs.within(v, m + 1, close)) continue;
      std::string verb(kMapVerbs[v]);
      for (char& ch : verb) ch = static_cast<char>(ch - 'a' + 'A');
      sink.add(verb, path);
    }
  }
}

}  // namespace

void scan_routes(ClojureParse& st) {
  RouteSink sink{st, {}};
  scan_verb_forms(st.source, sink);
  scan_path_vectors(st.source, sink);
}

}  // namespace vesk::parsers::code::clojure
