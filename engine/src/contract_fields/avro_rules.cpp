// Avro schema resolution between a writer's and a reader's record fields. Type texts come
// from stored cells and may nest without bound: parsing reads nesting past kAvroMaxDepth as
// one name, so parsing, equality and resolution recurse at most that deep.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "vesk/engine/contract_fields.hpp"

namespace vesk::engine::contract_fields {
namespace {

// The outermost type has depth 0, so levels 0 to 127 are parsed and text at depth 128 is kept
// whole as a name. Removing the limit would let stored text decide how deep the stack goes.
constexpr size_t kAvroMaxDepth = 128;

enum class AvroForm : uint8_t { UNION, ARRAY, MAP, NAMED };
// Best first: the worse of two matches is the larger.
enum class AvroMatch : uint8_t { IDENTICAL = 0, RESOLVES = 1, PROMOTION = 2, INCOMPATIBLE = 3 };

// A parsed type whose name and args are views into the source text, so that text must outlive it.
// ARRAY and MAP hold exactly one child, which avro_resolve reads without checking.
struct AvroType {
  AvroForm form = AvroForm::NAMED;
  std::vector<AvroType> children;  // union members; the one item / value type
  std::string_view name;           // NAMED
  // Unset means no parentheses; `x()` gives a set but empty value, and the two do not compare
  // equal.
  std::optional<std::string_view> args;
};

// Splits at the first `(` and drops the final `)`. `fixed(16)` has 9 characters with `(` at 5, so
// name is `fixed` and args is the 9 - 1 - 5 - 1 = 2 characters `16`. On false the outputs are left
// untouched.
bool avro_paren_split(std::string_view t, std::string_view& name, std::string_view& args) {
  if (t.empty() || t.back() != ')') return false;
  const size_t open = t.find('(');
  if (open == std::string_view::npos || open + 1 > t.size() - 1) return false;
  name = t.substr(0, open);
  args = t.substr(open + 1, t.size() - 1 - open - 1);
  return true;
}

// Tries union, array, map, then a name with arguments. Text that fits none of them becomes a plain
// name, so parsing never fails.
AvroType parse_avro(std::string_view t, size_t depth) {
  AvroType out;
  if (depth >= kAvroMaxDepth) {
    out.name = t;
    return out;
  }
  auto alts = split_alternatives(t);
  if (alts.size() >= 2) {
    out.form = AvroForm::UNION;
    for (auto a : alts) out.children.push_back(parse_avro(a, depth + 1));
    return out;
  }
  // The length drops the six-character prefix and the closing bracket: `array<int>` has 10
  // characters, so 3 are kept from position 6, giving `int`.
  if (t.size() > 6 && t.starts_with("array<") && t.ends_with(">")) {
    out.form = AvroForm::ARRAY;
    out.children.push_back(parse_avro(t.substr(6, t.size() - 7), depth + 1));
    return out;
  }
  if (t.size() > 4 && t.starts_with("map<") && t.ends_with(">")) {
    out.form = AvroForm::MAP;
    out.children.push_back(parse_avro(t.substr(4, t.size() - 5), depth + 1));
    return out;
  }
  std::string_view name, args;
  if (avro_paren_split(t, name, args)) {
    out.name = name;
    out.args = args;
    return out;
  }
  out.name = t;
  return out;
}

// Structural equality in which the order of union members counts. A reordered union is therefore
// unequal here and is left for avro_resolve to match member by member.
bool avro_eq(const AvroType& a, const AvroType& b) {
  if (a.form != b.form) return false;
  if (a.form == AvroForm::NAMED) return a.name == b.name && a.args == b.args;
  if (a.children.size() != b.children.size()) return false;
  for (size_t i = 0; i < a.children.size(); ++i)
    if (!avro_eq(a.children[i], b.children[i])) return false;
  return true;
}

constexpr std::array<std::string_view, 8> kAvroPrimitives = {"null",  "boolean", "int",   "long",
                                                             "float", "double",  "bytes", "string"};
bool avro_primitive(std::string_view n) {
  return std::find(kAvroPrimitives.begin(), kAvroPrimitives.end(), n) != kAvroPrimitives.end();
}

// The promotions of Avro schema resolution, writer to reader.
constexpr std::pair<std::string_view, std::string_view> kAvroPromotions[] = {
    {"int", "long"},     {"int", "float"},     {"int", "double"}, {"long", "float"},
    {"long", "double"},  {"float", "double"},  {"string", "bytes"}, {"bytes", "string"}};

// Raises IDENTICAL to RESOLVES: once unions are involved and avro_eq has failed, the types differ
// even if every member matched exactly.
AvroMatch at_least_resolves(AvroMatch m) { return std::max(m, AvroMatch::RESOLVES); }

// Not symmetric: w is what was written and r is what reads it, so int to long is a promotion while
// long to int is incompatible.
AvroMatch avro_resolve(const AvroType& w, const AvroType& r) {
  if (avro_eq(w, r)) return AvroMatch::IDENTICAL;
  // Any writer branch may occur in the data, so each must resolve and the worst one decides.
  // Writer null or int against reader int is INCOMPATIBLE because of null. This is tested before
  // the reader's union so that two unions compare each writer branch with the whole reader union.
  if (w.form == AvroForm::UNION) {
    if (w.children.empty()) return AvroMatch::INCOMPATIBLE;
    AvroMatch worst = AvroMatch::IDENTICAL;
    for (const AvroType& m : w.children) worst = std::max(worst, avro_resolve(m, r));
    return at_least_resolves(worst);
  }
  // One fitting reader branch is enough, so the best wins: int against null or long gives min(3,
  // 2), a PROMOTION.
  if (r.form == AvroForm::UNION) {
    if (r.children.empty()) return AvroMatch::INCOMPATIBLE;
    AvroMatch best = AvroMatch::INCOMPATIBLE;
    for (const AvroType& m : r.children) best = std::min(best, avro_resolve(w, m));
    return at_least_resolves(best);
  }
  if (r.form == AvroForm::ARRAY || r.form == AvroForm::MAP) {
    if (w.form != r.form) return AvroMatch::INCOMPATIBLE;
    // The item result passes through unchanged, so an array of int read as an array of long is
    // also a PROMOTION.
    return avro_resolve(w.children[0], r.children[0]);
  }
  if (w.form != AvroForm::NAMED) return AvroMatch::INCOMPATIBLE;
  if (w.name == r.name) {
    if (!w.args && !r.args) return AvroMatch::IDENTICAL;
    if (!w.args || !r.args) return AvroMatch::RESOLVES;
    return *w.args == *r.args ? AvroMatch::IDENTICAL : AvroMatch::RESOLVES;
  }
  for (const auto& [from, to] : kAvroPromotions)
    if (w.name == from && r.name == to) return AvroMatch::PROMOTION;
  // Comes after the promotions, which it would otherwise block. From here on a primitive fits
  // nothing else, and only two non-primitive names may still match by short name.
  if (avro_primitive(w.name) || avro_primitive(r.name)) return AvroMatch::INCOMPATIBLE;
  return short_type_name(w.name) == short_type_name(r.name) ? AvroMatch::RESOLVES : AvroMatch::INCOMPATIBLE;
}

// A schema without the section gives an empty span. The span borrows from d, so d must stay alive
// while it is used.
std::span<const DeclaredField> avro_fields_of(const DeclaredFields& d) {
  auto it = d.sections.find("fields");
  if (it == d.sections.end()) return {};
  return it->second;
}

std::optional<std::string_view> avro_type_view(const DeclaredField& f) {
  if (!f.type) return std::nullopt;
  return std::string_view(*f.type);
}

}  // namespace

// One pass over the writer's fields handles shared and writer-only names; a second over the
// reader's handles names the writer lacks. Only differences are recorded, so an empty outcome that
// is not truncated means no difference was found.
RuleOutcome avro_rules(const DeclaredFields& writer, const DeclaredFields& reader) {
  RuleOutcome out;
  auto wf = avro_fields_of(writer);
  auto rf = avro_fields_of(reader);
  std::unordered_map<std::string_view, const DeclaredField*> by_name;
  for (const DeclaredField& f : rf) by_name[f.name] = &f;  // a repeated name: the later one
  std::unordered_set<std::string_view> writer_names;
  for (const DeclaredField& f : wf) writer_names.insert(f.name);
  constexpr std::string_view kSection = "fields";
  for (const DeclaredField& w : wf) {
    auto it = by_name.find(w.name);
    if (it != by_name.end()) {
      const DeclaredField& r = *it->second;
      // Without both types nothing can be compared, so the change is recorded as unknown and not
      // breaking; the contract-breaks judge then reports unknown unless something else breaks.
      if (!w.type || !r.type) {
        push_change(out, kSection, w.name, "unknown", avro_type_view(w), avro_type_view(r), "avro_no_schema", false);
        continue;
      }
      // Equal text needs no parsing and yields no row.
      if (*w.type == *r.type) continue;
      const AvroMatch m = avro_resolve(parse_avro(*w.type, 0), parse_avro(*r.type, 0));
      std::string_view rule = m == AvroMatch::PROMOTION      ? "avro_promotion"
                              : m == AvroMatch::INCOMPATIBLE ? "avro_type_changed"
                                                             : "avro_type_resolves";
      // Only INCOMPATIBLE is breaking. Different texts that parse to the same type still get a
      // row, under avro_type_resolves.
      push_change(out, kSection, w.name, "type", *w.type, *r.type, rule, m == AvroMatch::INCOMPATIBLE);
    } else if (reader.truncated) {
      // The field may lie in the part of the reader that was cut off, so its absence is not
      // reported as a change.
      out.truncated = true;
    } else {
      push_change(out, kSection, w.name, "producer_only", avro_type_view(w), std::nullopt, "avro_writer_field_ignored",
                  false);
    }
  }
  for (const DeclaredField& r : rf) {
    if (writer_names.contains(r.name)) continue;
    if (writer.truncated) {
      out.truncated = true;
      continue;
    }
    // A reader field the writer never wrote can be filled only from a default, so lacking one
    // makes the change breaking.
    if (r.has_default)
      push_change(out, kSection, r.name, "consumer_only", std::nullopt, avro_type_view(r), "avro_reader_field_default",
                  false);
    else
      push_change(out, kSection, r.name, "consumer_only", std::nullopt, avro_type_view(r),
                  "avro_reader_field_no_default", true);
  }
  return out;
}

}  // namespace vesk::engine::contract_fields
