// Protocol Buffers messages and enums: a byte tokenizer and a brace-aware statement reader
// that reads what it recognises (package, message, enum, oneof, fields, reserved) and skips
// every other block. It never fails.
#include <unordered_map>
#include <optional>
#include <span>
#include <set>

#include <fmt/format.h>

#include "schemas/schema_model.hpp"
#include "vesk/graph/json.hpp"

namespace vesk::parsers::code::extractors::schemas {
namespace {

// Applies to each declaration, and separately to its fields and its reserved entries. Reaching it
// sets `truncated` instead of stopping the read.
constexpr size_t kMaxProtoFields = 500;

// `text` is a view into the source text, so tokens must not outlive it. `punct` is set for braces,
// semicolons and other single characters and is 0 otherwise. Lines count from 0.
struct ProtoToken {
  enum class Kind : uint8_t { Ident, Open, Close, Semi, Str, Num, Punct };
  Kind kind = Kind::Punct;
  std::string_view text;
  char punct = 0;
  uint32_t line = 0;
};
using TK = ProtoToken::Kind;

// `number` is empty when the written number cannot be read as a 64-bit value; the field itself is
// kept. For maps, `type` holds the full form, such as "map<string,Foo>".
struct ProtoField {
  std::optional<uint64_t> number;
  std::string name, type;
  std::optional<std::string> label, oneof;
};

// `name` is the dotted path within the file, without the package, and `parent` is the same kind of
// path for the enclosing declaration. That shared form is what lets extract_proto look up parents
// by name.
struct ProtoDecl {
  std::string name, short_name;
  std::vector<ProtoField> fields;
  std::vector<std::string> reserved;
  std::optional<std::string> parent;
  uint32_t start_line = 0, end_line = 0;
  bool is_enum = false, truncated = false;
};

// Declarations are stored in the order in which they open, so an enclosing one comes before those
// inside it.
struct ProtoFile {
  std::optional<std::string> package;
  std::vector<ProtoDecl> decls;
};

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Turns every byte into part of a token, a comment or white space, and has no error path:
// unfinished strings and comments simply end. Only the token's starting line is kept.
std::vector<ProtoToken> tokenize(std::string_view s) {
  std::vector<ProtoToken> out;
  out.reserve(s.size() / 4);  // about one token per four bytes of schema text
  uint32_t line = 0;
  size_t i = 0;
  // The counter stops at its maximum rather than wrapping back to 0.
  auto bump = [&] {
    if (line != UINT32_MAX) ++line;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      bump();
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
      ++i;
    } else if (c == '"' || c == '\'') {
      // The token text leaves out the quotes and keeps escapes as written. A backslash takes the
      // next byte with it, so \" does not close the string. A newline does end it, and is left for
      // the main loop so that the line is still counted.
      size_t start = ++i;
      while (i < s.size() && s[i] != c && s[i] != '\n') i += (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n') ? 2 : 1;
      size_t end = std::min(i, s.size());
      out.push_back({TK::Str, s.substr(start, end - start), 0, line});
      if (i < s.size() && s[i] == c) ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      i += 2;
      while (i < s.size() && !(s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/')) {
        if (s[i] == '\n') bump();
        ++i;
      }
      // An unclosed comment runs to the end of the text, and the clamp keeps the index within it.
      i = std::min(i + 2, s.size());
    } else if (c == ';' || c == '{' || c == '}') {
      out.push_back({c == ';' ? TK::Semi : c == '{' ? TK::Open : TK::Close, s.substr(i, 1), c, line});
      ++i;
    } else if (ident_start(c)) {
      // Dots are part of the token, so "foo.bar.Baz" arrives whole. A leading dot does not start
      // an identifier and becomes a Punct token, which read_field skips.
      size_t start = i;
      while (i < s.size() && (ident_start(s[i]) || digit(s[i]) || s[i] == '.')) ++i;
      out.push_back({TK::Ident, s.substr(start, i - start), 0, line});
    } else if (digit(c)) {
      // Letters are taken along so that "0x1F" is one token; parse_proto_int decides later whether
      // the digits are valid. A dot ends the token, so "1.5" becomes three tokens.
      size_t start = i;
      while (i < s.size() && (ident_start(s[i]) || digit(s[i]))) ++i;
      out.push_back({TK::Num, s.substr(start, i - start), 0, line});
    } else {
      out.push_back({TK::Punct, s.substr(i, 1), c, line});
      ++i;
    }
  }
  return out;
}

bool is_ident(const ProtoToken& t, std::string_view w) { return t.kind == TK::Ident && t.text == w; }
bool is_punct(const ProtoToken& t, char p) { return t.kind == TK::Punct && t.punct == p; }
// Names being declared must be single words, while type names may be dotted; this tells the two
// apart.
bool dotless_ident(const ProtoToken& t) {
  return t.kind == TK::Ident && t.text.find('.') == std::string_view::npos;
}

}  // namespace

// Reads decimal, hexadecimal and octal literals: "0x10" is 16 and "010" is 8. A lone "0" stays
// decimal, because the octal branch needs two characters. "0x" without digits gives nullopt.
std::optional<uint64_t> parse_proto_int(std::string_view t) {
  unsigned base = 10;
  if (t.starts_with("0x") || t.starts_with("0X")) base = 16, t.remove_prefix(2);
  else if (t.size() >= 2 && t[0] == '0') base = 8, t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    unsigned d = digit(c) ? unsigned(c - '0')
                 : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10)
                 : (c >= 'A' && c <= 'F') ? unsigned(c - 'A' + 10)
                                          : 99;
    // Covers bytes that are no digit at all (99) as well as digits too large for the base, such as
    // the 9 in "09".
    if (d >= base) return std::nullopt;
    // Tests before multiplying, since unsigned overflow would wrap silently. In base 10 with v =
    // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes, while 6 is
    // refused.
    if (v > (UINT64_MAX - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

// Brings different spellings to one decimal form, so "0x10" is written as "16". Text that cannot
// be read as a number is kept unchanged.
std::string proto_number_text(std::string_view t) {
  auto v = parse_proto_int(t);
  return v ? std::to_string(*v) : std::string(t);
}

namespace {

// Takes one piece of a reserved statement with the commas already removed. It knows a number
// range, a range up to "max", a name with or without quotes, and a single number; other shapes
// give nullopt and are left out.
std::optional<std::string> reserved_range_text(std::span<const ProtoToken> e) {
  if (e.size() == 3 && e[0].kind == TK::Num && is_ident(e[1], "to") && e[2].kind == TK::Num)
    return fmt::format("{} to {}", proto_number_text(e[0].text), proto_number_text(e[2].text));
  if (e.size() == 3 && e[0].kind == TK::Num && is_ident(e[1], "to") && is_ident(e[2], "max"))
    return fmt::format("{} to max", proto_number_text(e[0].text));
  if (e.size() == 1 && (e[0].kind == TK::Ident || e[0].kind == TK::Str)) return std::string(e[0].text);
  if (e.size() == 1 && e[0].kind == TK::Num) return proto_number_text(e[0].text);
  return std::nullopt;
}

// `st` must hold at least one token, because st[0] is read at once. It matches an optional label,
// a type, a name, "=" and a number; nullopt means the statement is not a field.
std::optional<ProtoField> read_field(std::span<const ProtoToken> st) {
  static constexpr std::string_view kNotFields[] = {"enum",    "oneof",  "group",    "option",
                                                    "extend",  "message", "reserved", "extensions"};
  ProtoField f;
  size_t i = 0;
  if (is_ident(st[0], "repeated") || is_ident(st[0], "optional") || is_ident(st[0], "required"))
    f.label = std::string(st[0].text), i = 1;
  // A fully qualified type loses its leading dot, so ".foo.Bar" and "foo.Bar" are recorded alike.
  if (i < st.size() && is_punct(st[i], '.')) ++i;
  if (i >= st.size() || st[i].kind != TK::Ident) return std::nullopt;
  // Without this check "option x = 1" would pass as a field of type "option", as it has the same
  // token shape.
  for (auto w : kNotFields)
    if (st[i].text == w) return std::nullopt;
  f.type = std::string(st[i].text);
  ++i;
  if (f.type == "map" && i < st.size() && is_punct(st[i], '<')) {
    ++i;
    auto type_at = [&](std::string& out) {
      if (i < st.size() && is_punct(st[i], '.')) ++i;
      if (i >= st.size() || st[i].kind != TK::Ident) return false;
      out = std::string(st[i++].text);
      return true;
    };
    std::string key, value;
    // The order of the conditions matters: each bounds check comes before the st[i++] that reads
    // and consumes the separator.
    if (!type_at(key) || i >= st.size() || !is_punct(st[i++], ',') || !type_at(value) ||
        i >= st.size() || !is_punct(st[i++], '>'))
      return std::nullopt;
    f.type = fmt::format("map<{},{}>", key, value);
  }
  // Three more tokens are needed: name, "=" and number. Whatever follows them, such as options in
  // brackets, is not looked at.
  if (i + 2 >= st.size()) return std::nullopt;
  if (!dotless_ident(st[i]) || !is_punct(st[i + 1], '=') || st[i + 2].kind != TK::Num)
    return std::nullopt;
  f.name = std::string(st[i].text);
  f.number = parse_proto_int(st[i + 2].text);
  return f;
}

// One pass over the tokens. `stack` has an entry for each open brace, and `pending` gathers the
// tokens of the current statement inside a message or oneof until a semicolon, a block or a
// closing brace settles it.
ProtoFile read_proto_file(std::string_view text) {
  // The declaration is kept as an index, not a pointer, because `file.decls` grows and may move
  // its elements. A oneof carries the index of the message that owns it; for Other the index has
  // no meaning.
  struct Scope {
    enum class Kind : uint8_t { Decl, Oneof, Other };
    Kind kind;
    size_t decl = 0;
    std::string oneof;
  };
  ProtoFile file;
  auto toks = tokenize(text);
  std::vector<Scope> stack;
  std::vector<ProtoToken> pending;
  // False for enum bodies, so enum values are not gathered as fields, and false inside skipped
  // blocks.
  auto message_top = [&] {
    return !stack.empty() && ((stack.back().kind == Scope::Kind::Decl &&
                               !file.decls[stack.back().decl].is_enum) ||
                              stack.back().kind == Scope::Kind::Oneof);
  };
  // A closing brace with nothing open is ignored. Closing an Other scope leaves `pending` alone,
  // since the brace may have ended an option value in the middle of a field statement.
  auto close = [&](uint32_t line) {
    if (stack.empty()) return;
    Scope top = std::move(stack.back());
    stack.pop_back();
    if (top.kind == Scope::Kind::Decl) file.decls[top.decl].end_line = line, pending.clear();
    else if (top.kind == Scope::Kind::Oneof) pending.clear();
  };
  // Must be called only while message_top() holds, as it reads the top of the stack without a
  // check and takes its index for a real declaration.
  auto end_statement = [&] {
    if (pending.empty()) return;
    Scope& top = stack.back();
    ProtoDecl& d = file.decls[top.decl];
    if (is_ident(pending[0], "reserved")) {
      // A reserved statement inside a oneof is dropped rather than credited to the message.
      if (top.kind == Scope::Kind::Oneof) return;
      // Drops the keyword and splits the rest at commas: "reserved 2, 9 to 11" gives the entries
      // "2" and "9 to 11".
      std::span<const ProtoToken> rest(pending.begin() + 1, pending.end());
      while (true) {
        size_t comma = 0;
        while (comma < rest.size() && !is_punct(rest[comma], ',')) ++comma;
        // Checked before each further piece, so exactly 500 entries do not set `truncated`, but
        // another piece after them does.
        if (d.reserved.size() >= kMaxProtoFields) {
          d.truncated = true;
          return;
        }
        if (auto t = reserved_range_text(rest.subspan(0, comma))) d.reserved.push_back(*t);
        if (comma >= rest.size()) break;
        rest = rest.subspan(comma + 1);
      }
      return;
    }
    auto f = read_field(pending);
    if (!f) return;
    // Fields of a oneof are stored on the owning message, and this name is the only record of
    // their group.
    if (top.kind == Scope::Kind::Oneof) f->oneof = top.oneof;
    if (d.fields.size() >= kMaxProtoFields) {
      d.truncated = true;
      return;
    }
    d.fields.push_back(std::move(*f));
  };
  for (size_t i = 0; i < toks.size(); ++i) {
    const ProtoToken& t = toks[i];
    // The first package statement outside all braces wins. Later ones fall through and are ignored
    // like other top-level text.
    if (is_ident(t, "package") && stack.empty() && !file.package && i + 2 < toks.size() &&
        toks[i + 1].kind == TK::Ident && toks[i + 2].kind == TK::Semi) {
      file.package = std::string(toks[i + 1].text);
      i += 2;
      continue;
    }
    // Tested ahead of the scope checks, so declarations are found at any depth, even in skipped
    // blocks. Asking for a name and an opening brace keeps a field or type that is merely called
    // "message" from matching.
    if ((is_ident(t, "message") || is_ident(t, "enum")) && i + 2 < toks.size() &&
        dotless_ident(toks[i + 1]) && toks[i + 2].kind == TK::Open) {
      ProtoDecl d;
      d.short_name = std::string(toks[i + 1].text);
      d.name = d.short_name;
      // Only a declaration directly inside another one takes a parent and a dotted name, as in
      // "Outer.Inner". Directly inside a oneof or a skipped block it keeps its short name and has
      // no parent.
      if (!stack.empty() && stack.back().kind == Scope::Kind::Decl) {
        d.parent = file.decls[stack.back().decl].name;
        d.name = fmt::format("{}.{}", *d.parent, d.short_name);
      }
      d.start_line = d.end_line = t.line;
      d.is_enum = t.text == "enum";
      file.decls.push_back(std::move(d));
      stack.push_back({Scope::Kind::Decl, file.decls.size() - 1, {}});
      pending.clear();
      i += 2;
      continue;
    }
    // Outside messages only the braces count: they keep the nesting right while everything else is
    // passed over.
    if (!message_top()) {
      if (t.kind == TK::Open) stack.push_back({Scope::Kind::Other, 0, {}});
      else if (t.kind == TK::Close) close(t.line);
      continue;
    }
    if (t.kind == TK::Open) {
      Scope& top = stack.back();
      // A brace after one of these characters opens a value within the statement. In "string a = 1
      // [(opt) = { x: 1 }];" the tokens before the brace are kept, the inner ones are skipped, and
      // the field is still read at the semicolon.
      bool continues = !pending.empty() && (is_punct(pending.back(), ',') || is_punct(pending.back(), ':') ||
                                            is_punct(pending.back(), '=') || is_punct(pending.back(), '['));
      if (top.kind == Scope::Kind::Decl && pending.size() == 2 && is_ident(pending[0], "oneof") &&
          dotless_ident(pending[1])) {
        std::string name(pending[1].text);
        // Copied out first, because the push may reallocate the stack and leave `top` dangling.
        size_t decl = top.decl;
        stack.push_back({Scope::Kind::Oneof, decl, std::move(name)});
      } else {
        stack.push_back({Scope::Kind::Other, 0, {}});
      }
      // Otherwise the brace began a block of its own, and its heading must not run into the next
      // statement.
      if (!continues) pending.clear();
    } else if (t.kind == TK::Close) {
      close(t.line);
    } else if (t.kind == TK::Semi) {
      end_statement();
      pending.clear();
    } else {
      pending.push_back(t);
    }
  }
  // For text that ends with braces still open, the unfinished declarations extend to the line of
  // the last token.
  uint32_t last = toks.empty() ? 0 : toks.back().line;
  for (const auto& s : stack)
    if (s.kind == Scope::Kind::Decl) file.decls[s.decl].end_line = last;
  return file;
}

// Number, label and oneof are written only when present, so a reader must treat a missing key as
// unknown or unset.
std::string proto_field_json(const ProtoField& f) {
  std::string t = "{\"name\":" + vesk::json::quote(f.name) + ",\"type\":" + vesk::json::quote(f.type);
  if (f.number) t += fmt::format(",\"number\":{}", *f.number);
  if (f.label) t += ",\"label\":" + vesk::json::quote(*f.label);
  if (f.oneof) t += ",\"oneof\":" + vesk::json::quote(*f.oneof);
  t += '}';
  return t;
}

}  // namespace

SchemaExtraction extract_proto(std::string_view text, std::string_view path,
                               graph::NodeId file_node, graph::RepoId repo) {
  SchemaExtraction out;
  ProtoFile file = read_proto_file(text);
  std::unordered_map<std::string, graph::NodeId> emitted;  // file-qualified name -> node
  for (const auto& d : file.decls) {
    // The first declaration of a name wins. Anything nested in a later duplicate is still emitted
    // if its own name is new, and it hangs from the first one's node because the lookup goes by
    // name.
    if (emitted.contains(d.name)) continue;
    std::string qualified = file.package ? fmt::format("{}.{}", *file.package, d.name) : d.name;
    std::string package = file.package
                              ? fmt::format(",\"package\":\"{}\"", escape_json_text(*file.package))
                              : "";
    std::vector<graph::Cell> cells{
        position_cell(path, d.start_line, d.end_line),
        graph::json_cell(graph::CellType::ORIGIN,
                         fmt::format("{{\"provenance\":\"contract\",\"source\":\"proto\","
                                     "\"decl\":\"{}\"{}}}",
                                     d.is_enum ? "enum" : "message", package))};
    // Enums get position and origin cells but no fields cell, and they do not add to the field
    // counts.
    if (!d.is_enum) {
      std::vector<std::string> rows;
      for (const auto& f : d.fields) rows.push_back(proto_field_json(f));
      cells.push_back(schema_fields_cell("proto", rows, d.reserved, d.truncated));
      out.with_fields += 1;
      out.fields += rows.size();
    }
    // The parent was emitted earlier, as declarations come in opening order. A top-level
    // declaration is registered under the file without a DEFINES edge; a nested one gets the edge
    // from its parent.
    auto parent = d.parent ? emitted.find(*d.parent) : emitted.end();
    bool nested = parent != emitted.end();
    // In an assignment the right side is evaluated first, so parent->second is read before
    // operator[] can insert and rehash the map, which would invalidate the iterator.
    emitted[d.name] = emit_message(out, "message:proto:" + qualified, d.short_name,
                                   std::move(cells), nested ? parent->second : file_node, nested,
                                   repo);
    (d.is_enum ? out.enums : out.messages) += 1;
  }
  return out;
}

}  // namespace vesk::parsers::code::extractors::schemas
