// Protocol Buffers message compatibility: fields are one field when they carry one number; a
// rename is harmless, a renumbering or a reuse of a reserved number is not.
#include <charconv>
#include <limits>
#include <unordered_map>

#include "vesk/engine/contract_fields.hpp"

namespace vesk::engine::contract_fields {
namespace {

// Judges a producer's message fields against a consumer's and returns the differences as changes,
// some marked breaking. Each side is indexed by number and by name; a first pass looks up the
// producer's fields in the consumer's index, and a second reports consumer fields that have no
// partner. The indexes hold pointers and views into both declarations, which must stay alive and
// unchanged until the comparison ends. Unpartnered fields are tested against the other side's
// reserved entries before its truncated flag.
struct ProtoFieldIndex {
  std::unordered_map<uint64_t, const DeclaredField*> by_number;  // the first field of a number
  std::unordered_map<std::string_view, const DeclaredField*> by_name;  // the first of a name
};

ProtoFieldIndex proto_field_index(std::span<const DeclaredField> fields) {
  ProtoFieldIndex ix;
  for (const DeclaredField& f : fields) {
    // try_emplace keeps the earlier entry, so a duplicate number or name is judged by its first
    // field.
    if (f.number) ix.by_number.try_emplace(*f.number, &f);
    ix.by_name.try_emplace(f.name, &f);
  }
  return ix;
}

std::span<const DeclaredField> proto_fields_of(const DeclaredFields& d) {
  auto it = d.sections.find("fields");
  if (it == d.sections.end()) return {};
  return it->second;
}

std::string_view proto_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An unsigned decimal, an optional leading "+" allowed, nothing else.
std::optional<uint64_t> proto_bound(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Overflow sets ec and trailing text leaves p short of the end, so "12a" is refused rather than
  // read as 12.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A qualified type against its bare name ("pkg.Msg" / "Msg") is one type.
bool proto_same_type(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto suffix_after_dot = [](std::string_view longer, std::string_view shorter) {
    // The dot must stand right before the shared ending: "MyMsg" ends with "Msg" but is another
    // type. The size test keeps that index in range.
    return longer.size() > shorter.size() && longer.ends_with(shorter) &&
           longer[longer.size() - shorter.size() - 1] == '.';
  };
  return suffix_after_dot(a, b) || suffix_after_dot(b, a);
}

std::string_view cardinality(const DeclaredField& f) { return f.repeated ? "repeated" : "singular"; }
std::optional<std::string_view> proto_type_view(const DeclaredField& f) {
  if (!f.type) return std::nullopt;
  return std::string_view(*f.type);
}

constexpr std::string_view kProtoSection = "fields";

void proto_pair_changes(RuleOutcome& out, const DeclaredField& p, const DeclaredField& c) {
  const std::string_view pt = p.type ? std::string_view(*p.type) : std::string_view();
  const std::string_view ct = c.type ? std::string_view(*c.type) : std::string_view();
  if (!proto_same_type(pt, ct)) push_change(out, kProtoSection, p.name, "type", pt, ct, "proto_wire_type", true);
  if (p.repeated != c.repeated)
    push_change(out, kProtoSection, p.name, "label", cardinality(p), cardinality(c), "proto_cardinality_changed", true);
  // The names can differ only after a match by number, since the lookup by name pairs equal names.
  if (p.name != c.name) push_change(out, kProtoSection, p.name, "name", p.name, c.name, "proto_renamed", false);
}

}  // namespace

bool reserved_contains(std::span<const std::string> reserved, uint64_t number) {
  for (const std::string& entry : reserved) {
    std::string_view e = entry;
    const size_t to = e.find(" to ");
    // Both ends are included: "9 to 11" covers 9, 10 and 11.
    if (to != std::string_view::npos) {
      auto lo = proto_bound(proto_trim(e.substr(0, to)));
      std::string_view hi_text = proto_trim(e.substr(to + 4));
      std::optional<uint64_t> hi =
          hi_text == "max" ? std::optional<uint64_t>(std::numeric_limits<uint64_t>::max()) : proto_bound(hi_text);
      if (lo && hi && *lo <= number && number <= *hi) return true;
      // A range with an unreadable bound matches nothing and is not retried as a single number.
      continue;
    }
    if (auto n = proto_bound(proto_trim(e)); n && *n == number) return true;
  }
  return false;
}

RuleOutcome proto_rules(const DeclaredFields& producer, const DeclaredFields& consumer) {
  RuleOutcome out;
  auto pf = proto_fields_of(producer);
  auto cf = proto_fields_of(consumer);
  const ProtoFieldIndex pix = proto_field_index(pf), cix = proto_field_index(cf);
  for (const DeclaredField& p : pf) {
    bool matched = false;
    if (p.number)
      if (auto it = cix.by_number.find(*p.number); it != cix.by_number.end()) {
        proto_pair_changes(out, p, *it->second);
        matched = true;
      }
    auto named = cix.by_name.find(p.name);
    if (named != cix.by_name.end()) {
      const DeclaredField& c = *named->second;
      // With id=1 on the producer and id=2, user=1 on the consumer, number 1 first pairs id with
      // user and reports a rename; the name then finds id and reports 1 to 2 as breaking. Equal
      // numbers need nothing here, as the lookup by number has already made its comparison.
      if (p.number && c.number) {
        if (*p.number != *c.number)
          push_change(out, kProtoSection, p.name, "number", std::to_string(*p.number), std::to_string(*c.number),
                      "proto_number_changed", true);
      } else if (!matched) {
        proto_pair_changes(out, p, c);
      }
      continue;
    }
    if (matched) continue;
    if (p.number && reserved_contains(consumer.reserved, *p.number))
      push_change(out, kProtoSection, p.name, "reserved", proto_type_view(p), "reserved", "proto_reserved_reused", true);
    else if (consumer.truncated)
      out.truncated = true;
    else
      push_change(out, kProtoSection, p.name, "producer_only", proto_type_view(p), std::nullopt,
                  "proto_unknown_field", false);
  }
  for (const DeclaredField& c : cf) {
    // Matches by number or name were judged in the first pass; without these two tests a pair
    // would be reported again.
    if (c.number && pix.by_number.contains(*c.number)) continue;
    if (pix.by_name.contains(c.name)) continue;
    if (c.number && reserved_contains(producer.reserved, *c.number))
      push_change(out, kProtoSection, c.name, "reserved", "reserved", proto_type_view(c), "proto_reserved_reused", true);
    else if (producer.truncated)
      out.truncated = true;
    else
      push_change(out, kProtoSection, c.name, "consumer_only", std::nullopt, proto_type_view(c),
                  "proto_unknown_field", false);
  }
  return out;
}

}  // namespace vesk::engine::contract_fields
