// The declared field diff of one contract section between a revision (producer) and the
// working tree (consumer), under the rule table of that kind of section.
#include <unordered_set>

#include "contract_fields/field_paths.hpp"

namespace vesk::engine::contract_fields {

// The slots are positional: rule for an incompatible type, rule for a compatible one, then field
// removed, added, added as required, now required, now optional, and last the type mode. Mode 1
// compares from the new type to the old, so a response going from "number" to "integer" is a
// non-breaking response_type_narrowed, while "integer" to "number" is breaking.
const SectionRules RESPONSE_RULES{"response_type_changed",
                                  "response_type_narrowed",
                                  {"response_field_removed", true},
                                  {"response_field_added", false},
                                  {"response_field_added", false},
                                  {"response_field_now_required", false},
                                  {"response_field_now_optional", true},
                                  1};
// Mode 0 asks whether the new type takes every alternative of the old one: "integer" to "number"
// is request_type_widened. A field added as required and one that becomes required share a
// breaking rule, since earlier requests may lack it either way.
const SectionRules REQUEST_RULES{"request_type_changed",
                                 "request_type_widened",
                                 {"request_field_removed", false},
                                 {"request_field_added", false},
                                 {"new_required_request_field", true},
                                 {"new_required_request_field", true},
                                 {"request_field_now_optional", false},
                                 0};
// Mode 2 has no direction: differing type texts count as changed unless one side is "any", so the
// compatible-type slot is not reached and repeats the first.
const SectionRules PAYLOAD_RULES{"payload_type_changed",
                                 "payload_type_changed",
                                 {"payload_field_removed", true},
                                 {"payload_field_added", false},
                                 {"payload_field_added", false},
                                 {"payload_field_now_required", false},
                                 {"payload_field_now_optional", true},
                                 2};

// The producer pass judges shared and removed fields, the consumer pass then only names the
// producer lacks. The sets hold views of the field names, so the fields must stay in place during
// the call.
void diff_fields(RuleOutcome& out, std::string_view section, SideFields producer, SideFields consumer,
                 const SectionRules& rules) {
  const FieldsByName pm = fields_by_name(producer.fields), cm = fields_by_name(consumer.fields);
  if (whole_schema_ref_differs(out, section, pm, cm)) return;
  std::unordered_set<std::string_view> refs, removed, added, unresolved;
  for (const DeclaredField& f : producer.fields)
    if (is_ref_type(f.type)) refs.insert(f.name);
  for (const DeclaredField& f : consumer.fields)
    if (is_ref_type(f.type)) refs.insert(f.name);
  // Many nested fields can lead to the same reference; the set keeps it to one change per name.
  auto report_unresolved = [&](std::string_view name) {
    if (!unresolved.insert(name).second) return;
    push_change(out, section, name, "unknown", type_in(pm, name), type_in(cm, name), "unresolved_ref", false);
  };
  auto required_text = [](const DeclaredField& f) { return f.required ? "required" : "optional"; };

  for (const DeclaredField& p : producer.fields) {
    const std::string_view n = p.name;
    // Only the first prefix that is a reference decides.
    std::optional<std::string_view> ref_prefix;
    any_boundary_prefix(n, [&](std::string_view pre) {
      if (!refs.contains(pre)) return false;
      ref_prefix = pre;
      return true;
    });
    if (ref_prefix) {
      // Nested fields are skipped either way. With "user" a reference, "user.name" is never
      // compared; a change is reported for "user" itself, and only when its type differs or is
      // absent on one side.
      if (type_in(pm, *ref_prefix) != type_in(cm, *ref_prefix)) report_unresolved(*ref_prefix);
      continue;
    }
    auto it = cm.find(n);
    if (it != cm.end()) {
      const DeclaredField& c = *it->second;
      if (p.type != c.type) {
        if (is_ref_type(p.type) || is_ref_type(c.type)) {
          report_unresolved(n);
        } else {
          const std::string_view pt = p.type ? std::string_view(*p.type) : "any";
          const std::string_view ct = c.type ? std::string_view(*c.type) : "any";
          // SAME is possible here although the types differ, for example when a request type is
          // dropped and reads as "any"; it takes the last branch and is reported as compatible.
          TypeRelation r = rules.type_mode == 0   ? type_relation(pt, ct)
                           : rules.type_mode == 1 ? type_relation(ct, pt)
                           : (pt == "any" || ct == "any") ? TypeRelation::UNTYPED
                                                          : TypeRelation::CHANGED;
          if (r == TypeRelation::CHANGED)
            push_change(out, section, n, "type", type_view_of(p), type_view_of(c), rules.type_changed, true);
          else if (r == TypeRelation::UNTYPED)
            push_change(out, section, n, "unknown", type_view_of(p), type_view_of(c), "untyped", false);
          else
            push_change(out, section, n, "type", type_view_of(p), type_view_of(c), rules.type_compatible, false);
        }
      }
      // Checked apart from the type, so one field can yield two changes, even after an unresolved
      // reference.
      if (p.required != c.required) {
        const SectionRuleSlot& slot = c.required ? rules.now_required : rules.now_optional;
        push_change(out, section, n, "required", required_text(p), required_text(c), slot.rule, slot.breaking);
      }
      continue;
    }
    // A removed parent covers its children, provided it comes before them in the list.
    if (any_boundary_prefix(n, [&](std::string_view pre) { return removed.contains(pre); })) continue;
    // The field may merely have been cut from a truncated list, so its absence proves nothing: the
    // outcome is marked instead.
    if (consumer.truncated) {
      out.truncated = true;
      continue;
    }
    removed.insert(n);
    push_change(out, section, n, "producer_only", type_view_of(p), std::nullopt, rules.removed.rule,
                rules.removed.breaking);
  }

  for (const DeclaredField& c : consumer.fields) {
    const std::string_view n = c.name;
    if (pm.contains(n)) continue;
    if (any_boundary_prefix(n, [&](std::string_view pre) { return refs.contains(pre) || added.contains(pre); }))
      continue;
    if (producer.truncated) {
      out.truncated = true;
      continue;
    }
    added.insert(n);
    const SectionRuleSlot& slot = c.required ? rules.added_required : rules.added;
    push_change(out, section, n, "consumer_only", std::nullopt, type_view_of(c), slot.rule, slot.breaking);
  }
}

}  // namespace vesk::engine::contract_fields
