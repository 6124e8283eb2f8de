// Field names of the JSON-Schema-style rules are paths: "." and "[" separate a field from the
// fields nested under it. Shared by the section rules and the declared field diff.
#pragma once

#include <string_view>
#include <unordered_map>

#include "vesk/engine/contract_fields.hpp"

namespace vesk::engine::contract_fields {

// Calls f(prefix) for each proper prefix before a '.' or '[', shortest first, until f
// returns true; returns whether one did.
template <class F>
bool any_boundary_prefix(std::string_view name, F&& f) {
  for (size_t n = 1; n < name.size(); ++n)
    if ((name[n] == '.' || name[n] == '[') && f(name.substr(0, n))) return true;
  return false;
}

using FieldsByName = std::unordered_map<std::string_view, const DeclaredField*>;

// A repeated name: the later field is the one found.
inline FieldsByName fields_by_name(std::span<const DeclaredField> fields) {
  FieldsByName m;
  m.reserve(fields.size());
  for (const DeclaredField& f : fields) m[f.name] = &f;
  return m;
}

// The declared type of a name on one side; none when the side lacks the field or its type.
inline std::optional<std::string_view> type_in(const FieldsByName& m, std::string_view name) {
  auto it = m.find(name);
  if (it == m.end() || !it->second->type) return std::nullopt;
  return std::string_view(*it->second->type);
}

inline std::optional<std::string_view> type_view_of(const DeclaredField& f) {
  if (!f.type) return std::nullopt;
  return std::string_view(*f.type);
}

// A field named "$ref" stands for a whole schema: when either side has one and the two
// differ, one "unresolved_ref" change stands for the section and nothing else is compared.
inline bool whole_schema_ref_differs(RuleOutcome& out, std::string_view section, const FieldsByName& pm,
                                     const FieldsByName& cm) {
  auto pref = pm.find("$ref");
  auto cref = cm.find("$ref");
  if (pref == pm.end() && cref == cm.end()) return false;
  if (pref != pm.end() && cref != cm.end() && pref->second->type == cref->second->type) return false;
  push_change(out, section, "$ref", "unknown", type_in(pm, "$ref"), type_in(cm, "$ref"), "unresolved_ref", false);
  return true;
}

}  // namespace vesk::engine::contract_fields
