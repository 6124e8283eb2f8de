// GraphQL schema text: the fields of the root types Query, Mutation and Subscription, read
// line by line, and the resolver nodes they become.
#include <unicode/uchar.h>

#include <algorithm>
#include <set>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"

namespace vesk::parsers::code::extractors::graphql {
namespace {

// Turns schema text into resolver nodes in two stages. parse_sdl_roots goes through the lines with
// a small state (inside a root type, inside a description, inside an open argument list) and emits
// an item for each root header and field it recognises. resolver_nodes then turns named records
// into graph nodes, dropping repeated names. extract_sdl_file joins the two stages for text that
// is a schema as a whole.
constexpr std::string_view kRoots[][2] = {
    {"type Query {", "Query"}, {"type Mutation {", "Mutation"}, {"type Subscription {", "Subscription"}};

// Negative values are turned away before ICU sees them.
bool word_char(int32_t cp) { return cp == '_' || (cp >= 0 && u_isalnum(cp)); }

// The longest run of letters, digits and '_' at the start.
std::string_view leading_word(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    // `i` moves on only once a character is accepted, so the cut falls between whole characters.
    if (!word_char(vesk::text::next_char(s, j))) break;
    i = j;
  }
  return s.substr(0, i);
}

// The parentheses a line opens minus those it closes, outside its quoted strings.
int paren_balance(std::string_view line) {
  // A list split over lines shows as a surplus: `posts(first: Int,` gives 1 and `after: ID):
  // [Post]` gives -1. A '#' outside quotes ends the count, so brackets in a comment don't matter.
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '#') {
      break;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    }
  }
  return depth;
}

}  // namespace

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  size_t i = 0;
  int32_t first = vesk::text::next_char(text, i);
  if (!(first == '_' || (first >= 0 && u_isalpha(first)))) return false;
  while (i < text.size())
    if (!word_char(vesk::text::next_char(text, i))) return false;
  return true;
}

std::vector<SdlItem> parse_sdl_roots(std::string_view text, uint32_t base_line) {
  std::vector<SdlItem> out;
  bool inside = false;
  bool block_string = false;  // inside a `"""` description
  int arguments = 0;          // depth of an argument list left open on an earlier line
  uint64_t k = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find('\n', i);
    if (e == std::string_view::npos) e = text.size();
    std::string_view line = text.substr(i, e - i);
    if (line.ends_with('\r')) line.remove_suffix(1);
    i = e + 1;
    // Added in 64 bits and then clamped, so a large base can't wrap round to a small line number.
    uint64_t number = static_cast<uint64_t>(base_line) + k++;
    uint32_t at = number > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(number);
    line = vesk::text::trim(line);
    if (inside) {
      // Only field definitions are resolvers: not the words of a description, nor the
      // arguments of a list that runs over several lines.
      if (block_string) {
        if (line.find("\"\"\"") != std::string_view::npos) block_string = false;
        continue;
      }
      if (line.starts_with("\"\"\"")) {
        // The search starts after the opening quotes, so a description closed on its own line,
        // such as `"""Users"""`, doesn't switch the state on.
        block_string = line.find("\"\"\"", 3) == std::string_view::npos;
        continue;
      }
      if (line.empty() || line.starts_with('#') || line.starts_with('"')) continue;
      // Tested before the closing brace, so a line starting with '}' within a multi-line argument
      // list doesn't end the type.
      if (arguments > 0) {
        arguments = std::max(0, arguments + paren_balance(line));
        continue;
      }
      if (line.starts_with('}')) {
        inside = false;
        continue;
      }
      std::string_view name = leading_word(line);
      std::string_view rest = vesk::text::trim_start(line.substr(name.size()));
      // A field name must be followed by ':' or '(': `users(first: Int): [User]` gives `users`,
      // while a line starting with a directive gives nothing.
      bool field = !rest.empty() && (rest.front() == ':' || rest.front() == '(');
      if (field && is_identifier(name)) out.push_back({std::string(name), at, false});
      arguments = std::max(0, paren_balance(line));
      continue;
    }
    if (line.size() < 7) continue;
    // With the prefix removed, `extend type Query {` matches the same headers as a plain
    // definition.
    if (line.starts_with("extend ")) line = vesk::text::trim_start(line.substr(7));
    for (const auto& root : kRoots)
      if (line.starts_with(root[0])) {
        out.push_back({std::string(root[1]), at, true});
        inside = true;
        break;
      }
  }
  return out;
}

ExtractedNodes resolver_nodes(std::vector<ResolverRecord> records, graph::NodeId file_node, graph::RepoId repo_id) {
  ExtractedNodes out;
  std::set<std::string, std::less<>> seen;
  for (auto& r : records) {
    // The first record of a name wins and supplies the site's line, so the order of `records`
    // matters.
    if (!seen.insert(r.name).second) continue;
    std::string qname = "graphql_resolver:" + r.name;
    // The id is built from the repository, kind and qualified name; the file isn't among its
    // inputs.
    graph::NodeId id = graph::node_id(repo_id, graph::NodeKind::GRAPHQL_RESOLVER, qname);
    out.nodes.push_back(graph::Node{id, repo_id, graph::Confidence::Medium, {}});
    graph::define(out.nav, id, r.name, qname, graph::NodeKind::GRAPHQL_RESOLVER, file_node);
    out.sites.push_back({id, r.line});
  }
  return out;
}

ExtractedNodes extract_sdl_file(std::string_view text, graph::NodeId module_id, graph::RepoId repo_id) {
  std::vector<ResolverRecord> records;
  // Root headers are passed on along with fields, so `Query` gets a record too. Lines count from
  // 0.
  for (auto& item : parse_sdl_roots(text, 0)) records.push_back({std::move(item.name), item.line});
  return resolver_nodes(std::move(records), module_id, repo_id);
}

}  // namespace vesk::parsers::code::extractors::graphql
