// Readers of the ATTN and FAIL cells. A field reads only as its exact JSON type: an integer
// written without fraction or exponent and inside the field's range, a string for a text;
// anything else refuses the whole record, so a half-read record never looks like data.
#include <limits>

#include "vesk/engine/external.hpp"

namespace vesk::engine::external {
namespace {

using nlohmann::json;

// The payload of the first ATTN cell as one JSON object; none for bytes, bad JSON or any
// other value. Later ATTN cells are never read.
std::optional<json> first_attn_object(std::span<const graph::Cell> cells) {
  // Only the first ATTN cell counts: if it is unusable, the result is empty even when a later one
  // would parse.
  const graph::Cell* c = graph::find_cell(cells, graph::CellType::ATTN);
  if (!c || c->payload.kind == graph::PayloadKind::Bytes) return std::nullopt;
  // Exceptions are off, so bad JSON shows up as a discarded value.
  json v = json::parse(c->payload.data.view(), nullptr, false);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  return v;
}

// One field read: present and well typed, missing (or null), or refused.
enum class Got : uint8_t { value, missing, refused };

// Writes `out` only when it returns `value`. The range check precedes the cast, so 4294967296 is
// refused for a 32-bit field instead of wrapping to 0.
template <class T>
Got unsigned_field(const json& o, const char* key, T& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return Got::missing;
  // The parser keeps every integer at or above 0 unsigned: a signed one is negative.
  if (!it->is_number_unsigned()) return Got::refused;
  const uint64_t x = it->get<uint64_t>();
  if (x > std::numeric_limits<T>::max()) return Got::refused;
  out = static_cast<T>(x);
  return Got::value;
}

// The parser stores non-negative integers as unsigned, so both signs need their own branch.
Got signed_field(const json& o, const char* key, int64_t& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return Got::missing;
  if (it->is_number_unsigned()) {
    const uint64_t x = it->get<uint64_t>();
    // Values above the signed maximum would turn negative in the cast below.
    if (x > uint64_t(std::numeric_limits<int64_t>::max())) return Got::refused;
    out = int64_t(x);
    return Got::value;
  }
  // Only negative integers pass here. Fractions and exponent forms are floats to the parser, as
  // are integers too large for 64 bits, so all of these are refused.
  if (!it->is_number_integer()) return Got::refused;
  out = it->get<int64_t>();
  return Got::value;
}

Got text_field(const json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return Got::missing;
  if (!it->is_string()) return Got::refused;
  out = it->get<std::string>();
  return Got::value;
}

// Treats missing, null and badly typed alike: the field is not usable.
template <class T, class F>
bool required(F&& read, const json& o, const char* key, T& out) {
  return read(o, key, out) == Got::value;
}

// False only for a value of the wrong type or range. A missing or null field succeeds and leaves
// `out` empty, so callers can tell it from a written 0.
template <class T, class F>
bool optional_field(F&& read, const json& o, const char* key, std::optional<T>& out) {
  T x{};
  switch (read(o, key, x)) {
    case Got::value: out = std::move(x); return true;
    case Got::missing: return true;
    default: return false;
  }
}

// These wrappers fix the field type, which lets a reader be passed as an argument; a bare template
// name could not be deduced.
constexpr auto u32 = [](const json& o, const char* k, uint32_t& x) { return unsigned_field(o, k, x); };
constexpr auto u64 = [](const json& o, const char* k, uint64_t& x) { return unsigned_field(o, k, x); };
constexpr auto i64 = [](const json& o, const char* k, int64_t& x) { return signed_field(o, k, x); };
constexpr auto str = [](const json& o, const char* k, std::string& x) { return text_field(o, k, x); };

}  // namespace

namespace {

// All seven fields are needed, and `source` must be exactly "git". Extra fields are ignored.
std::optional<ModuleAttnIn> module_record(const json& o) {
  ModuleAttnIn m;
  std::string source;
  if (!required(str, o, "source", source) || !required(u32, o, "commits", m.commits) ||
      !required(u64, o, "lines_added", m.lines_added) ||
      !required(u64, o, "lines_deleted", m.lines_deleted) || !required(i64, o, "first", m.first) ||
      !required(i64, o, "last", m.last) || !required(u64, o, "window_commits", m.window_commits))
    return std::nullopt;
  if (source != "git") return std::nullopt;
  return m;
}

// Told apart from a module record by `source`, which must be "git-blame" here, so no object can
// satisfy both readers.
std::optional<SymbolAttnIn> symbol_record(const json& o) {
  SymbolAttnIn m;
  std::string source;
  if (!required(str, o, "source", source) || !required(i64, o, "last", m.last) ||
      !required(u64, o, "span_changes", m.span_changes))
    return std::nullopt;
  if (source != "git-blame") return std::nullopt;
  return m;
}

}  // namespace

std::optional<ModuleAttnIn> module_attn(std::span<const graph::Cell> cells) {
  auto o = first_attn_object(cells);
  return o ? module_record(*o) : std::nullopt;
}

std::optional<SymbolAttnIn> symbol_attn(std::span<const graph::Cell> cells) {
  auto o = first_attn_object(cells);
  return o ? symbol_record(*o) : std::nullopt;
}

// Parses the cell once and tries the module form first. At most one member is set, and neither
// when the record fits no form.
HistoryAttnIn history_attn(std::span<const graph::Cell> cells) {
  HistoryAttnIn h;
  if (auto o = first_attn_object(cells)) {
    h.module = module_record(*o);
    if (!h.module) h.symbol = symbol_record(*o);
  }
  return h;
}

std::optional<int64_t> history_last(const HistoryAttnIn& h) {
  if (h.module) return h.module->last;
  if (h.symbol) return h.symbol->last;
  return std::nullopt;
}

// Takes the newest `last` in the whole graph as the present, not the system clock, so the same
// graph always gives the same answer: 100, 250 and 180 give 250. Empty when no node has a readable
// history.
std::optional<int64_t> history_now(const graph::Graph& g) {
  std::optional<int64_t> now;
  for (const graph::RepoGraph& r : g.repos)
    for (const graph::Node& n : r.nodes) {
      const std::optional<int64_t> last = history_last(history_attn(n.cells));
      if (last && (!now || *last > *now)) now = last;
    }
  return now;
}

// This record has no `source` check; the three numeric fields alone decide whether it reads.
std::optional<PairAttnIn> pair_attn(std::span<const graph::Cell> cells) {
  auto o = first_attn_object(cells);
  if (!o) return std::nullopt;
  PairAttnIn p;
  if (!required(u32, *o, "cochanges", p.cochanges) ||
      !required(u64, *o, "ratio_permille", p.ratio_permille) ||
      !required(u64, *o, "window_commits", p.window_commits))
    return std::nullopt;
  return p;
}

// The bool in the result is true for the role "implicated" and false for "test"; any other role
// refuses the entry. One badly typed optional field refuses it too.
std::optional<std::pair<FailEntryIn, bool>> fail_entry(nlohmann::json v) {
  if (!v.is_object()) return std::nullopt;
  FailEntryIn e;
  std::string role;
  // Read as optionals first, so that a missing count can default to 1 below while a written 0
  // stays 0.
  std::optional<uint32_t> fails, window;
  if (!required(str, v, "id", e.id) || !required(str, v, "role", role) ||
      !required(str, v, "test", e.test) || !required(str, v, "source", e.source) ||
      !required(str, v, "status", e.status) || !optional_field(str, v, "run", e.run) ||
      !optional_field(u32, v, "frame", e.frame) || !optional_field(str, v, "via", e.via) ||
      !optional_field(u32, v, "fails", fails) || !optional_field(u32, v, "window", window) ||
      !optional_field(u32, v, "latest_seq", e.latest_seq) ||
      !optional_field(u32, v, "last_failed_seq", e.last_failed_seq))
    return std::nullopt;
  bool implicated = false;
  if (role == "implicated") {
    implicated = true;
  } else if (role != "test") {
    return std::nullopt;
  }
  e.fails = fails.value_or(1);
  e.window = window.value_or(1);
  return std::pair{std::move(e), implicated};
}

// Refused values are dropped without a trace and the rest keep their order, so positions in the
// result need not match those in the input.
std::vector<std::pair<FailEntryIn, bool>> fail_entries(std::vector<nlohmann::json> values) {
  std::vector<std::pair<FailEntryIn, bool>> out;
  for (auto& v : values)
    if (auto e = fail_entry(std::move(v))) out.push_back(std::move(*e));
  return out;
}

}  // namespace vesk::engine::external
