// The one compact streaming JSON writer that every cell, export and answer goes through, so
// every text is escaped the same way: \b \t \n \f \r \" \\ as two-character escapes, other
// code points below 0x20 as \u00xx, '/' and non-ASCII written raw. Floats always carry ".0"
// or an exponent (Python would read "2" as an int); non-finite floats are written null.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::json {

// Appends the escaped form of `s` (without quotes) to `out`.
void escape_into(std::string& out, std::string_view s);
// `s` as a quoted JSON string.
std::string quote(std::string_view s);
// The one hand reader of a JSON string literal, for scanners that read a single value out of
// text they do not parse whole: `s[i]` is the opening quote; on success `i` is just past the
// closing quote. The escapes of JSON are decoded (\uXXXX, and a surrogate pair, to UTF-8); a
// lone surrogate, a bad escape or a missing closing quote gives none.
std::optional<std::string> read_string(std::string_view s, size_t& i);
// The value of one hex digit (either case), or -1.
int hex_digit(char c);
// Shortest round-trip text of a double with ".0" forced; "null" when not finite.
std::string format_double(double v);

// Usage: Writer w; w.begin_object(); w.key("a"); w.value(1); w.end_object(); w.str().
// Commas are placed automatically; the writer does not validate nesting beyond that.
class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);
  Writer& value(std::string_view s);
  Writer& value(const char* s) { return value(std::string_view(s)); }
  Writer& value(const std::string& s) { return value(std::string_view(s)); }
  Writer& value(bool b);
  Writer& value(int64_t v);
  Writer& value(uint64_t v);
  Writer& value(int v) { return value(static_cast<int64_t>(v)); }
  Writer& value(unsigned v) { return value(static_cast<uint64_t>(v)); }
  Writer& value(long long v) { return value(static_cast<int64_t>(v)); }
  Writer& value(unsigned long long v) { return value(static_cast<uint64_t>(v)); }
  Writer& value(double v);
  Writer& null();
  // Inserts already-serialised JSON text as one value.
  Writer& raw(std::string_view json_text);
  // key(k) followed by value(v).
  template <class T>
  Writer& field(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }

  // key(k) followed by v's value, or null when v is empty.
  template <class T>
  Writer& optional_field(std::string_view k, const std::optional<T>& v) {
    key(k);
    return v ? value(*v) : null();
  }
  // key(k) followed by an array of the texts.
  Writer& string_array(std::string_view k, const std::vector<std::string>& xs) {
    key(k).begin_array();
    for (const auto& x : xs) value(x);
    return end_array();
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool after_key_ = false;
};

// The key, then the value or null.
template <class T>
Writer& optional_field(Writer& w, std::string_view key, const std::optional<T>& v) {
  w.key(key);
  return v ? w.value(*v) : w.null();
}
// The key, then the texts as an array.
inline Writer& strings_field(Writer& w, std::string_view key, std::span<const std::string> xs) {
  w.key(key).begin_array();
  for (const auto& x : xs) w.value(x);
  return w.end_array();
}

}  // namespace vesk::json
