// Role words: a node's role on a handler's way to its sink, decided from the node alone (its
// edges, its kind or declared role, its name), so a node has one role on every path.
#include <algorithm>
#include <array>

#include "patterns/state.hpp"
#include "vesk/graph/build/roles.hpp"
#include "vesk/graph/nav.hpp"

namespace vesk::engine::patterns {
namespace {

using graph::EdgeCategory;
using graph::NodeKind;

// The word has to stand whole: "user_repo" ends with the word "repo", "userrepo" does not. The
// size test comes first because the index of the character before the word would wrap below zero
// for a text no longer than the word.
bool is_or_ends_with_word(std::string_view text, std::string_view word) {
  if (text == word) return true;
  return text.size() > word.size() && text.ends_with(word) && text[text.size() - word.size() - 1] == '_';
}

struct RoleCode {
  std::string_view word, source;
};
// decide() returns positions in this table, so its order is fixed by those return values: moving
// an entry here without changing decide() gives nodes a wrong word or source.
constexpr std::array<RoleCode, 6> kCodes{{{"handler", "edge"},
                                           {"service", "kind"},
                                           {"repository", "edge"},
                                           {"service", "edge"},
                                           {"service", "name"},
                                           {"repository", "name"}}};
constexpr uint8_t kNoRole = 0xFF;

bool accesses_data(const graph::GraphView& v, uint32_t row) {
  return !graph::out_edges(v, row, EdgeCategory::ACCESSES_DATA).empty();
}
bool injected(const graph::GraphView& v, uint32_t row) {
  return !graph::in_edges(v, row, EdgeCategory::INJECTS).empty();
}

// The first rule that holds wins, and evidence from the graph comes before names: a handler called
// "UserService" is still a handler, and an injected class called "UserStore" is a service by edge
// unless it or its class also accesses data.
uint8_t decide(RoleContext& c, uint32_t n) {
  const graph::GraphView& v = *c.v;
  if (c.flags[n] & RoleContext::kHandler) return 0;
  if (!in_table(v, n)) return kNoRole;
  const uint32_t p = v.parent[n];
  const bool has_p = p != graph::kNone;
  // A parent passes its service role down only while it is no owner of handlers; otherwise the
  // helpers beside a handler would all count as services. The member flag covers nodes tied to a
  // service by a CONTAINS edge, whatever their parent is.
  if (has_service_role(c, n) || (c.flags[n] & RoleContext::kServiceMember) ||
      (has_p && !(c.flags[p] & RoleContext::kOwner) && has_service_role(c, p)))
    return 1;
  // Data access of a parent counts only for a class or struct; a parent of another kind, such as a
  // module, does not make its children repositories.
  if (accesses_data(v, n) ||
      (has_p && (is_kind(v, p, NodeKind::CLASS) || is_kind(v, p, NodeKind::STRUCT)) && accesses_data(v, p)))
    return 2;
  if (injected(v, n) || (has_p && injected(v, p))) return 3;
  // Names are the last resort and only for these kinds, so a route or a module gets no role from
  // its name.
  switch (v.kind[n]) {
    case NodeKind::CLASS: case NodeKind::FUNCTION: case NodeKind::METHOD: case NodeKind::INTERFACE:
    case NodeKind::STRUCT:
      if (auto w = name_role(v.qname[n], v.name[n])) return *w == "service" ? 4 : 5;
      break;
    default: break;
  }
  return kNoRole;
}

}  // namespace

// Matching is case-sensitive. Lower-case words need a '_' or the start of the text before them,
// capitalised ones only have to end it: "order_dao" and "OrderDao" match, "datastore" does not.
std::optional<std::string_view> role_of_name(std::string_view text) {
  for (std::string_view w : {"repo", "repository", "repositories", "store", "dao"})
    if (is_or_ends_with_word(text, w)) return "repository";
  for (std::string_view w : {"Repository", "Repo", "Dao", "Store"})
    if (text.ends_with(w)) return "repository";
  if (is_or_ends_with_word(text, "service") || is_or_ends_with_word(text, "services") || text.ends_with("Service"))
    return "service";
  return std::nullopt;
}

// The short name is asked first, then the segments of the qualified name from last to first, so
// the nearest enclosing name decides. For "a::UserService::run", "run" says nothing and
// "UserService" gives "service".
std::optional<std::string_view> name_role(std::string_view qname, std::string_view short_name) {
  if (!short_name.empty())
    if (auto w = role_of_name(short_name)) return w;
  size_t end = qname.size();
  while (end > 0) {
    const size_t cut = qname.find_last_of(":/.", end - 1);
    const size_t start = cut == std::string_view::npos ? 0 : cut + 1;
    // Two separators in a row, as in "::", leave an empty segment, which is skipped.
    if (start < end)
      if (auto w = role_of_name(qname.substr(start, end - start))) return w;
    if (cut == std::string_view::npos) break;
    end = cut;
  }
  return std::nullopt;
}

// The answer is kept per row, since a container is asked again for its members. The binary search
// relies on node_roles() returning its kinds in ascending order.
bool has_service_role(RoleContext& c, uint32_t row) {
  const graph::GraphView& v = *c.v;
  if (!in_table(v, row)) return false;
  int8_t& known = c.service_role[row];
  if (known < 0) {
    const auto roles = graph::node_roles(v.kind[row], graph::cells_of(v, row));
    known = std::ranges::binary_search(roles, NodeKind::SERVICE) ? 1 : 0;
  }
  return known == 1;
}

// Stored codes are one above the table position, which leaves 0 for a row not asked yet: decide()
// returning 3 is stored as 4 and read back as kCodes[3]. Call it only after collect_handlers() has
// filled the flags, since a cached role is not revised.
std::optional<RoleWord> role_word(RoleContext& c, uint32_t row) {
  uint8_t& code = c.role[row];
  if (code == 0) code = static_cast<uint8_t>(decide(c, row) + 1);
  if (code == static_cast<uint8_t>(kNoRole + 1)) return std::nullopt;
  const RoleCode& r = kCodes[code - 1];
  return RoleWord{r.word, c.v->ids[row], r.source};
}

// Sizes and resets the whole context, so it has to run before has_service_role() or role_word() is
// called on it. Pairs come out in ascending handler row, at most one per handler.
std::vector<HandlerPair> collect_handlers(const graph::GraphView& v, RoleContext& c) {
  const uint32_t rows = graph::row_count(v);
  c.v = &v;
  c.flags.assign(rows, 0);
  c.service_role.assign(rows, -1);
  c.role.assign(rows, 0);
  std::vector<HandlerPair> pairs;
  for (uint32_t h = 0; h < rows; ++h) {
    // In ascending edge order: the first server route of the handler is its route.
    for (const graph::ViewEdge& e : graph::in_edges(v, h, EdgeCategory::HANDLED_BY)) {
      const uint32_t route = e.neighbour;
      if (!is_kind(v, route, NodeKind::ROUTE) || graph::nav::has_nav_route_origin(graph::cells_of(v, route))) continue;
      pairs.push_back({h, route});
      c.flags[h] |= RoleContext::kHandler;
      break;
    }
  }
  for (const HandlerPair& p : pairs)
    if (in_table(v, p.handler) && v.parent[p.handler] != graph::kNone) c.flags[v.parent[p.handler]] |= RoleContext::kOwner;
  // Owners are complete before service membership is read from them.
  std::vector<uint32_t> service_containers;
  for (uint32_t r = 0; r < rows; ++r) {
    auto members = graph::out_edges(v, r, EdgeCategory::CONTAINS);
    if (members.empty() || !has_service_role(c, r)) continue;
    service_containers.push_back(r);
    for (const graph::ViewEdge& e : members)
      if (c.flags[e.neighbour] & RoleContext::kHandler) c.flags[r] |= RoleContext::kOwner;
  }
  // A service that holds a handler is skipped as a whole, so none of its members gets the flag
  // from it; another service containing the same node can still set it.
  for (uint32_t r : service_containers) {
    if (c.flags[r] & RoleContext::kOwner) continue;
    for (const graph::ViewEdge& e : graph::out_edges(v, r, EdgeCategory::CONTAINS))
      c.flags[e.neighbour] |= RoleContext::kServiceMember;
  }
  return pairs;
}

}  // namespace vesk::engine::patterns
