// Strict reading of one sidecar line and compact writing of its values.
#include "sidecar/json_line.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::sidecar {

namespace {

using Json = nlohmann::json;
using Fault = std::unexpected<std::string>;

// Gives 0 to 15, or -1 for a character that is no hex digit; hex4() tests for the negative value
// before it widens the digit to unsigned.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over the line; every read checks the bytes left first.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool at_end() const { return i_ >= s_.size(); }
  // The '\0' at the end matches no token, so callers can compare without a bounds check. A NUL
  // byte in the text reads the same, so only at_end() tells the end of the line.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  size_t pos() const { return i_; }
  // Does not check the end: call it only after peek() or at_end() has shown that a byte is there.
  void bump() { ++i_; }

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  // The cursor is a zero-based byte offset and columns count from 1, so the fault names the byte
  // under the cursor. Code that has already stepped past the bad byte must step back first or pass
  // pos() to at_column() itself.
  Fault fault(std::string_view reason) const { return Fault(at_column(reason, i_ + 1)); }

  // `depth` counts the containers already open around the value.
  std::expected<Json, std::string> value(size_t depth) {
    skip_ws();
    if (at_end()) return fault("EOF while parsing a value");
    char c = peek();
    switch (c) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        ++i_;
        auto s = string();
        if (!s) return Fault(s.error());
        return Json(std::move(*s));
      }
      case 't': return literal("true", Json(true));
      case 'f': return literal("false", Json(false));
      case 'n': return literal("null", Json(nullptr));
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        return fault("expected value");
    }
  }

  // After the opening quote; leaves the cursor past the closing one.
  std::expected<std::string, std::string> string() {
    std::string out;
    while (true) {
      // The run up to the next quote, backslash or control character goes in at once.
      size_t run = i_;
      while (run < s_.size()) {
        // Unsigned, because where char is signed a UTF-8 byte from 0x80 up would be negative and
        // pass for a control character.
        unsigned char b = static_cast<unsigned char>(s_[run]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++run;
      }
      out.append(s_.data() + i_, run - i_);
      i_ = run;
      if (at_end()) return fault("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) return fault("control character (\\u0000-\\u001F) found while parsing a string");
      ++i_;
      if (at_end()) return fault("EOF while parsing a string");
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return Fault(cp.error());
          uint32_t v = *cp;
          // A low half is valid only straight after a high one, and that case consumes it below,
          // so one met here stands alone.
          if (v >= 0xDC00 && v <= 0xDFFF) return fault("lone trailing surrogate in hex escape");
          if (v >= 0xD800 && v <= 0xDBFF) {
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
              return fault("lone leading surrogate in hex escape");
            i_ += 2;
            auto lo = hex4();
            if (!lo) return Fault(lo.error());
            if (*lo < 0xDC00 || *lo > 0xDFFF) return fault("lone leading surrogate in hex escape");
            v = 0x10000 + ((v - 0xD800) << 10) + (*lo - 0xDC00);
          }
          text::append_utf8(out, v);
          break;
        }
        default:
          return fault("invalid escape");
      }
    }
  }

 private:
  std::expected<uint32_t, std::string> hex4() {
    // The cursor never stands past the end here, so the unsigned subtraction cannot wrap.
    if (s_.size() - i_ < 4) return fault("EOF while parsing a string");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex_digit(s_[i_]);
      if (h < 0) return fault("invalid escape");
      v = v * 16 + uint32_t(h);
      ++i_;
    }
    return v;
  }

  std::expected<Json, std::string> literal(std::string_view word, Json v) {
    // Matches the word alone and does not look at what follows: in "truex" the x is left for the
    // caller, which finds no comma, bracket or end there.
    if (s_.substr(i_, word.size()) != word) return fault("expected value");
    i_ += word.size();
    return v;
  }

  // Walks the JSON grammar first and converts after, since std::from_chars accepts forms that JSON
  // does not, such as "1." or leading zeros.
  std::expected<Json, std::string> number() {
    size_t start = i_;
    bool negative = peek() == '-';
    if (negative) ++i_;
    auto digits = [&] {
      size_t n = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        ++i_;
        ++n;
      }
      return n;
    };
    // A leading zero ends the integer part. In "01" the number is 0, and the caller then rejects
    // the 1 that is left.
    if (peek() == '0') {
      ++i_;
    } else if (digits() == 0) {
      return fault("invalid number");
    }
    bool integral = true;
    if (peek() == '.') {
      ++i_;
      integral = false;
      if (digits() == 0) return fault("invalid number");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      integral = false;
      if (peek() == '+' || peek() == '-') ++i_;
      if (digits() == 0) return fault("invalid number");
    }
    const char* b = s_.data() + start;
    const char* e = s_.data() + i_;
    // A fraction or exponent makes a double even when the value is whole: "1e2" is the double 100,
    // "100" an unsigned integer and "-100" a signed one. write_value() picks its output by that
    // same type.
    if (integral) {
      if (negative) {
        int64_t v = 0;
        auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e) return Json(v);
      } else {
        uint64_t v = 0;
        auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e) return Json(v);
      }
      // As a double it would come back with other digits: refused rather than changed.
      return fault("integer out of range (more than 64 bits)");
    }
    // A value beyond the range of a double, such as 1e400, is refused here, so no infinity gets
    // into a parsed value.
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(d)) return fault("number out of range");
    return Json(d);
  }

  std::expected<Json, std::string> array(size_t depth) {
    // Bounds the recursion through value(), so deeply nested input ends in a fault and not in an
    // exhausted stack. Tested before the bracket is consumed, so the column is that of the
    // bracket.
    if (depth >= kMaxJsonDepth) return fault("recursion limit exceeded");
    ++i_;
    Json out = Json::array();
    skip_ws();
    if (peek() == ']') {
      ++i_;
      return out;
    }
    while (true) {
      auto v = value(depth);
      if (!v) return v;
      out.push_back(std::move(*v));
      skip_ws();
      if (at_end()) return fault("EOF while parsing a list");
      char c = s_[i_++];
      if (c == ']') return out;
      if (c != ',') {
        // Steps back so that the fault names the offending byte: in "[1 2]" it reports column 4,
        // where the 2 stands.
        --i_;
        return fault("expected `,` or `]`");
      }
    }
  }

  std::expected<Json, std::string> object(size_t depth) {
    if (depth >= kMaxJsonDepth) return fault("recursion limit exceeded");
    ++i_;
    Json out = Json::object();
    skip_ws();
    if (peek() == '}') {
      ++i_;
      return out;
    }
    while (true) {
      skip_ws();
      if (at_end()) return fault("EOF while parsing an object");
      // Also what refuses a trailing comma: after "," the loop comes back here and finds "}" where
      // a quote must be.
      if (peek() != '"') return fault("key must be a string");
      ++i_;
      auto k = string();
      if (!k) return Fault(k.error());
      skip_ws();
      if (peek() != ':') return fault("expected `:`");
      ++i_;
      auto v = value(depth);
      if (!v) return v;
      out[*k] = std::move(*v);  // a repeated key inside a value: the last one stands
      skip_ws();
      if (at_end()) return fault("EOF while parsing an object");
      char c = s_[i_++];
      if (c == '}') return out;
      if (c != ',') {
        --i_;
        return fault("expected `,` or `}`");
      }
    }
  }

  // A view, not a copy: the text must outlive the reader.
  std::string_view s_;
  size_t i_ = 0;
};

// Recurses once for each nesting level. Types with no JSON form, such as binary, are written as
// null by the default case.
void write_value(json::Writer& w, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: w.null(); break;
    case Json::value_t::boolean: w.value(v.get<bool>()); break;
    case Json::value_t::number_integer: w.value(v.get<int64_t>()); break;
    case Json::value_t::number_unsigned: w.value(v.get<uint64_t>()); break;
    case Json::value_t::number_float: w.value(v.get<double>()); break;
    case Json::value_t::string: w.value(v.get_ref<const std::string&>()); break;
    case Json::value_t::array:
      w.begin_array();
      for (const auto& e : v) write_value(w, e);
      w.end_array();
      break;
    case Json::value_t::object:
      // The object map is ordered by byte comparison of the keys.
      w.begin_object();
      for (const auto& [k, e] : v.items()) {
        w.key(k);
        write_value(w, e);
      }
      w.end_object();
      break;
    default: w.null(); break;
  }
}

}  // namespace

std::string at_column(std::string_view reason, size_t column) {
  return fmt::format("{} at line 1 column {}", reason, column);
}

// Walks the outer object itself and leaves only the member values to Reader::value(), because it
// must check each name against `fields`, refuse repeats and record columns. Members stay in the
// order of the text, while a nested object is sorted by key.
std::expected<RowObject, std::string> parse_row_object(std::string_view text,
                                                       std::span<const std::string_view> fields) {
  Reader r(text);
  r.skip_ws();
  if (r.at_end()) return r.fault("EOF while parsing a value");
  if (r.peek() != '{') {
    // Reads the whole value first, so broken JSON is reported as a syntax error and only a
    // well-formed non-object as the wrong type.
    auto v = r.value(0);
    if (!v) return Fault(v.error());
    return Fault(at_column("invalid type: expected a JSON object", r.pos()));
  }
  r.bump();
  RowObject out;
  r.skip_ws();
  bool first = true;
  while (true) {
    r.skip_ws();
    if (r.at_end()) return r.fault("EOF while parsing an object");
    // Only an empty object may close here; after a comma `first` is false, so "{"a":1,}" fails on
    // the missing key.
    if (first && r.peek() == '}') {
      r.bump();
      break;
    }
    first = false;
    if (r.peek() != '"') return r.fault("key must be a string");
    r.bump();
    auto k = r.string();
    if (!k) return Fault(k.error());
    bool declared = false;
    for (auto f : fields) declared |= f == *k;
    if (!declared) {
      std::string expected;
      for (auto f : fields) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", f);
      return Fault(at_column(fmt::format("unknown field `{}`, expected one of {}", *k, expected),
                             r.pos()));
    }
    // A repeated field is an error at this level, unlike a repeated key inside a value.
    for (const auto& m : out.members)
      if (m.key == *k) return Fault(at_column(fmt::format("duplicate field `{}`", *k), r.pos()));
    r.skip_ws();
    if (r.peek() != ':') return r.fault("expected `:`");
    r.bump();
    // The row object itself is the one container already open, hence depth 1.
    auto v = r.value(1);
    if (!v) return Fault(v.error());
    // Just after a value, pos() is the 1-based column of its last byte: in {"a":1} it is 6, and
    // end_column becomes 7.
    out.members.push_back({std::move(*k), std::move(*v), r.pos()});
    r.skip_ws();
    if (r.at_end()) return r.fault("EOF while parsing an object");
    char c = r.peek();
    r.bump();
    if (c == '}') break;
    // The byte is already consumed, so pos() without the added 1 is its column.
    if (c != ',') return Fault(at_column("expected `,` or `}`", r.pos()));
  }
  out.end_column = r.pos();
  r.skip_ws();
  if (!r.at_end()) return r.fault("trailing characters");
  return out;
}

std::expected<nlohmann::json, std::string> parse_json_value(std::string_view text) {
  Reader r(text);
  auto v = r.value(0);
  if (!v) return v;
  // Exactly one value is allowed, with whitespace around it; anything more is a fault.
  r.skip_ws();
  if (!r.at_end()) return r.fault("trailing characters");
  return v;
}

std::string write_json(const nlohmann::json& v) {
  json::Writer w;
  write_value(w, v);
  return w.take();
}

}  // namespace vesk::engine::sidecar
