// One section of two JSON-Schema-style contracts under a policy: whole-schema references end
// the comparison, reference-typed fields hide what is nested under them, one-sided fields
// follow the policy, and shared fields compare their types when the policy asks.
#include <unordered_set>

#include "contract_fields/field_paths.hpp"

namespace vesk::engine::contract_fields {

// The slots are, in order: rule for a required field the consumer lacks, rule for other
// producer-only fields, their mode (0 not breaking, 1 breaking, 2 silent), rule for consumer-only
// fields, whether that breaks, and whether shared types are compared.
const SectionPolicy MESSAGE_POLICY{std::nullopt, "producer_extra_field", 0, "consumer_field_not_produced", true, true};
// An optional field missing from the consumer is silent here; a missing required one breaks.
const SectionPolicy REQUEST_POLICY{"missing_required_field", std::nullopt, 2, "undeclared_request_field", false, false};
const SectionPolicy RESPONSE_POLICY{std::nullopt, std::nullopt, 2, "consumer_expects_undeclared_field", true, false};

// Judged by the text alone: a '#' or '/' anywhere, or a YAML or JSON file ending, makes a
// reference. "array(#/Item)" is one too; a missing type is not.
bool is_ref_type(const std::optional<std::string>& type) {
  if (!type) return false;
  std::string_view t = *type;
  return t.find('#') != std::string_view::npos || t.find('/') != std::string_view::npos || t.ends_with(".yaml") ||
         t.ends_with(".yml") || t.ends_with(".json");
}

namespace {

struct TypeAlternative {
  std::string_view name;
  std::optional<std::string_view> arg;
};

// Splits at the first '(' and the closing ')', so "array(array(integer))" gives the name "array"
// and the argument "array(integer)". "array()" has an empty argument, which differs from having
// none.
TypeAlternative parse_type_alternative(std::string_view t) {
  if (!t.empty() && t.back() == ')') {
    const size_t open = t.find('(');
    if (open != std::string_view::npos && open < t.size() - 1)
      return {t.substr(0, open), t.substr(open + 1, t.size() - open - 2)};
  }
  return {t, std::nullopt};
}

// A consumer without an argument takes any: "array" accepts "array(string)", but not the reverse.
// Arguments must match as text, so "array(integer)" is not accepted by "array(number)" although
// plain "integer" is by "number".
bool alternative_accepted(const TypeAlternative& p, const TypeAlternative& c) {
  const bool names = p.name == c.name || (p.name == "integer" && c.name == "number");
  return names && (!c.arg || (p.arg && *p.arg == *c.arg));
}

}  // namespace

// The relation is one-way, so the argument order matters. Each producer alternative needs an
// accepting consumer one: "integer|null" to "number|null" is WIDENED, "string|null" to "string" is
// CHANGED because null has no taker. Reordered alternatives also give WIDENED, as only equal texts
// or a consumer "any" are SAME.
TypeRelation type_relation(std::string_view producer, std::string_view consumer) {
  if (producer == consumer || consumer == "any") return TypeRelation::SAME;
  if (producer == "any") return TypeRelation::UNTYPED;
  std::vector<TypeAlternative> cs;
  for (auto a : split_alternatives(consumer)) cs.push_back(parse_type_alternative(a));
  for (auto a : split_alternatives(producer)) {
    const TypeAlternative p = parse_type_alternative(a);
    bool accepted = false;
    for (const TypeAlternative& c : cs) accepted = accepted || alternative_accepted(p, c);
    if (!accepted) return TypeRelation::CHANGED;
  }
  return TypeRelation::WIDENED;
}

// The consumer pass runs first and fills the set of reported names; the producer pass reads it
// too, so a reported field also hides producer-only fields nested under it.
void json_schema_rules(RuleOutcome& out, std::string_view section, SideFields producer, SideFields consumer,
                       const SectionPolicy& policy) {
  const FieldsByName pm = fields_by_name(producer.fields), cm = fields_by_name(consumer.fields);
  if (whole_schema_ref_differs(out, section, pm, cm)) return;
  std::unordered_set<std::string_view> prefs, crefs, reported, unresolved;
  for (const DeclaredField& f : producer.fields)
    if (is_ref_type(f.type)) prefs.insert(f.name);
  for (const DeclaredField& f : consumer.fields)
    if (is_ref_type(f.type)) crefs.insert(f.name);
  auto report_unresolved_ref = [&](std::string_view name) {
    if (!unresolved.insert(name).second) return;
    push_change(out, section, name, "unknown", type_in(pm, name), type_in(cm, name), "unresolved_ref", false);
  };
  auto is_ref_name = [&](std::string_view n) { return prefs.contains(n) || crefs.contains(n); };

  for (const DeclaredField& c : consumer.fields) {
    const std::string_view n = c.name;
    const bool under_ref = any_boundary_prefix(n, [&](std::string_view pre) {
      if (!is_ref_name(pre)) return false;
      // The shortest reference prefix ends the search, so a reference nested inside another is not
      // looked at.
      if (type_in(pm, pre) != type_in(cm, pre)) report_unresolved_ref(pre);
      return true;
    });
    if (under_ref) continue;
    auto p = pm.find(n);
    if (p != pm.end()) {
      const DeclaredField& pf = *p->second;
      if (pf.type == c.type) continue;
      // Must stay ahead of the policy test: differing references are reported even where types are
      // not compared.
      if (is_ref_type(pf.type) || is_ref_type(c.type)) {
        report_unresolved_ref(n);
        continue;
      }
      // From here a missing type counts as "any". A SAME result, such as a consumer without a
      // type, adds no change.
      if (!policy.compare_types) continue;
      const TypeRelation r = type_relation(pf.type ? std::string_view(*pf.type) : "any",
                                           c.type ? std::string_view(*c.type) : "any");
      if (r == TypeRelation::WIDENED)
        push_change(out, section, n, "type", type_view_of(pf), type_view_of(c), "type_widened", false);
      else if (r == TypeRelation::CHANGED)
        push_change(out, section, n, "type", type_view_of(pf), type_view_of(c), "type_changed", true);
      else if (r == TypeRelation::UNTYPED)
        push_change(out, section, n, "unknown", type_view_of(pf), type_view_of(c), "untyped", false);
      continue;
    }
    if (any_boundary_prefix(n, [&](std::string_view pre) { return reported.contains(pre); })) continue;
    // The producer's list was cut short, so the field may exist there: no change is claimed.
    if (producer.truncated) {
      out.truncated = true;
      continue;
    }
    reported.insert(n);
    push_change(out, section, n, "consumer_only", std::nullopt, type_view_of(c), policy.consumer_only_rule,
                policy.consumer_only_breaking);
  }

  for (const DeclaredField& p : producer.fields) {
    const std::string_view n = p.name;
    if (cm.contains(n)) continue;
    if (any_boundary_prefix(n, [&](std::string_view pre) { return is_ref_name(pre) || reported.contains(pre); }))
      continue;
    if (policy.missing_rule && p.required) {
      // A nested required field matters only if the consumer has its parent: "user.address.zip" is
      // reported when "user.address" is present. Names without a dot are always checked.
      const size_t dot = n.rfind('.');
      if (dot == std::string_view::npos || cm.contains(n.substr(0, dot))) {
        if (consumer.truncated) {
          out.truncated = true;
        } else {
          reported.insert(n);
          push_change(out, section, n, "producer_only", type_view_of(p), std::nullopt, *policy.missing_rule, true);
        }
      }
      // A required field never falls through to the extra-field rule once the policy has a missing
      // rule.
      continue;
    }
    // Tested before truncation, so a section that would report nothing is not marked truncated.
    if (policy.extra_mode == 2 || !policy.extra_rule) continue;
    if (consumer.truncated) {
      out.truncated = true;
      continue;
    }
    reported.insert(n);
    push_change(out, section, n, "producer_only", type_view_of(p), std::nullopt, *policy.extra_rule,
                policy.extra_mode == 1);
  }
}

}  // namespace vesk::engine::contract_fields
