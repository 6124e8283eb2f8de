// Clojure doc texts: the :doc of the name's metadata map, the docstring after the name and the
// :doc of an attribute map, in rising precedence, cleaned into one line of at most 500 bytes.
#include "state.hpp"
#include "vesk/parsers/code/doc_comment.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::clojure {
namespace {

// The inner text of the first :doc string of a map.
std::optional<std::string_view> map_doc(TSNode map, const ClojureParse& st) {
  std::vector<TSNode> v = value_children(map, st);
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    if (!st.is(v[i], Kind::Keyword) || st.text(v[i]) != ":doc" || !st.is(v[i + 1], Kind::String))
      continue;
    if (auto inner = string_content(v[i + 1], st)) return inner;
  }
  return std::nullopt;
}

// The :doc of the first metadata map on the name symbol.
std::optional<std::string_view> name_meta_doc(TSNode name, const ClojureParse& st) {
  std::vector<TSNode> metas;
  append_named_children(st.cursor, name, metas);
  for (TSNode m : metas) {
    if (!st.is(m, Kind::Meta)) continue;
    TSNode value = st.field(m, st.g->f.value);
    if (!st.is(value, Kind::Map)) continue;
    if (auto doc = map_doc(value, st)) return doc;
  }
  return std::nullopt;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of four characters read as a hexadecimal number (one leading '+' taken).
std::optional<uint32_t> hex4(std::string_view s) {
  if (s.size() < 4) return std::nullopt;
  std::string_view d = s.substr(0, 4);
  if (d.front() == '+') d.remove_prefix(1);
  if (d.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : d) {
    int h = hex_digit(c);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(h);
  }
  if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;  // no scalar value
  return v;
}

void append_utf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t char_len(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string unescape_doc(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] != '\\') {
      out += raw[i++];
      continue;
    }
    if (i + 1 == raw.size()) {  // a backslash ends the text
      out += '\\';
      break;
    }
    char e = raw[i + 1];
    if (e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
      out += ' ';
      i += 2;
    } else if (e == 'u') {
      if (auto cp = hex4(raw.substr(i + 2))) {
        append_utf8(*cp, out);
        i += 6;
      } else {
        out += "\\u";
        i += 2;
      }
    } else {
      size_t n = std::min(char_len(static_cast<unsigned char>(e)), raw.size() - i - 1);
      out += raw.substr(i + 1, n);
      i += 1 + n;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> clean_docstring(std::string_view raw) {
  std::string text = unescape_doc(raw);
  std::string out;
  for (std::string_view w : split_ws(text)) {
    if (!out.empty()) out += ' ';
    out += w;
    if (out.size() > kDocCap) break;  // the rest is cut anyway
  }
  if (out.size() > kDocCap) out.resize(utf8_prefix(out, kDocCap).size());
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> docstring(TSNode form, Family family, const ClojureParse& st) {
  std::vector<TSNode> e = value_children(form, st);
  size_t n = e.size();
  if (n < 2 || !st.is(e[1], Kind::Symbol)) return std::nullopt;
  std::optional<std::string_view> raw = name_meta_doc(e[1], st);
  size_t w = 2;
  bool string_allowed = family == Family::Ns || family == Family::Defprotocol || n >= 4;
  if (n > 2 && st.is(e[2], Kind::String) && string_allowed) {
    raw = string_content(e[2], st);
    w = 3;
  }
  bool maps = family == Family::Defn || family == Family::Ns;
  if (maps && w < n && st.is(e[w], Kind::Map) && (family == Family::Ns || w + 1 < n)) {
    if (auto doc = map_doc(e[w], st)) raw = doc;
  }
  if (!raw) return std::nullopt;
  return clean_docstring(*raw);
}

}  // namespace vesk::parsers::code::clojure
