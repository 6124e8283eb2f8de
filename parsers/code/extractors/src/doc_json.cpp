// One recursive-descent reader with pluggable builders. Recursion is bounded by kMaxDepth, so
// the deepest document costs a few kilobytes of stack.
#include "vesk/parsers/code/extractors/doc_json.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "vesk/graph/json.hpp"

namespace vesk::parsers::code::extractors::doc_json {
namespace {

// True and False are separate so that a builder learns the value from the atom without comparing
// text.
enum class Atom : uint8_t { Null, True, False, Number, String };

// Builder: V scalar(Atom, std::string text); V array(std::vector<V>&&);
// V object(std::vector<std::pair<std::string, V>>&&, uint32_t start, uint32_t end).
template <class B>
class Reader {
 public:
  using V = typename B::Value;
  // Keeps a view and a reference, so both the text and the builder must outlive the reader.
  Reader(std::string_view s, B& b) : s_(s), b_(b) {}

  // Accepts exactly one value with white space around it. Anything left over, as in "{} x", fails
  // the whole document instead of returning the part already read.
  std::optional<V> document() {
    skip_ws();
    auto v = value(0);
    if (!v) return std::nullopt;
    skip_ws();
    if (i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  std::string_view s_;
  B& b_;
  // Shared cursor of all the parse methods. After a failure its position has no meaning, since
  // each caller passes the failure up at once and nothing backtracks.
  size_t i_ = 0;
  // Zero-based line of the cursor, raised in skip_ws and nowhere else.
  uint32_t line_ = 0;

  void skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        // Stays at the maximum instead of wrapping to 0, which would put an object's end before
        // its start.
        if (line_ != std::numeric_limits<uint32_t>::max()) ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++i_;
    }
  }

  // Moves the cursor on a full match and otherwise leaves it, so value() can try one word after
  // another. It does not look at what follows: "trueX" matches here and fails when the caller
  // meets the X.
  bool literal(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // Expects the cursor on the opening quote. The first loop merely checks the raw bytes; decoding
  // is left to read_string, which gets the cursor.
  std::optional<std::string> string() {
    // Raw control bytes are not allowed inside a JSON string.
    for (size_t k = i_ + 1; k < s_.size() && s_[k] != '"'; ++k) {
      if (static_cast<unsigned char>(s_[k]) < 0x20) return std::nullopt;
      // Steps over the escaped character, so that \" is not taken as the closing quote.
      if (s_[k] == '\\') ++k;
    }
    return vesk::json::read_string(s_, i_);
  }

  // Follows the JSON number grammar and returns the text as written, leaving any rounding to the
  // builder. "-", "1." and "1e" fail here.
  std::optional<std::string> number() {
    size_t start = i_;
    auto digit = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (!digit()) return std::nullopt;
    // A leading zero stands alone: for "01" this reads "0", and the remaining "1" is then refused
    // by the caller.
    if (s_[i_] == '0') ++i_;
    else while (digit()) ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digit()) return std::nullopt;
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit()) return std::nullopt;
      while (digit()) ++i_;
    }
    return std::string(s_.substr(start, i_ - start));
  }

  // Depth counts the containers around this value, with 0 for the outermost. Each of the three
  // forms is chosen by the first byte or word.
  std::optional<V> value(size_t depth) {
    if (i_ >= s_.size()) return std::nullopt;
    char c = s_[i_];
    if (c == '{' || c == '[') {
      // Checked before a container is entered, which bounds the recursion. If the limit were 4,
      // containers at depths 0, 1 and 2 would open and one at depth 3 would be refused; scalars
      // are not limited.
      if (depth + 1 >= kMaxDepth) return std::nullopt;
      return c == '{' ? object(depth) : array(depth);
    }
    if (c == '"') {
      auto t = string();
      if (!t) return std::nullopt;
      return b_.scalar(Atom::String, std::move(*t));
    }
    if (literal("true")) return b_.scalar(Atom::True, "true");
    if (literal("false")) return b_.scalar(Atom::False, "false");
    if (literal("null")) return b_.scalar(Atom::Null, "");
    // Whatever matched nothing above is tried as a number, so stray characters are rejected at
    // this point.
    auto n = number();
    if (!n) return std::nullopt;
    return b_.scalar(Atom::Number, std::move(*n));
  }

  // The empty array is handled before the loop. Inside it a comma must be followed by a value, so
  // "[1,]" fails when value() meets the bracket.
  std::optional<V> array(size_t depth) {
    ++i_;
    std::vector<V> items;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return b_.array(std::move(items));
    }
    while (true) {
      skip_ws();
      auto v = value(depth + 1);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
      skip_ws();
      if (i_ >= s_.size()) return std::nullopt;
      char c = s_[i_++];
      if (c == ']') return b_.array(std::move(items));
      if (c != ',') return std::nullopt;
    }
  }

  std::optional<V> object(size_t depth) {
    uint32_t start = line_;
    ++i_;
    std::vector<std::pair<std::string, V>> members;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return b_.object(std::move(members), start, line_);
    }
    while (true) {
      skip_ws();
      // Also refuses a trailing comma, because the closing brace is not a quote.
      if (i_ >= s_.size() || s_[i_] != '"') return std::nullopt;
      auto key = string();
      if (!key) return std::nullopt;
      skip_ws();
      if (i_ >= s_.size() || s_[i_] != ':') return std::nullopt;
      ++i_;
      skip_ws();
      auto v = value(depth + 1);
      if (!v) return std::nullopt;
      members.emplace_back(std::move(*key), std::move(*v));
      skip_ws();
      if (i_ >= s_.size()) return std::nullopt;
      // Read after skip_ws, so it is the line of the brace itself and not that of the last member.
      uint32_t end = line_;
      char c = s_[i_++];
      if (c == '}') return b_.object(std::move(members), start, end);
      if (c != ',') return std::nullopt;
    }
  }
};

// Keeps object members sorted and unique by key, which the binary search in get() for PlainValue
// depends on.
struct PlainBuilder {
  using Value = PlainValue;
  Value scalar(Atom a, std::string text) {
    Value v;
    switch (a) {
      case Atom::Null: v.type = Value::Type::Null; break;
      case Atom::True: v.type = Value::Type::Bool, v.boolean = true; break;
      case Atom::False: v.type = Value::Type::Bool; break;
      case Atom::Number: v.type = Value::Type::Number, v.text = std::move(text); break;
      case Atom::String: v.type = Value::Type::String, v.text = std::move(text); break;
    }
    return v;
  }
  Value array(std::vector<Value>&& items) {
    Value v;
    v.type = Value::Type::Array;
    v.items = std::move(items);
    return v;
  }
  Value object(std::vector<std::pair<std::string, Value>>&& members, uint32_t, uint32_t) {
    Value v;
    v.type = Value::Type::Object;
    // Stable sort keeps document order among equal keys; the last of each run wins.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Equal keys are now neighbours, so comparing with the last kept member is enough. For b=1,
    // a=2, b=3 the result is a=2, b=3.
    for (auto& m : members) {
      if (!v.members.empty() && v.members.back().first == m.first)
        v.members.back().second = std::move(m.second);
      else
        v.members.push_back(std::move(m));
    }
    return v;
  }
};

// An integer written without fraction or exponent that fits 64 bits keeps its digits; every
// other number becomes the shortest plain-notation text of its double.
std::string doc_number_text(std::string text, bool& integer) {
  integer = false;
  // A number with a fraction or exponent goes straight to the double path, so "1e3" becomes "1000"
  // but is not marked as an integer.
  if (text.find_first_of(".eE") == std::string::npos) {
    const char* b = text.data();
    const char* e = b + text.size();
    // number() delivers at least one digit, so text[0] exists. Negative values must fit int64_t
    // and others uint64_t: 18446744073709551615 keeps its digits, one more goes through a double.
    if (text[0] == '-') {
      int64_t x = 0;
      if (std::from_chars(b, e, x).ec == std::errc{}) integer = true;
    } else {
      uint64_t x = 0;
      if (std::from_chars(b, e, x).ec == std::errc{}) integer = true;
    }
    if (integer) return text;
  }
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec != std::errc{}) return text;  // beyond the double range: kept as written
  // Fixed notation of a double needs a little over 300 digits at either end of the range, so 512
  // bytes are enough.
  char buf[512];
  auto w = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (w.ec != std::errc{}) return text;
  return std::string(buf, w.ptr);
}

// Keeps members in document order with their duplicates, unlike PlainBuilder; scalars carry a type
// name next to their text.
struct DocBuilder {
  using Value = DocValue;
  Value scalar(Atom a, std::string text) {
    Value v;
    switch (a) {
      case Atom::Null: v.type = "null"; break;
      case Atom::True: case Atom::False: v.type = "boolean", v.text = std::move(text); break;
      case Atom::String: v.type = "string", v.text = std::move(text); break;
      case Atom::Number: {
        bool integer = false;
        v.text = doc_number_text(std::move(text), integer);
        v.type = integer ? "integer" : "number";
        break;
      }
    }
    return v;
  }
  Value array(std::vector<Value>&& items) {
    Value v;
    v.kind = Value::Kind::List;
    v.items = std::move(items);
    return v;
  }
  Value object(std::vector<std::pair<std::string, Value>>&& members, uint32_t, uint32_t) {
    Value v;
    v.kind = Value::Kind::Map;
    v.members = std::move(members);
    return v;
  }
};

// Keeps text for strings alone. Numbers, booleans and null all become a default node, so they
// cannot be told apart afterwards, and arrays get no line numbers.
struct LinedBuilder {
  using Value = JsonNode;
  Value scalar(Atom a, std::string text) {
    Value v;
    if (a == Atom::String) v.kind = Value::Kind::Text, v.text = std::move(text);
    return v;
  }
  Value array(std::vector<Value>&& items) {
    Value v;
    v.kind = Value::Kind::Array;
    v.items = std::move(items);
    return v;
  }
  Value object(std::vector<std::pair<std::string, Value>>&& members, uint32_t start,
               uint32_t end) {
    Value v;
    v.kind = Value::Kind::Object;
    v.members = std::move(members);
    v.start_line = start, v.end_line = end;
    return v;
  }
};

// Validation only: builds nothing.
struct NullBuilder {
  // Empty on purpose: is_valid_json needs just the presence of a result, and gets it from the same
  // grammar and limits as the other readers.
  struct Value {};
  Value scalar(Atom, std::string) { return {}; }
  Value array(std::vector<Value>&&) { return {}; }
  Value object(std::vector<std::pair<std::string, Value>>&&, uint32_t, uint32_t) { return {}; }
};

template <class B>
std::optional<typename B::Value> read_with(std::string_view text) {
  // Size is checked before any parsing, for every public reader, since they all come through here.
  if (text.size() > kMaxDocumentBytes) return std::nullopt;
  B b;
  return Reader<B>(text, b).document();
}

// A linear search, because these members are in document order. The first of equal keys wins, and
// the pointer refers into the caller's vector.
template <class V>
const V* first_member(const std::vector<std::pair<std::string, V>>& members,
                      std::string_view key) {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

}  // namespace

// Null means either not an object or no such key. The result points into v, so it lasts as long as
// v is neither changed nor destroyed.
const PlainValue* get(const PlainValue& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = std::lower_bound(v.members.begin(), v.members.end(), key,
                             [](const auto& m, std::string_view k) { return m.first < k; });
  return it != v.members.end() && it->first == key ? &it->second : nullptr;
}

// With a=1 and a=2 in one object this finds 1, where the PlainValue overload finds 2.
const DocValue* get(const DocValue& v, std::string_view key) {
  return v.is_map() ? first_member(v.members, key) : nullptr;
}

const JsonNode* get(const JsonNode& v, std::string_view key) {
  return v.kind == JsonNode::Kind::Object ? first_member(v.members, key) : nullptr;
}

std::optional<PlainValue> read_plain(std::string_view text) { return read_with<PlainBuilder>(text); }
std::optional<DocValue> read_doc_value_json(std::string_view text) {
  return read_with<DocBuilder>(text);
}
std::optional<JsonNode> read_lined_json(std::string_view text) {
  return read_with<LinedBuilder>(text);
}
bool is_valid_json(std::string_view text) { return read_with<NullBuilder>(text).has_value(); }

}  // namespace vesk::parsers::code::extractors::doc_json
