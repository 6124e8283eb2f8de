// Strict snapshot JSON: the parse with its repeated-key and depth guards, and the record
// member access with the error texts every snapshot reader shares.
#include "snapshot_json.hpp"

#include <set>

#include <fmt/format.h>

namespace vesk::code_domain::snapshots::sj {

namespace {

// The guard counts a container as it opens and refuses once the count reaches this value, so 127
// nested arrays or objects pass and the 128th is an error.
constexpr size_t kMaxDepth = 128;

// Thrown out of the parser callback to stop a parse at once with a ready message; parse_strict
// catches it and turns it into the error result.
struct Refused {
  std::string why;
};

// Names the value found, for "invalid type" messages. Strings go through dump, so quotes and
// control characters inside them come out escaped.
std::string kind_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_text(v), expected);
}

// "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while
// parsing value - ..." -> "... at line 1 column 9"; a second value -> "trailing characters".
std::string parse_message(const nlohmann::json::parse_error& e) {
  std::string what = e.what();
  if (auto at = what.find("] "); at != std::string::npos) what.erase(0, at + 2);
  const bool trailing = what.find("expected end of input") != std::string::npos;
  size_t line = 1, col = e.byte;
  if (auto l = what.find("at line "); l != std::string::npos) {
    line = std::strtoull(what.c_str() + l + 8, nullptr, 10);
    if (auto c = what.find("column ", l); c != std::string::npos) col = std::strtoull(what.c_str() + c + 7, nullptr, 10);
  }
  // Tested before the text is cut down, since this message replaces the parser's wording entirely
  // and needs only the position.
  if (trailing) return fmt::format("trailing characters at line {} column {}", line, col);
  if (auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
  return fmt::format("{} at line {} column {}", what, line, col);
}

}  // namespace

Got<Json> parse_strict(std::string_view text) {
  // One set of seen names per open object, innermost last. {"a":{"a":1}} passes because each
  // object has its own set; {"a":1,"a":2} is refused at the second key.
  std::vector<std::set<std::string>> keys;
  size_t depth = 0;
  auto guard = [&](int, Json::parse_event_t ev, Json& parsed) {
    switch (ev) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        [[fallthrough]];
      case Json::parse_event_t::array_start:
        // Arrays and objects share this count, while only objects push a key set. The end events
        // below mirror that split, so both stay in step with the nesting.
        if (++depth >= kMaxDepth) throw Refused{"recursion limit exceeded"};
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        [[fallthrough]];
      case Json::parse_event_t::array_end:
        if (depth > 0) --depth;
        break;
      case Json::parse_event_t::key: {
        const std::string& k = parsed.get_ref<const std::string&>();
        // Without this check the parser would accept the repeated key and keep just one of the
        // values.
        if (!keys.empty() && !keys.back().insert(k).second)
          throw Refused{fmt::format("duplicate field `{}`", k)};
        break;
      }
      default: break;
    }
    // Returning false would drop the value from the result, so the guard refuses only by throwing.
    return true;
  };
  try {
    // The two flags turn exceptions on and leave comments unskipped, so a comment in the text is a
    // syntax error.
    return Json::parse(text.begin(), text.end(), guard, true, false);
  } catch (const Refused& r) {
    return std::unexpected(r.why);
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(parse_message(e));
  } catch (const std::exception& e) {
    // Catches the library's other errors, such as a number too large for a double.
    return std::unexpected(std::string(e.what()));
  }
}

// The pointers lead into `v`, so it must outlive the result and stay unchanged. Slots left null
// are absent members, which the caller checks before it dereferences them.
Got<std::vector<const Json*>> members(const Json& v, const RecordShape& shape) {
  std::vector<const Json*> out(shape.fields.size(), nullptr);
  const size_t n = shape.fields.size();
  if (v.is_array()) {
    if (v.size() < shape.min_array || v.size() > n) {
      // A short array reports the first required index it lacks, or its own length when the shape
      // lists none. With min_array 3 and required {0, 2}, an array of one element gives "invalid
      // length 2"; without the list it gives 1.
      size_t at = v.size();
      if (v.size() < shape.min_array)
        for (size_t r : shape.required)
          if (r >= v.size()) {
            at = r;
            break;
          }
      return std::unexpected(fmt::format("invalid length {}, expected {} with {} elements", at, shape.name, n));
    }
    for (size_t i = 0; i < v.size(); ++i) out[i] = &v[i];
    return out;
  }
  if (!v.is_object()) return std::unexpected(invalid(v, shape.name));
  for (auto it = v.begin(); it != v.end(); ++it) {
    size_t i = 0;
    while (i < n && shape.fields[i] != it.key()) ++i;
    if (i == n) {
      std::string names;
      for (size_t j = 0; j < n; ++j) names += fmt::format("{}`{}`", j ? ", " : "", shape.fields[j]);
      return std::unexpected(fmt::format("unknown field `{}`, expected one of {}", it.key(), names));
    }
    // A member present with the value null still gets a pointer here, so null and absent stay
    // distinct until a decoder merges them.
    out[i] = &it.value();
  }
  return out;
}

std::optional<std::string> missing(const Json* v, std::string_view name) {
  if (v) return std::nullopt;
  return fmt::format("missing field `{}`", name);
}

Got<uint64_t> get_u64(const Json& v, uint64_t max) {
  const std::string_view want = max == UINT32_MAX ? "u32" : "u64";
  // Asked first because the library also counts unsigned values as integers. The parser stores
  // non-negative integers as unsigned, so parsed text reaches the signed branch below only with
  // negatives. A value such as 1.0 is a float and fails both tests.
  if (v.is_number_unsigned()) {
    const uint64_t x = v.get<uint64_t>();
    if (x > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", x, want));
    return x;
  }
  if (v.is_number_integer()) {
    const int64_t x = v.get<int64_t>();
    if (x < 0) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", x, want));
    if (static_cast<uint64_t>(x) > max)
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", x, want));
    return static_cast<uint64_t>(x);
  }
  return std::unexpected(invalid(v, want));
}

Got<int64_t> get_i64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const uint64_t x = v.get<uint64_t>();
    // 9223372036854775807 is the largest value accepted; one more would not fit the signed result.
    if (x > static_cast<uint64_t>(INT64_MAX))
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", x));
    return static_cast<int64_t>(x);
  }
  return std::unexpected(invalid(v, "i64"));
}

Got<std::string> get_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(invalid(v, "a string"));
}

Got<bool> get_bool(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return std::unexpected(invalid(v, "a boolean"));
}

}  // namespace vesk::code_domain::snapshots::sj
