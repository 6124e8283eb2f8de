// Rules of the architecture and knowledge stanzas: [[component]], [[layer]], [[constraint]],
// [[decision]], [[note]]. Cross-stanza checks consult only stanzas kept so far, so a dropped
// stanza never turns a later one into a duplicate.
#include <array>
#include <map>
#include <set>

#include <fmt/format.h>

#include "text.hpp"
#include "validate.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::overlay {
namespace {

// `component:` is 10 characters long, so the longest name with that prefix has 128, which equals
// kMaxIdChars.
constexpr uint64_t kMaxNameChars = 118;
constexpr uint64_t kMaxIdChars = 128;
constexpr uint64_t kMaxNoteChars = 4096;
// Feeds only the list in the error message. A new kind also needs its own branch in
// `check_constraint_kind`.
constexpr std::array<std::string_view, 4> CONSTRAINT_KINDS = {"forbid_edge", "no_cycle",
                                                              "invariant", "allow"};
// `validate_rule_stanzas` reports dropped components and layers under ids with these prefixes, so
// a constraint that used one could be mistaken for them.
constexpr std::array<std::string_view, 2> RESERVED_CONSTRAINT_PREFIXES = {"component:", "layer:"};
constexpr std::string_view kReservedNotePrefix = "note#";

bool present_and_non_blank(const std::optional<std::string>& s) {
  return s && !is_blank(*s);
}

// Lives for one `validate_rule_stanzas` call. The check functions write to it only when they
// accept a stanza.
struct RuleState {
  std::set<std::string> components;             // retained component names
  std::map<std::string, std::string> claimed;   // path normal form -> component name
  std::set<std::string> layers;                 // retained layer names
  std::map<std::string, std::string> layer_of;  // component name -> layer name
  std::set<std::string> constraint_ids, decision_ids, note_ids;
};

// Works in two steps: it collects the normal forms in `forms` and commits to `st` only after the
// last path passed. A component refused at its third path thus leaves no claims behind for the
// first two.
std::optional<std::string> check_component(const ComponentDecl& c, RuleState& st) {
  if (auto why = check_decl_name(c.name)) return why;
  if (st.components.contains(c.name)) return fmt::format("duplicate name {}", quote_value(c.name));
  if (c.paths.empty()) return std::string("paths must name at least one path or project label");
  std::vector<std::string> forms;
  std::set<std::string> seen;
  for (const auto& entry : c.paths) {
    if (is_blank(entry)) return std::string("a path is empty (use \".\" for the repo root)");
    std::string_view n = normalize_decl_path(entry);
    // `/`, `./` and `.` all end up as `.`, so the repo root can be claimed only once.
    std::string p = n.empty() ? std::string(1, '.') : std::string(n);
    if (has_parent_segment(p)) return fmt::format("path {} leaves the repo", quote_value(entry));
    // Looks for an equal form and not for containment: `src` and `src/api` can belong to different
    // components.
    if (auto it = st.claimed.find(p); it != st.claimed.end())
      return fmt::format("path {} is already claimed by component {}", quote_value(p),
                         quote_value(it->second));
    // `seen` catches repeats inside this stanza, such as `src` next to `./src/`, which
    // `st.claimed` does not hold yet.
    if (!seen.insert(p).second) return fmt::format("path {} is listed twice", quote_value(p));
    forms.push_back(std::move(p));
  }
  st.components.insert(c.name);
  for (auto& f : forms) st.claimed.emplace(std::move(f), c.name);
  return std::nullopt;
}

std::optional<std::string> check_layer(const LayerDecl& l, RuleState& st) {
  if (auto why = check_decl_name(l.name)) return why;
  if (st.layers.contains(l.name)) return fmt::format("duplicate name {}", quote_value(l.name));
  if (l.components.empty()) return std::string("components must name at least one [[component]]");
  std::set<std::string_view> seen;
  for (const auto& name : l.components) {
    // A dropped component is missing from this set, so a layer that names it is dropped as well.
    if (!st.components.contains(name))
      return fmt::format("component {} is not a declared [[component]]", quote_value(name));
    if (auto it = st.layer_of.find(name); it != st.layer_of.end())
      return fmt::format("component {} is already in layer {}", quote_value(name),
                         quote_value(it->second));
    if (!seen.insert(name).second)
      return fmt::format("component {} is listed twice", quote_value(name));
  }
  st.layers.insert(l.name);
  for (const auto& name : l.components) st.layer_of.emplace(name, l.name);
  return std::nullopt;
}

std::optional<std::string> check_constraint_kind(const ConstraintDecl& c, const RuleState& st) {
  if (c.kind == "allow") {
    if (!c.from || !c.to) return std::string("kind allow needs `from` and `to` (component names)");
    // Blank names end here as well: `check_decl_name` refuses them, so no retained component has
    // one.
    if (!st.components.contains(*c.from))
      return fmt::format("kind allow names {}, which is not a declared [[component]]",
                         quote_value(*c.from));
    if (!st.components.contains(*c.to))
      return fmt::format("kind allow names {}, which is not a declared [[component]]",
                         quote_value(*c.to));
    if (*c.from == *c.to)
      return fmt::format("kind allow from {} to itself: a component always uses itself",
                         quote_value(*c.from));
    if (c.scope) return std::string("kind allow takes no `scope` (from / to are component names)");
    return std::nullopt;
  }
  if (c.kind == "no_cycle") return std::nullopt;
  if (c.kind == "invariant")
    return present_and_non_blank(c.text)
               ? std::nullopt
               : std::optional<std::string>("kind invariant needs `text`");
  if (c.kind == "forbid_edge") {
    // The ends need only be non-blank; unlike those of `allow`, they are not looked up among the
    // components.
    if (!present_and_non_blank(c.from) || !present_and_non_blank(c.to))
      return std::string("kind forbid_edge needs `from` and `to`");
    return std::nullopt;
  }
  if (c.kind == "layer" || c.kind == "component")
    return fmt::format("kind {} is declared through [[{}]], not [[constraint]]",
                       quote_value(c.kind), c.kind);
  std::string kinds;
  for (size_t i = 0; i < CONSTRAINT_KINDS.size(); ++i)
    kinds += (i ? " | " : "") + std::string(CONSTRAINT_KINDS[i]);
  return fmt::format("kind {} is not one of {}", quote_value(c.kind), kinds);
}

std::optional<std::string> check_constraint(const ConstraintDecl& c, RuleState& st) {
  if (auto why = check_decl_id(c.id)) return why;
  for (auto prefix : RESERVED_CONSTRAINT_PREFIXES)
    if (c.id.starts_with(prefix))
      return fmt::format("id {} uses the reserved {} prefix", quote_value(c.id),
                         quote_value(prefix));
  if (auto why = check_constraint_kind(c, st)) return why;
  for (const auto& cat : c.categories)
    if (!graph::category_from_name(cat))
      return fmt::format("category {} is not an edge category name", quote_value(cat));
  // Last of the checks, so a constraint refused for its kind or category leaves its id free for a
  // later stanza.
  if (!st.constraint_ids.insert(c.id).second)
    return fmt::format("duplicate id {}", quote_value(c.id));
  return std::nullopt;
}

std::optional<std::string> check_decision(const DecisionDecl& d, RuleState& st) {
  if (auto why = check_decl_id(d.id)) return why;
  if (!present_and_non_blank(d.title) && !present_and_non_blank(d.text))
    return std::string("needs `title` or `text`");
  if (!st.decision_ids.insert(d.id).second)
    return fmt::format("duplicate id {}", quote_value(d.id));
  return std::nullopt;
}

std::optional<std::string> check_note(const NoteDecl& n, RuleState& st) {
  if (is_blank(n.anchor)) return std::string("anchor must be a non-empty qname");
  // Counted before the blank test because the message shows the number: three spaces are refused
  // with `got 3`.
  uint64_t chars = char_count(n.text);
  if (chars > kMaxNoteChars || is_blank(n.text))
    return fmt::format("text must be 1..={} chars (got {})", kMaxNoteChars, chars);
  // The id is optional. Notes without one are not compared with each other, so equal texts are
  // both kept.
  if (n.id) {
    if (n.id->starts_with(kReservedNotePrefix))
      return fmt::format("id {} uses the reserved {} prefix", quote_value(*n.id),
                         quote_value(kReservedNotePrefix));
    if (auto why = check_decl_id(*n.id)) return why;
    if (!st.note_ids.insert(*n.id).second)
      return fmt::format("duplicate id {}", quote_value(*n.id));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_decl_name(std::string_view name) {
  uint64_t chars = char_count(name);
  if (chars < 1 || chars > kMaxNameChars || is_blank(name) || has_control_char(name))
    return fmt::format("name {} must be 1..={} chars with no control chars", quote_value(name),
                       kMaxNameChars);
  return std::nullopt;
}

std::optional<std::string> check_decl_id(std::string_view id) {
  uint64_t chars = char_count(id);
  if (chars < 1 || chars > kMaxIdChars || has_control_char(id))
    return fmt::format("id {} must be 1..={} chars with no control chars", quote_value(id),
                       kMaxIdChars);
  return std::nullopt;
}

// The order of the passes matters: layers look up retained components, and `allow` constraints do
// too, so components have to be filtered first.
void validate_rule_stanzas(VeskConfig& c, Validation& v) {
  RuleState st;
  // A dropped rule stanza is also named for the rule check, under the id it was written
  // with, beside the warning its drop writes next (at the index noted here).
  std::vector<size_t> warning_at;
  // Wraps a check result without changing it. On refusal it records the rule with an empty
  // message, since the warning text does not exist until `filter_stanzas` has received the reason.
  auto named = [&](std::string id, std::optional<std::string> why) {
    if (why) {
      v.ignored_rules.push_back({id.empty() ? std::string("overlay") : std::move(id), {}});
      // The size now is the index the next warning gets: with two warnings present, the drop
      // writes number 2, counted from zero.
      warning_at.push_back(v.warnings.size());
    }
    return why;
  };
  // `v.ignored_rules` may already have entries. Entry `first + i` belongs to `warning_at[i]`,
  // which holds only while both are pushed together and nothing else adds to the list in these
  // passes.
  const size_t first = v.ignored_rules.size();
  filter_stanzas(c.component, "component", v,
                 [&](const ComponentDecl& d) { return named("component:" + d.name, check_component(d, st)); });
  filter_stanzas(c.layer, "layer", v,
                 [&](const LayerDecl& d) { return named("layer:" + d.name, check_layer(d, st)); });
  filter_stanzas(c.constraint, "constraint", v,
                 [&](const ConstraintDecl& d) { return named(d.id, check_constraint(d, st)); });
  // Fills in the messages once the three passes have written their warnings. The saved indices
  // stay correct because warnings are only appended.
  for (size_t i = 0; i < warning_at.size(); ++i)
    if (warning_at[i] < v.warnings.size()) v.ignored_rules[first + i].message = v.warnings[warning_at[i]];
  // Decisions and notes go past `named`, so a dropped one gives a warning but no ignored rule.
  filter_stanzas(c.decision, "decision", v,
                 [&](const DecisionDecl& d) { return check_decision(d, st); });
  filter_stanzas(c.note, "note", v, [&](const NoteDecl& d) { return check_note(d, st); });
}

}  // namespace vesk::engine::overlay
