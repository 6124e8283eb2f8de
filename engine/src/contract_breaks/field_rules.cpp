// The evolution rules of one contract between a revision and the working tree: Avro in the
// chosen direction, Protocol Buffers with its deletion remaps, OpenAPI and AsyncAPI sections
// through the declared field diff.
#include <algorithm>
#include <set>

#include "vesk/engine/contract_breaks.hpp"

namespace vesk::engine::contract_breaks {
namespace {

namespace cf = contract_fields;

// A forward pass reads after as the writer: give each side its own slot back.
void exchange_sides(cf::RuleOutcome& o) {
  for (cf::FieldChange& c : o.changes) {
    std::swap(c.producer, c.consumer);
    // The `else` matters: with two separate tests, a change just renamed to consumer_only would be
    // turned straight back.
    if (c.change == "producer_only") c.change = "consumer_only";
    else if (c.change == "consumer_only") c.change = "producer_only";
  }
}

// BACKWARD takes before as the writer and after as the reader; FORWARD runs the same rules with
// the arguments swapped and then restores the slots, so producer means before in either mode. Any
// other mode runs both passes and merges them.
cf::RuleOutcome avro_by_mode(const cf::DeclaredFields& before, const cf::DeclaredFields& after, AvroMode mode) {
  if (mode == AvroMode::BACKWARD) return cf::avro_rules(before, after);
  cf::RuleOutcome fwd = cf::avro_rules(after, before);
  exchange_sides(fwd);
  if (mode == AvroMode::FORWARD) return fwd;
  cf::RuleOutcome out = cf::avro_rules(before, after);
  // Only rows the backward pass lacks are appended. For int becoming long, backward gives a
  // harmless avro_promotion and forward a breaking avro_type_changed, so both rows stay.
  for (cf::FieldChange& c : fwd.changes)
    if (std::find(out.changes.begin(), out.changes.end(), c) == out.changes.end()) out.changes.push_back(std::move(c));
  out.truncated = out.truncated || fwd.truncated;
  return out;
}

cf::RuleOutcome proto_with_remaps(const cf::DeclaredFields& before, const cf::DeclaredFields& after) {
  cf::RuleOutcome out = cf::proto_rules(before, after);
  // The views point into the names held by before, so the set must not outlive it.
  std::set<std::string_view> numbered;
  if (auto it = before.sections.find("fields"); it != before.sections.end())
    for (const cf::DeclaredField& f : it->second)
      if (f.number) numbered.insert(f.name);
  for (cf::FieldChange& c : out.changes) {
    // The field must have carried a number in before; otherwise the generic rule name stays. Only
    // the rule is renamed here, and the breaking flag keeps what proto_rules set.
    if (c.change == "producer_only" && c.rule == "proto_unknown_field" && numbered.contains(c.field)) {
      c.rule = "field_removed_unreserved";
    } else if (c.change == "reserved" && c.rule == "proto_reserved_reused" && c.consumer == "reserved") {
      c.rule = "field_removed_reserved";
      // Here after reserves what before declared, so the deletion is cleared as non-breaking.
      c.breaking = false;
    }
  }
  return out;
}

const std::vector<cf::DeclaredField> kNoBreakFields;

// Sorted union of both sides' section names, each once, so rows come out in a stable order. The
// views borrow the map keys of a and b.
std::set<std::string_view> section_names(const cf::DeclaredFields& a, const cf::DeclaredFields& b) {
  std::set<std::string_view> names;
  for (const auto& [n, _] : a.sections) names.insert(n);
  for (const auto& [n, _] : b.sections) names.insert(n);
  return names;
}

// Null means the section is not declared at all, which callers can tell apart from a declared
// section with no fields.
const std::vector<cf::DeclaredField>* section_of(const cf::DeclaredFields& d, std::string_view name) {
  auto it = d.sections.find(std::string(name));
  return it == d.sections.end() ? nullptr : &it->second;
}

cf::RuleOutcome openapi_sections(const cf::DeclaredFields& before, const cf::DeclaredFields& after) {
  cf::RuleOutcome out;
  for (std::string_view name : section_names(before, after)) {
    const auto* b = section_of(before, name);
    const auto* a = section_of(after, name);
    // A request absent on one side is compared as an empty field list, so its fields are judged
    // one by one. Other sections go through the response rules, and one that exists on a single
    // side becomes a single section row.
    if (name == "request") {
      cf::diff_fields(out, name, {b ? *b : kNoBreakFields, before.truncated}, {a ? *a : kNoBreakFields, after.truncated},
                      cf::REQUEST_RULES);
    } else if (a && b) {
      cf::diff_fields(out, name, {*b, before.truncated}, {*a, after.truncated}, cf::RESPONSE_RULES);
    } else if (b) {
      // With a truncated after, the section may merely have been cut off, so the outcome is marked
      // truncated instead of reporting a removal.
      if (after.truncated) out.truncated = true;
      else cf::push_change(out, name, "", "section", "declared", std::nullopt, "response_removed", true);
    } else {
      if (before.truncated) out.truncated = true;
      else cf::push_change(out, name, "", "section", std::nullopt, "declared", "response_added", false);
    }
  }
  return out;
}

cf::RuleOutcome asyncapi_sections(const cf::DeclaredFields& before, const cf::DeclaredFields& after) {
  cf::RuleOutcome out;
  for (std::string_view name : section_names(before, after)) {
    const auto* b = section_of(before, name);
    const auto* a = section_of(after, name);
    cf::diff_fields(out, name, {b ? *b : kNoBreakFields, before.truncated}, {a ? *a : kNoBreakFields, after.truncated},
                    cf::PAYLOAD_RULES);
  }
  return out;
}

}  // namespace

// Dispatches on the format, which the caller must have found equal on both sides; mode matters to
// Avro alone. An unlisted format returns an error, not an empty outcome, since empty would read as
// no change.
cf::FieldVerdict judge_fields(const cf::DeclaredFields& before, const cf::DeclaredFields& after,
                              std::string_view format, AvroMode mode) {
  if (format == "avro") return avro_by_mode(before, after, mode);
  if (format == "proto") return proto_with_remaps(before, after);
  if (format == "openapi") return openapi_sections(before, after);
  if (format == "asyncapi") return asyncapi_sections(before, after);
  return std::unexpected(std::string_view("unsupported_format"));
}

}  // namespace vesk::engine::contract_breaks
