// The lenient YAML document tree: block maps and sequences by indentation, one-line and
// multi-line flow collections, plain and quoted scalars. It never fails; what it cannot read
// becomes a null scalar or is left out. Depth is capped at 64 in block and flow reading.
#include <charconv>

#include "contracts/yaml_model.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace {

// Bounds the recursion. Past it a block becomes a null scalar, while a flow collection fails as a
// whole and its entry is left out.
constexpr uint32_t kMaxDepth = 64;
// The most continuation lines joined to one flow value whose brackets are still open.
constexpr size_t kMaxFlowLines = 256;

// `text` views the parsed content, which must outlive the reader. `sequence` may replace a line by
// the rest of its dash item, with the indentation that rest has in the file.
struct YamlLine {
  std::string_view text;  // trimmed
  size_t indent = 0;
};

DocValue null_scalar() {
  DocValue v;
  v.type = "null";
  return v;
}

DocValue string_scalar(std::string text) {
  DocValue v;
  v.text = std::move(text);
  v.type = "string";
  return v;
}

// The dash needs white space or the line end after it, so `-5` and `---` are not items.
bool is_dash_item(std::string_view t) {
  return t == "-" || (t.size() >= 2 && t[0] == '-' && (t[1] == ' ' || t[1] == '\t'));
}

// Drops at most two leading properties, an anchor and a tag in either order: `&a !!str x` becomes
// `x`. The views stay within the given text, so lengths can still be compared with the original
// line.
std::string_view strip_node_properties(std::string_view text) {
  std::string_view t = vesk::text::trim_start(text);
  for (int i = 0; i < 2 && !t.empty() && (t[0] == '&' || t[0] == '!'); ++i) {
    size_t k = 0;
    while (k < t.size()) {
      size_t j = k;
      int32_t cp = vesk::text::next_char(t, j);
      if (cp >= 0 && vesk::text::is_white_space(static_cast<uint32_t>(cp))) break;
      k = j;
    }
    t = vesk::text::trim_start(t.substr(k));
  }
  return t;
}

bool flow_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Expects `pos` on the opening quote. On success it moves just past the closing one; without a
// closing quote the result is none and `pos` is unchanged.
std::optional<DocValue> yaml_quoted(std::string_view t, size_t& pos) {
  char q = t[pos];
  std::string out;
  size_t i = pos + 1;
  while (i < t.size()) {
    char c = t[i];
    if (q == '"') {
      if (c == '\\' && i + 1 < t.size()) {
        char e = t[i + 1];
        switch (e) {
          case '"': out += '"'; break;
          case '/': out += '/'; break;
          case '\\': out += '\\'; break;
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          // An escape not listed here keeps its backslash, so `\d` stays two characters.
          default: out += c, out += e; break;
        }
        i += 2;
        continue;
      }
      if (c == '"') {
        pos = i + 1;
        return string_scalar(std::move(out));
      }
    } else if (c == '\'') {
      // A doubled single quote stands for one quote and does not end the text.
      if (i + 1 < t.size() && t[i + 1] == '\'') {
        out += '\'';
        i += 2;
        continue;
      }
      pos = i + 1;
      return string_scalar(std::move(out));
    }
    out += c;
    ++i;
  }
  return std::nullopt;
}

// Empty input is refused, which keeps a bare `0x` from counting as an integer.
bool all_digits(std::string_view s, bool (*ok)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}

// Reads one node at `pos` and leaves `pos` just after it, so the collection loops can go on from
// there. `[a, {b: 1}]` reads `a`, skips the comma, recurses for the map and ends at the bracket.
// An unclosed collection at any level makes the whole result none.
std::optional<DocValue> yaml_flow(std::string_view t, size_t& pos, uint32_t depth) {
  while (pos < t.size() && flow_space(t[pos])) ++pos;
  if (pos >= t.size()) return std::nullopt;
  char c = t[pos];
  if (c == '"' || c == '\'') return yaml_quoted(t, pos);
  if (c == '[' || c == '{') {
    if (depth > kMaxDepth) return std::nullopt;
    char closer = c == '[' ? ']' : '}';
    ++pos;
    DocValue v;
    v.kind = c == '[' ? DocValue::Kind::List : DocValue::Kind::Map;
    while (true) {
      while (pos < t.size() && flow_space(t[pos])) ++pos;
      if (pos >= t.size()) return std::nullopt;
      if (t[pos] == closer) {
        ++pos;
        return v;
      }
      // Commas are skipped wherever they stand, so trailing or doubled ones add no empty items.
      if (t[pos] == ',') {
        ++pos;
        continue;
      }
      size_t before = pos;
      if (c == '[') {
        auto item = yaml_flow(t, pos, depth + 1);
        // A stray closer, as in `[}`, reads as an empty scalar without moving `pos`; failing here
        // keeps the loop from running forever. The map branch has the same check.
        if (!item || pos == before) return std::nullopt;
        v.items.push_back(std::move(*item));
        continue;
      }
      std::string key;
      if (t[pos] == '"' || t[pos] == '\'') {
        auto k = yaml_quoted(t, pos);
        if (!k) return std::nullopt;
        key = std::move(k->text);
      } else {
        size_t end = pos;
        while (end < t.size()) {
          char e = t[end];
          if (e == ',' || e == ']' || e == '}') break;
          if (e == ':' && (end + 1 == t.size() || flow_space(t[end + 1]) || t[end + 1] == ',' ||
                           t[end + 1] == ']' || t[end + 1] == '}'))
            break;
          ++end;
        }
        key = yaml_plain_scalar(t.substr(pos, end - pos)).text;
        pos = end;
      }
      while (pos < t.size() && flow_space(t[pos])) ++pos;
      // A key without a colon keeps this null: `{a, b: 1}` has `a` as null.
      DocValue value = null_scalar();
      if (pos < t.size() && t[pos] == ':') {
        ++pos;
        auto got = yaml_flow(t, pos, depth + 1);
        if (!got) return std::nullopt;
        value = std::move(*got);
      }
      if (pos == before) return std::nullopt;
      v.members.emplace_back(std::move(key), std::move(value));
    }
  }
  size_t end = pos;
  while (end < t.size() && t[end] != ',' && t[end] != ']' && t[end] != '}') ++end;
  DocValue s = yaml_plain_scalar(t.substr(pos, end - pos));
  pos = end;
  return s;
}

// The bracket balance of a flow text, quoted runs skipped.
int flow_balance(std::string_view t) {
  int b = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    // A doubled single quote reads as the end of one run and the start of the next, which leaves
    // the balance right. Backslashes count only within double quotes.
    if (c == '"' || c == '\'') {
      for (++i; i < t.size() && t[i] != c; ++i)
        if (c == '"' && t[i] == '\\') ++i;
      continue;
    }
    if (c == '{' || c == '[') ++b;
    else if (c == '}' || c == ']') --b;
  }
  return b;
}

// Recursive descent over the significant lines. All methods share `cur` and leave it at the first
// line they did not consume; nesting is decided only by comparing indentations.
struct Reader {
  std::vector<YamlLine> lines;
  size_t cur = 0;

  bool more() const { return cur < lines.size(); }

  void skip_deeper(size_t than) {
    while (more() && lines[cur].indent > than) ++cur;
  }

  // Reads the node whose lines are indented deeper than `parent`, or gives null if there is none.
  // `parent` is signed so the root can pass -1 and accept lines at indentation 0.
  DocValue block(long parent, uint32_t depth) {
    if (!more() || static_cast<long>(lines[cur].indent) <= parent) return null_scalar();
    // The lines are still consumed, so the caller does not meet them again as its own entries.
    if (depth > kMaxDepth) {
      while (more() && static_cast<long>(lines[cur].indent) > parent) ++cur;
      return null_scalar();
    }
    std::string_view t = lines[cur].text;
    size_t ind = lines[cur].indent;
    if (is_dash_item(t)) return sequence(ind, depth);
    // Neither an item nor a key: every line deeper than the parent is joined with spaces and read
    // as one flow collection or scalar.
    if (t[0] == '{' || t[0] == '[' || !split_key_value(t)) {
      std::string joined(t);
      ++cur;
      while (more() && static_cast<long>(lines[cur].indent) > parent) {
        joined += ' ';
        joined += lines[cur].text;
        ++cur;
      }
      return yaml_inline(joined).value_or(null_scalar());
    }
    DocValue map;
    map.kind = DocValue::Kind::Map;
    while (more() && lines[cur].indent >= ind) {
      const YamlLine line = lines[cur++];
      if (line.indent > ind) continue;
      auto kv = split_key_value(line.text);
      // Merge keys, complex keys and lines that are no entry are dropped together with their
      // nested lines.
      if (!kv || line.text[0] == '{' || line.text[0] == '[' || kv->first.empty() ||
          kv->first[0] == '?' || kv->first == "<<") {
        skip_deeper(ind);
        continue;
      }
      // A value of none, such as an alias or a block scalar, drops the key too, so a missing
      // member can mean unreadable. Duplicate keys are all kept, in order.
      if (auto v = entry_value(kv->second, ind, depth, true))
        map.members.emplace_back(std::string(kv->first), std::move(*v));
    }
    return map;
  }

  DocValue sequence(size_t ind, uint32_t depth) {
    DocValue list;
    list.kind = DocValue::Kind::List;
    while (more() && lines[cur].indent >= ind) {
      if (lines[cur].indent > ind) {
        ++cur;
        continue;
      }
      std::string_view t = lines[cur].text;
      auto item = list_item_text(t);
      // A line at the list's indentation that is no item ends the list; this is how the next key
      // is reached after a list written at its key's own indentation.
      if (!item) break;
      std::string_view r = strip_node_properties(*item);
      if (r.empty() || r[0] == '#') {
        ++cur;
        list.items.push_back(block(static_cast<long>(ind), depth + 1));
      } else if (is_dash_item(r) || (r[0] != '{' && r[0] != '[' && split_key_value(r))) {
        // The item's rest is put back as a line of its own. `- name: x` at 2 becomes `name: x` at
        // 4, so a following `type: y` at 4 joins the same map. `cur` must not advance here, as
        // `block` reads this line next.
        lines[cur] = {r, ind + (t.size() - r.size())};
        list.items.push_back(block(static_cast<long>(ind), depth + 1));
      } else {
        ++cur;
        // An unreadable item takes no slot, so later items move up.
        if (auto v = entry_value(r, ind, depth, false)) list.items.push_back(std::move(*v));
      }
    }
    return list;
  }

  std::optional<DocValue> entry_value(std::string_view v, size_t key_ind, uint32_t depth, bool same_indent_seq) {
    std::string_view r = strip_node_properties(v);
    if (!r.empty() && r[0] != '#') {
      std::string buffer(r);
      if ((r[0] == '{' || r[0] == '[') && flow_balance(r) > 0) {
        for (size_t n = 0; n < kMaxFlowLines && flow_balance(buffer) >= 1 && more(); ++n) {
          const YamlLine& next = lines[cur];
          // Lets a closing bracket stand at the key's own indentation, as in `tags: [`, `  a,`,
          // `]`; otherwise the value would stay unclosed and be dropped.
          bool closes = next.indent == key_ind && !next.text.empty() &&
                        (next.text[0] == ']' || next.text[0] == '}');
          if (next.indent <= key_ind && !closes) break;
          buffer += ' ';
          buffer += next.text;
          ++cur;
        }
      }
      // Skips what is left below the value, such as the text of a block scalar, so its lines are
      // not read as keys.
      skip_deeper(key_ind);
      return yaml_inline(buffer);
    }
    // `tags:` followed by `- a` at the same indentation is a list owned by the key. For a list
    // item that dash would be the next sibling, hence the flag.
    if (same_indent_seq && more() && lines[cur].indent == key_ind && is_dash_item(lines[cur].text))
      return sequence(key_ind, depth + 1);
    return block(static_cast<long>(key_ind), depth + 1);
  }
};

}  // namespace

// None means the value cannot be represented and is left out by the map and list readers, whereas
// a null scalar is a real value. Text after a closing quote or bracket is not looked at.
std::optional<DocValue> yaml_inline(std::string_view text) {
  std::string_view r = strip_node_properties(text);
  if (r.empty()) return null_scalar();
  size_t pos = 0;
  switch (r[0]) {
    case '"': case '\'': return yaml_quoted(r, pos);
    case '#': return null_scalar();
    case '*': case '>': case '|': return std::nullopt;
    case '[': case '{': return yaml_flow(r, pos, 0);
    default: return yaml_plain_scalar(strip_inline_comment(r));
  }
}

// Only the type is derived; the trimmed text is kept as written, so `0x1F` stays `0x1F` with type
// integer.
DocValue yaml_plain_scalar(std::string_view text) {
  std::string_view t = vesk::text::trim(text);
  DocValue v;
  v.text = std::string(t);
  auto is = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words)
      if (t == w) return true;
    return false;
  };
  if (is({"", "~", "null", "Null", "NULL"})) {
    v.type = "null";
    return v;
  }
  if (is({"true", "True", "TRUE", "false", "False", "FALSE"})) {
    v.type = "boolean";
    return v;
  }
  if (is({".inf", ".nan", ".NaN", "+.inf", "-.inf"})) {
    v.type = "number";
    return v;
  }
  std::string_view u = t;
  // Only the copy used for the integer tests loses its sign.
  if (!u.empty() && (u[0] == '+' || u[0] == '-')) u.remove_prefix(1);
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  auto dec = [](char c) { return c >= '0' && c <= '9'; };
  if ((u.starts_with("0x") && all_digits(u.substr(2), hex)) ||
      (u.starts_with("0o") && all_digits(u.substr(2), oct)) || all_digits(u, dec)) {
    v.type = "integer";
    return v;
  }
  bool digit = false, chars = true;
  for (char c : t) {
    digit = digit || dec(c);
    chars = chars && (dec(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E');
  }
  // The filter rejects most words cheaply, and the walk then checks the shape. `1.2.3` passes the
  // filter, but the walk stops at the second point, index 3 of 5, so it is a string; `.5`, `5.`
  // and `1e3` are numbers, `1e` is not.
  if (digit && chars) {
    // optional sign, digits with an optional point (leading or trailing), optional exponent
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && dec(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
      ++i;
      while (i < t.size() && dec(t[i])) ++i, ++digits;
    }
    bool ok = digits > 0;
    if (ok && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      size_t exp = 0;
      while (i < t.size() && dec(t[i])) ++i, ++exp;
      ok = exp > 0;
    }
    if (ok && i == t.size()) {
      v.type = "number";
      return v;
    }
  }
  v.type = "string";
  return v;
}

// None is returned only for `skip`; content without significant lines gives a null scalar.
std::optional<DocValue> parse_yaml_document(std::string_view content, bool skip) {
  if (skip) return std::nullopt;
  Reader r;
  for (std::string_view raw : raw_lines(content)) {
    if (!is_significant(raw)) continue;
    size_t ind = indentation(raw);
    std::string_view t = vesk::text::trim(raw);
    // Markers and directives are dropped only at indentation 0, without starting a new tree, so
    // the lines of several documents form one sequence.
    if (ind == 0 && (t == "---" || t == "..." || t.starts_with("--- ") || t.starts_with("%"))) continue;
    r.lines.push_back({t, ind});
  }
  return r.block(-1, 0);
}

}  // namespace vesk::parsers::code::extractors::contracts
