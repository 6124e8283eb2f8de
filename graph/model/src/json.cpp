/*
 * Writes JSON text piece by piece and reads single JSON string literals back. Writer appends to
 * one output string and keeps a stack with a flag for each open container, from which separate()
 * decides where commas go. Keys, string values and quote() share escape_into(), while
 * read_string() undoes the escapes, including surrogate pairs. Callers open and close containers
 * in matching order and put a key before each object member's value.
 */
#include "vesk/graph/json.hpp"

#include <charconv>
#include <cmath>

#include "vesk/graph/text.hpp"

namespace vesk::json {

// Bytes from 0x80 up pass through unchanged, so the output is valid UTF-8 only if the input is.
void escape_into(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Runs of bytes that need no escape are appended whole.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the plain run before the escape: for a"b, i is 1, so a is appended, then the escaped
    // quote, and b goes out after the loop.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  escape_into(out, s);
  out += '"';
  return out;
}

std::string format_double(double v) {
  // JSON has no spelling for NaN or the infinities.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  // Keeps a whole number recognisable as floating point: 3.0 prints as 3 and becomes 3.0, while
  // 1e+20 is left alone.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Runs before each key, value and opening bracket. A value right after its key takes no comma;
// otherwise the innermost flag tells whether something came before. In {"a":1,"b":2} key a clears
// the flag, 1 consumes after_key_, and key b gets the comma. Outside any container nothing is
// added.
void Writer::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

Writer& Writer::begin_object() {
  separate();
  out_ += '{';
  first_.push_back(true);
  return *this;
}
Writer& Writer::end_object() {
  out_ += '}';
  // Popping an empty vector is undefined behaviour, hence the check.
  if (!first_.empty()) first_.pop_back();
  return *this;
}
Writer& Writer::begin_array() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}
Writer& Writer::end_array() {
  out_ += ']';
  if (!first_.empty()) first_.pop_back();
  return *this;
}
Writer& Writer::key(std::string_view k) {
  separate();
  out_ += '"';
  escape_into(out_, k);
  out_ += "\":";
  after_key_ = true;
  return *this;
}
Writer& Writer::value(std::string_view s) {
  separate();
  out_ += '"';
  escape_into(out_, s);
  out_ += '"';
  return *this;
}
Writer& Writer::value(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}
Writer& Writer::value(int64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}
Writer& Writer::value(uint64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}
Writer& Writer::value(double v) {
  separate();
  out_ += format_double(v);
  return *this;
}
Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}
// The text goes in unescaped and unchecked, so it has to be one complete JSON value.
Writer& Writer::raw(std::string_view json_text) {
  separate();
  out_ += json_text;
  return *this;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects i on the opening quote, which is skipped untested. On success i is just past the closing
// quote; on failure it stays where reading stopped.
std::optional<std::string> read_string(std::string_view s, size_t& i) {
  std::string out;
  ++i;
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= s.size()) return std::nullopt;
    char e = s[i++];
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
        auto hex4 = [&](uint32_t& cp) {
          if (i + 4 > s.size()) return false;
          cp = 0;
          for (int k = 0; k < 4; ++k) {
            int h = hex_digit(s[i++]);
            if (h < 0) return false;
            cp = cp * 16 + static_cast<uint32_t>(h);
          }
          return true;
        };
        uint32_t cp = 0;
        if (!hex4(cp)) return std::nullopt;
        // A low surrogate is valid only after a high one, which consumes it below.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A character beyond the BMP comes as a high surrogate escape and a low one.
          uint32_t low = 0;
          if (i + 2 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
          i += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return std::nullopt;
          // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(out, cp);
        break;
      }
      default: return std::nullopt;
    }
  }
  // The text ended before a closing quote.
  return std::nullopt;
}

}  // namespace vesk::json
