// GraphQL client files: the libraries, tags and query libraries a file names, and the hosts
// of the endpoints its clients are built with.
#include <algorithm>

#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "graphql/scan.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {


// A plain name must be followed by a quote or '/', so "urql" does not match "urql-devtools". An
// entry that ends in '/' stands for its whole scope, so "@urql/" matches "@urql/core".
constexpr std::string_view kClientLibraries[] = {
    "@apollo/client", "apollo-client", "@apollo/react-hooks", "react-apollo", "apollo-angular",
    "@vue/apollo-composable", "urql", "@urql/", "graphql-hooks", "react-relay", "relay-runtime",
    "graphql-tag", "graphql-request"};
constexpr std::string_view kTagNeedles[] = {"gql`", "graphql`", "gql(", "graphql("};
constexpr std::string_view kQueryLibraries[] = {"react-query", "vue-query", "svelte-query"};

// `needs_new` is handed to link_objects for each name: the create… functions are plain calls,
// while the classes are looked for as `new` expressions.
struct Constructor {
  std::string_view name;
  bool needs_new;
};
constexpr Constructor kConstructors[] = {
    {"ApolloClient", true}, {"HttpLink", true}, {"createHttpLink", false}, {"createClient", false}, {"Client", true}};
constexpr std::string_view kUrlKeys[] = {"uri", "url"};

// `name` stands at `at`, followed by a quote or '/' unless it ends in '/' itself.
bool names_module(std::string_view s, size_t at, std::string_view name) {
  if (s.substr(at, name.size()) != name) return false;
  if (name.ends_with('/')) return true;
  size_t e = at + name.size();
  return e < s.size() && (s[e] == '"' || s[e] == '\'' || s[e] == '/');
}

bool any_word_start(std::string_view s, std::string_view needle, const NeedlePresence* needles) {
  // The search resumes one byte after a hit, so a hit in the middle of a longer word does not hide
  // a later one that starts a word.
  for (size_t at = find_present(s, needle, needles); at != npos; at = find_text(s, needle, at + 1))
    if (word_start(s, at)) return true;
  return false;
}

// Past an optional generic list at `i` (after blanks), or none when it is malformed.
std::optional<size_t> skip_generics(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  // Without a generic list the position after the blanks is returned, and the caller decides
  // whether a '(' stands there.
  if (i >= s.size() || s[i] != '<') return i;
  int depth = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    // Nested lists are balanced by depth: `<Map<string, User>>(` goes 1, 2, 1, 0, and the offset
    // after the last '>' and its blanks is returned.
    if (c == '<') ++depth;
    else if (c == '>' && --depth == 0) {
      ++i;
      while (i < s.size() && is_blank(s[i])) ++i;
      return i;
    } else if (c == '(' || c == ')' || c == ';' || c == '{' || c == '}') {
      // A bracket or ';' before the list closes means the '<' is not read as a plain generic list,
      // for instance when it is a comparison.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

ClientFileSignals client_file_signals(std::string_view s, const NeedlePresence* needles) {
  ClientFileSignals out;
  // The bound `i + 1 < s.size()` keeps the read of s[at] below in range. The scan ends early once
  // all three flags are set.
  for (size_t i = 0; i + 1 < s.size() && !(out.client && out.graphql_request && out.tanstack); ++i) {
    if (s[i] != '"' && s[i] != '\'') continue;
    size_t at = i + 1;
    // The first bytes of the names below: most quotes open none of them.
    switch (s[at]) {
      // These letters must cover the first byte of every name in kClientLibraries and
      // kQueryLibraries, of "graphql-request" and of "@tanstack/". A new name with another first
      // byte is never matched until its letter is added here.
      case '@': case 'a': case 'g': case 'r': case 's': case 'u': case 'v': break;
      default: continue;
    }
    if (!out.client)
      out.client = std::any_of(std::begin(kClientLibraries), std::end(kClientLibraries),
                               [&](std::string_view n) { return names_module(s, at, n); });
    // "graphql-request" is in kClientLibraries too, so one import of it sets both flags.
    if (!out.graphql_request) out.graphql_request = names_module(s, at, "graphql-request");
    if (!out.tanstack)
      out.tanstack = s.substr(at).starts_with("@tanstack/") ||
                     std::any_of(std::begin(kQueryLibraries), std::end(kQueryLibraries),
                                 [&](std::string_view n) { return names_module(s, at, n); });
  }
  // A file without the import still counts when it calls "GraphQLClient(" at a word start.
  if (!out.graphql_request) out.graphql_request = any_word_start(s, "GraphQLClient(", needles);
  out.gql_tag = std::any_of(std::begin(kTagNeedles), std::end(kTagNeedles),
                            [&](std::string_view n) { return any_word_start(s, n, needles); });
  return out;
}

// Yields the offset of the opening quote and the host, and only when the literal is the whole
// value and its URL has a host.
std::optional<std::pair<size_t, std::string>> url_literal_at(std::string_view s, size_t pos) {
  if (pos >= s.size() || !is_quote(s[pos])) return std::nullopt;
  char q = s[pos];
  size_t i = pos + 1;
  while (i < s.size() && s[i] != q) {
    // An escape at the very end can move `i` past the text; the size check after the loop catches
    // that as unclosed.
    if (s[i] == '\\') { i += 2; continue; }
    if (s[i] == '\n' && q != '`') return std::nullopt;
    ++i;
  }
  if (i >= s.size()) return std::nullopt;
  std::string_view content = s.substr(pos + 1, i - pos - 1);
  // An interpolated template has no fixed text to parse, so it gives no host.
  if (q == '`' && content.find("${") != npos) return std::nullopt;
  size_t j = i + 1;
  while (j < s.size() && is_blank(s[j])) ++j;
  if (j >= s.size() || (s[j] != ',' && s[j] != ')' && s[j] != '}')) return std::nullopt;
  auto url = code_domain::parse_url(content);
  if (!url.host) return std::nullopt;
  return std::pair{pos, std::move(*url.host)};
}

std::optional<std::pair<size_t, std::string>> call_args_after_generics(std::string_view s, size_t pos) {
  auto i = skip_generics(s, pos);
  // Handles `GraphQLClient<T>("…")` and `GraphQLClient("…")` alike, with `pos` directly after the
  // name.
  if (!i || *i >= s.size() || s[*i] != '(') return std::nullopt;
  size_t j = *i + 1;
  while (j < s.size() && is_blank(s[j])) ++j;
  return url_literal_at(s, j);
}

std::vector<std::pair<uint32_t, std::string>> extract_client_links(std::string_view s, const NeedlePresence* needles) {
  // The constructor calls come first: a file without one needs no signals.
  std::vector<std::vector<size_t>> objects;
  // The same offsets as in `objects`, flattened, because a single ObjectWalk serves all the
  // constructors.
  std::vector<size_t> all;
  for (const auto& c : kConstructors) {
    objects.push_back(link_objects(s, c.name, c.needs_new, needles));
    all.insert(all.end(), objects.back().begin(), objects.back().end());
  }
  constexpr std::string_view kRequestClient = "GraphQLClient";
  std::vector<size_t> requests;
  LineCursor lines{s};
  for (size_t at = find_present(s, kRequestClient, needles); at != npos; at = find_text(s, kRequestClient, at + 1))
    if (word_start(s, at) && !lines.commented(at) && new_before(s, at)) requests.push_back(at);
  if (all.empty() && requests.empty()) return {};
  ClientFileSignals signals = client_file_signals(s, needles);
  // Names such as Client and createClient are common outside GraphQL, so their calls count only in
  // a file that also names a client library or graphql-request. A tag or a query library alone
  // does not open this gate.
  if (!signals.client && !signals.graphql_request) return {};
  std::vector<std::pair<size_t, std::string>> links;
  ObjectWalk walk(s, std::move(all));
  // Links are gathered constructor by constructor and then from the request clients, so they are
  // not in text order until the final sort.
  for (const auto& row : objects)
    for (size_t at : row)
      if (auto link = object_url(s, walk, at, kUrlKeys)) links.push_back(std::move(*link));
  for (size_t at : requests)
    if (auto link = call_args_after_generics(s, at + kRequestClient.size())) links.push_back(std::move(*link));
  return sort_dedup_links(s, std::move(links));
}

}  // namespace vesk::parsers::code::extractors::graphql
