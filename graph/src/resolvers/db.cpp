// db: data entities of one qname (strong as the weaker side) or one folded table name
// (weak, at most 12 repositories), and data sources of one qname (weak, at most 8).
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bodies.hpp"
#include "framework.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::resolvers {
namespace {

// Nodes are gathered per repository into three groupings: entities by exact qname, entities by
// store and folded table name, and data sources by qname. The groupings must be complete before
// pairing starts, because an edge needs members from at least two repositories. Exact groups pair
// first, then differing qnames that fold to one table, then sources. A group spread over more
// repositories than its cap is skipped whole and counted, not cut down to the cap. The naming
// helpers turn class and table spellings into the one form that the fold compares.
constexpr size_t kFoldedRepoCap = 12;
constexpr size_t kSourceRepoCap = 8;

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Members are not repositories: three entities in one repository count as 1 here, so a group's
// size alone cannot show that it spans two.
size_t repo_count(const std::vector<GroupMember>& m) {
  std::set<RepoId> r;
  for (const GroupMember& x : m) r.insert(x.repo);
  return r.size();
}

// Stable, so edges with equal ends stay in the order they were pushed.
void sort_by_ends(std::vector<Edge>& e) {
  std::stable_sort(e.begin(), e.end(), [](const Edge& a, const Edge& b) {
    return std::tie(a.from, a.to) < std::tie(b.from, b.to);
  });
}

}  // namespace

// Each end is stripped on its own and no matching pair is needed: "[users]" and "`users" both give
// "users". Quotes inside the name stay, and a name made only of quotes becomes empty.
std::string trim_identifier_quotes(std::string_view s) {
  auto quote = [](char c) { return c == '"' || c == '\'' || c == '[' || c == ']' || c == '`'; };
  while (!s.empty() && quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && quote(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The longer endings are tried first, since the plain "s" rule would spoil them: "categories"
// gives "category", "classes" gives "class" and "boxes" gives "box", while "users" falls through
// to "user".
std::string singularize(std::string_view w) {
  if (w.size() > 3 && w.ends_with("ies")) return std::string(w.substr(0, w.size() - 3)) + "y";
  if ((w.size() >= 4 && (w.ends_with("sses") || w.ends_with("shes") || w.ends_with("ches"))) ||
      w.ends_with("xes") || w.ends_with("zes"))
    return std::string(w.substr(0, w.size() - 2));
  if (w.size() >= 2 && w.back() == 's') {
    char b = w[w.size() - 2];
    // A word whose final s follows i, s or u is taken as singular already, so "analysis", "class"
    // and "status" stay whole. A digit before the s also blocks the cut.
    if ((upper(b) || lower(b)) && b != 'i' && b != 's' && b != 'u') return std::string(w.substr(0, w.size() - 1));
  }
  return std::string(w);
}

// The first rule that fits wins, so whole-word exceptions come before suffix rules and narrow
// suffixes before the plain "s". Matching is case-sensitive and expects lower case: "person" gives
// "people", but "Person" gives "Persons".
std::string pluralize(std::string_view w) {
  // The words ORM conventions name tables by that no suffix rule gives.
  static constexpr std::pair<std::string_view, std::string_view> kIrregular[] = {
      {"person", "people"}, {"man", "men"}, {"child", "children"}, {"move", "moves"}};
  static constexpr std::string_view kUncountable[] = {"equipment", "information", "rice", "money", "species",
                                                      "series", "fish", "sheep", "jeans", "police", "news"};
  for (auto [one, many] : kIrregular)
    if (w == one) return std::string(many);
  if (std::find(std::begin(kUncountable), std::end(kUncountable), w) != std::end(kUncountable))
    return std::string(w);
  auto vowel = [](char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; };
  std::string s(w);
  // The u in "quy" counts as a vowel by letter, hence the extra test: "soliloquy" gives
  // "soliloquies" and "category" gives "categories", but "day" goes on to "days".
  if (s.size() >= 2 && s.back() == 'y' && (!vowel(s[s.size() - 2]) || s.ends_with("quy")))
    return s.substr(0, s.size() - 1) + "ies";
  if (s.ends_with("quiz")) return s + "zes";
  // These endings have to be caught before the later rule that returns words in s unchanged;
  // otherwise "status" would not become "statuses".
  if (s.ends_with("x") || s.ends_with("ch") || s.ends_with("ss") || s.ends_with("sh") ||
      s.ends_with("status") || s.ends_with("alias") || s.ends_with("bus"))
    return s + "es";
  // "analysis" loses "is" and gains "es", giving "analyses".
  if (s.size() > 3 && s.ends_with("sis")) return s.substr(0, s.size() - 2) + "es";
  // "knife" gives "knives"; the test for a second f lets "giraffe" reach the plain rule and become
  // "giraffes".
  if (s.size() > 2 && s.ends_with("fe") && s[s.size() - 3] != 'f') return s.substr(0, s.size() - 2) + "ves";
  if (s.ends_with("lf") || s.ends_with("rf")) return s.substr(0, s.size() - 1) + "ves";
  if (s.ends_with("s")) return s;
  return s + "s";
}

// An underscore goes before a capital that follows a lower-case letter or digit, and before the
// last capital of a run when a lower-case letter comes next. So "OrderItem" gives "order_item",
// "HTTPServer" gives "http_server" and "userID" gives "user_id". A capital after an underscore
// gets no second one.
std::string snake_case(std::string_view t) {
  std::string snake;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '-') {
      snake.push_back('_');
      continue;
    }
    if (upper(c) && i > 0) {
      char p = t[i - 1];
      bool next_lower = i + 1 < t.size() && lower(t[i + 1]);
      if (lower(p) || digit(p) || (upper(p) && next_lower)) snake.push_back('_');
    }
    snake.push_back(c);
  }
  for (char& c : snake) c = text::ascii_lower(c);
  return snake;
}

// Only the part after the last dot counts, and only its last word is made singular:
// "dbo.[OrderItems]" becomes "OrderItems", then "order_items", then "order_item".
std::string fold_table_name(std::string_view name) {
  std::string_view last = name;
  if (size_t d = name.rfind('.'); d != std::string_view::npos) last = name.substr(d + 1);
  std::string t = trim_identifier_quotes(last);
  // Nothing is left when the name ends in a dot or its last part is all quotes; the full name then
  // serves as its own key, so such names do not all meet under an empty one.
  if (t.empty()) return std::string(name);
  std::string snake = snake_case(t);
  size_t u = snake.rfind('_');
  if (u == std::string::npos) return singularize(snake);
  return snake.substr(0, u + 1) + singularize(std::string_view(snake).substr(u + 1));
}

// Cells that are not JSON code objects with a non-blank string "table" are passed over. Among the
// rest the first one holds, unless a later one carries "by"; the first of those is final.
std::optional<OrmTable> orm_table_from_cells(std::span<const Cell> cells) {
  std::optional<OrmTable> found;
  for (const Cell& c : cells) {
    if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Json) continue;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and costs only this cell.
    auto j = nlohmann::json::parse(c.payload.data, nullptr, false);
    if (j.is_discarded() || !j.is_object()) continue;
    auto t = j.find("table");
    if (t == j.end() || !t->is_string()) continue;
    std::string s = t->get<std::string>();
    std::string_view trimmed = text::trim(s);
    if (trimmed.empty()) continue;
    // A mapping the code states outside the class's own file (a configuration class) beats
    // what the file that lists the class gave by convention.
    const bool stated = j.contains("by");
    if (found && !(stated && !found->stated)) continue;
    auto orm = j.find("orm");
    found = OrmTable{std::string(trimmed), orm != j.end() && orm->is_string() ? orm->get<std::string>() : "", stated};
    if (stated) break;
  }
  return found;
}

std::optional<std::string> table_from_cells(std::span<const Cell> cells) {
  auto t = orm_table_from_cells(cells);
  if (!t) return std::nullopt;
  return std::move(t->table);
}

void run_db(Graph& g, const ResolveContext& ctx) {
  constexpr std::string_view kWords[] = {"entity", "entity_fold", "provider"};
  EvidenceRules rules("db", kWords);
  std::unordered_map<std::string, std::vector<GroupMember>> exact;
  // Keyed by store and folded name, then by the qname each member came from. The inner level lets
  // the fold pair only members whose qnames differ, and ordered maps make the edge order
  // repeatable.
  std::map<std::pair<std::string, std::string>, std::map<std::string, std::vector<GroupMember>>> buckets;
  std::set<std::pair<std::string, std::string>> prefixless;
  std::unordered_map<std::string, std::vector<GroupMember>> sources;
  uint64_t entities = 0, exact_paired = 0, folded_paired = 0, skipped = 0, table_cells = 0;
  uint64_t providers = 0, src_paired = 0, src_skipped = 0;
  std::optional<KindIndex> own_kinds;
  const KindIndex& kinds = kind_index(g, ctx, own_kinds);
  std::vector<uint32_t> wanted;
  for (size_t ri = 0; ri < g.repos.size(); ++ri) {
    const RepoGraph& r = g.repos[ri];
    // The data kinds' nodes in node order, as the groups list their members.
    wanted.clear();
    // Walks the enum by value, so it depends on the data source kinds lying together between these
    // two ends. A kind placed inside the range is treated as a source.
    for (auto kind = id(NodeKind::DATABASE); kind <= id(NodeKind::EMAIL_SERVICE); ++kind) {
      auto at = nodes_of_kind(kinds, ri, static_cast<NodeKind>(kind));
      wanted.insert(wanted.end(), at.begin(), at.end());
    }
    auto entities_at = nodes_of_kind(kinds, ri, NodeKind::DATA_ENTITY);
    wanted.insert(wanted.end(), entities_at.begin(), entities_at.end());
    std::sort(wanted.begin(), wanted.end());
    for (uint32_t at : wanted) {
      const Node& n = r.nodes[at];
      auto k = kind_of(r, n.id);
      const std::string* q = qname_of(r, n.id);
      if (!k || !q) continue;
      GroupMember m{n.id, r.repo, n.confidence};
      if (*k >= NodeKind::DATABASE && *k <= NodeKind::EMAIL_SERVICE) {
        sources[*q].push_back(m);
        continue;
      }
      if (*k != NodeKind::DATA_ENTITY) continue;
      ++entities;
      exact[*q].push_back(m);
      // The store defaults to "sql" when the qname names none: "data_entity:mongo:users" gives
      // store "mongo" and name "users", while "data_entity:users" gives "sql" and "users".
      std::string store = "sql", name = *q;
      bool has_prefix = q->starts_with("data_entity:");
      if (has_prefix) {
        std::string_view rest = std::string_view(*q).substr(12);
        if (size_t c = rest.find(':'); c != std::string_view::npos) {
          store = std::string(rest.substr(0, c));
          name = std::string(rest.substr(c + 1));
        } else {
          name = std::string(rest);
        }
      }
      // A table named in the node's cells replaces the name taken from the qname but leaves the
      // store alone.
      if (auto t = table_from_cells(n.cells)) {
        name = *t;
        ++table_cells;
      }
      // With the store in the key, tables of one name in different stores do not fold together.
      std::pair key{store, fold_table_name(name)};
      buckets[key][*q].push_back(m);
      if (!has_prefix) prefixless.insert(key);
    }
  }
  std::vector<Edge> edges;
  std::vector<const std::string*> exact_keys;
  // The size test is cheap and spares most names the set that repo_count builds.
  for (const auto& [q, members] : exact)
    if (members.size() >= 2 && repo_count(members) >= 2) exact_keys.push_back(&q);
  // The map's own order is unspecified, so the keys are sorted to make the pairing order
  // repeatable.
  std::sort(exact_keys.begin(), exact_keys.end(), [](auto* a, auto* b) { return *a < *b; });
  for (const std::string* q : exact_keys)
    exact_paired += pair_across_repos(exact[*q], EdgeCategory::SHARES_DATA_ENTITY, std::nullopt,
                                      resolver_evidence("db", "entity"), edges);
  Cell fold_cell = code_domain::to_cell(resolver_evidence("db", "entity_fold"));
  for (const auto& [key, names] : buckets) {
    // A bucket with one qname holds nothing but what the exact pairing has already covered.
    if (names.size() < 2) continue;
    std::vector<GroupMember> all;
    for (const auto& [q, members] : names) all.insert(all.end(), members.begin(), members.end());
    size_t repos = repo_count(all);
    if (repos < 2) continue;
    if (repos > kFoldedRepoCap) {
      ++skipped;
      continue;
    }
    // Each two qnames meet once, and the edge runs from the member of the smaller qname to that of
    // the larger.
    for (auto i = names.begin(); i != names.end(); ++i)
      for (auto j = std::next(i); j != names.end(); ++j)
        for (const GroupMember& a : i->second)
          for (const GroupMember& b : j->second) {
            if (a.repo == b.repo) continue;
            edges.push_back(Edge{a.id, b.id, EdgeCategory::SHARES_DATA_ENTITY, Confidence::Weak, {}}.with_cell(fold_cell));
            ++folded_paired;
          }
  }
  if (entities)
    fmt::print(stderr,
               "[db-entity] buckets={} exact_paired={} folded_paired={} skipped_fanout={} prefixless={} table_cells={}\n",
               buckets.size(), exact_paired, folded_paired, skipped, prefixless.size(), table_cells);
  rules.add("entity", exact_paired);
  rules.add("entity_fold", folded_paired);
  sort_by_ends(edges);
  for (Edge& e : edges) g.cross_edges.push_back(std::move(e));

  std::vector<Edge> src_edges;
  std::vector<const std::string*> src_keys;
  for (const auto& [q, members] : sources)
    if (members.size() >= 2) src_keys.push_back(&q);
  std::sort(src_keys.begin(), src_keys.end(), [](auto* a, auto* b) { return *a < *b; });
  for (const std::string* q : src_keys) {
    size_t repos = repo_count(sources[*q]);
    if (repos < 2) continue;
    if (repos > kSourceRepoCap) {
      ++src_skipped;
      continue;
    }
    // Counts only groups that get paired; those over the cap go to src_skipped.
    ++providers;
    // Confidence is fixed at Weak whatever the members carry. Asking for the evidence counts no
    // use, so the tally is added by hand further down.
    src_paired += pair_across_repos(sources[*q], EdgeCategory::SHARES_DATA_SOURCE, Confidence::Weak,
                                    rules.evidence("provider"), src_edges);
  }
  if (providers + src_skipped)
    fmt::print(stderr, "[db-source] providers={} paired={} skipped_fanout={}\n", providers, src_paired, src_skipped);
  sort_by_ends(src_edges);
  for (Edge& e : src_edges) g.cross_edges.push_back(std::move(e));
  rules.add("provider", src_paired);
  rules.report();
}

}  // namespace vesk::graph::resolvers
