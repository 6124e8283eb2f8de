// Rules of the stanzas that feed the build directly: [[route_prefix]], [[wrapper]], [[edge]].
#include <array>

#include <fmt/format.h>

#include "text.hpp"
#include "validate.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::overlay {
namespace {

// Checks the route prefix, wrapper and edge stanzas of a config and removes those that break a
// rule. validate_build_stanzas passes each list to filter_stanzas with one check function; a check
// returns nothing for a good stanza or the reason that goes into its warning. The checks return at
// the first broken rule, so a stanza gets one warning however many faults it has. The name tables
// here serve both the tests and the lists of choices in the messages.
constexpr std::array<std::string_view, 4> WRAPPER_KINDS = {"http", "queue_producer",
                                                           "queue_consumer", "data_entity"};
constexpr std::array<std::string_view, 7> HTTP_METHODS = {"GET",    "POST", "PUT",    "PATCH",
                                                          "DELETE", "HEAD", "OPTIONS"};
constexpr std::array<std::string_view, 3> FLAVORS = {"sql", "nosql", "graph"};
constexpr uint64_t kMaxArgIndex = 8;

template <size_t N>
std::string joined(const std::array<std::string_view, N>& table) {
  std::string out;
  // Three flavors come out as "sql | nosql | graph".
  for (size_t i = 0; i < N; ++i) out += (i ? " | " : "") + std::string(table[i]);
  return out;
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view s) {
  for (auto t : table)
    if (t == s) return true;
  return false;
}

bool is_language_name(std::string_view s) {
  // The empty test must come first, since s[0] on an empty view is undefined. Capitals and hyphens
  // are refused: "c_sharp" passes, "C#" does not.
  if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::optional<std::string> check_route_prefix(const RoutePrefixDecl& r) {
  if (r.prefix.empty() || r.prefix[0] != '/' || has_white_space(r.prefix))
    return fmt::format("prefix {} must start with '/' and contain no whitespace",
                       quote_value(r.prefix));
  return std::nullopt;
}

std::optional<std::string> check_wrapper(const WrapperDecl& w) {
  // Rules that hold for every kind come first; those that depend on the kind follow once the kind
  // is known to be in the table.
  if (w.call.empty() || has_white_space(w.call) || w.call.find_first_of("()") != std::string::npos)
    return fmt::format("call {} must be a bare callee name (no whitespace or parens)",
                       quote_value(w.call));
  if (!contains(WRAPPER_KINDS, w.kind))
    return fmt::format("kind {} is not one of {}", quote_value(w.kind), joined(WRAPPER_KINDS));
  const std::pair<std::string_view, const std::optional<uint64_t>*> indexes[] = {
      {"method_arg", &w.method_arg},
      {"path_arg", &w.path_arg},
      {"topic_arg", &w.topic_arg},
      {"name_arg", &w.name_arg}};
  for (const auto& [name, value] : indexes)
    if (*value && **value > kMaxArgIndex)
      return fmt::format("{} must be <= {}", name, kMaxArgIndex);
  for (const auto& lang : w.languages)
    if (!is_language_name(lang))
      return fmt::format("language {} is not an engine language name", quote_value(lang));
  if (w.method) {
    std::string upper = *w.method;
    // Upper-cased in a copy for the comparison only, so "get" passes and the stanza keeps its
    // spelling.
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!contains(HTTP_METHODS, upper))
      return fmt::format("method {} is not one of {}", quote_value(*w.method),
                         joined(HTTP_METHODS));
  }
  // Handled before the others because it alone takes name_arg and flavor; the test after this
  // block can then refuse both for all remaining kinds.
  if (w.kind == "data_entity") {
    if (w.receiver) return std::string("receiver = true requires kind http");
    if (w.method_arg || w.path_arg || w.topic_arg || w.method || w.broker)
      return std::string(
          "kind data_entity takes no method / method_arg / path_arg / topic_arg / broker");
    if (!w.name_arg) return std::string("kind data_entity needs name_arg");
    if (!flavor_name(w))
      return fmt::format("flavor {} is not one of {}", quote_value(w.flavor.value_or("")),
                         joined(FLAVORS));
    return std::nullopt;
  }
  if (w.name_arg || w.flavor)
    return fmt::format("kind {} takes no flavor / name_arg (those are kind data_entity's)", w.kind);
  // Only the two queue kinds get in here. broker stays optional for them, while topic_arg is
  // required.
  if (w.kind != "http") {
    if (w.receiver) return std::string("receiver = true requires kind http");
    if (w.method_arg || w.path_arg || w.method)
      return fmt::format("kind {} takes no method / method_arg / path_arg", w.kind);
    if (!w.topic_arg) return fmt::format("kind {} needs topic_arg", w.kind);
    return std::nullopt;
  }
  if (w.topic_arg || w.broker) return std::string("kind http takes no topic_arg / broker");
  if (w.receiver) {
    if (w.method_arg || w.method)
      return std::string(
          "receiver = true takes no method / method_arg (the member verb is the method)");
    return std::nullopt;
  }
  if (!w.path_arg) return std::string("kind http needs path_arg (or receiver = true)");
  // Equal means both set or both missing, and either case is refused: the method is fixed or read
  // from an argument.
  if (w.method.has_value() == w.method_arg.has_value())
    return std::string("kind http needs exactly one of method / method_arg");
  return std::nullopt;
}

std::optional<std::string> check_edge(const EdgeDecl& e) {
  // Only blank names are refused here; whether they match anything in the graph is not checked.
  if (is_blank(e.from) || is_blank(e.to))
    return std::string("from and to must be non-empty qnames");
  auto category = graph::category_from_name(e.category);
  if (!category)
    return fmt::format("category {} is not an edge category name", quote_value(e.category));
  // These are valid category names, so the lookup above accepts them and they need a refusal of
  // their own.
  if (*category == graph::EdgeCategory::DEFINES ||
      *category == graph::EdgeCategory::CONTAINS ||
      *category == graph::EdgeCategory::CO_CHANGES)
    return fmt::format(
        "category {} is not declarable (DEFINES / CONTAINS are structural, CO_CHANGES is "
        "history-owned)",
        quote_value(e.category));
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> flavor_name(const WrapperDecl& wrapper) {
  // A missing flavor means "nosql", picked by position, so reordering FLAVORS would change the
  // default. The match below is case-sensitive, and the returned view refers to the constant
  // table, not to the wrapper.
  if (!wrapper.flavor) return FLAVORS[1];
  for (auto f : FLAVORS)
    if (*wrapper.flavor == f) return f;
  return std::nullopt;
}

void validate_build_stanzas(VeskConfig& c, Validation& v) {
  // Lists are filtered in this order, so warnings are grouped by stanza kind and not sorted by
  // line. Stanzas that pass keep their relative order.
  filter_stanzas(c.route_prefix, "route_prefix", v, check_route_prefix);
  filter_stanzas(c.wrapper, "wrapper", v, check_wrapper);
  filter_stanzas(c.edge, "edge", v, check_edge);
}

}  // namespace vesk::engine::overlay
