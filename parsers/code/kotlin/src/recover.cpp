// Reading an ERROR node of a Kotlin file again: loose type heads, and the rest of the node
// parsed a declaration at a time from the first declaration line the grammar did not build.
#include <algorithm>
#include <limits>

#include "state.hpp"
#include "vesk/parsers/code/unread.hpp"

namespace vesk::parsers::code::kotlin {
namespace {

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The word at `i` (letters, digits, underscores) and the index after it.
std::string_view word_at(std::string_view s, size_t i) {
  size_t e = i;
  while (e < s.size() && word_char(s[e])) ++e;
  return s.substr(i, e - i);
}

bool is_modifier(std::string_view w) {
  static constexpr std::string_view kModifiers[] = {
      "public",  "private", "protected", "internal", "override", "open",     "abstract",
      "final",   "sealed",  "data",      "inner",    "enum",     "annotation", "companion",
      "inline",  "suspend", "operator",  "infix",    "tailrec",  "external", "expect",
      "actual",  "value",   "fun"};  // `fun interface`
  return std::find(std::begin(kModifiers), std::end(kModifiers), w) != std::end(kModifiers);
}

// Whether the line starting at `at` opens a declaration the walk makes a node of: annotations
// (on this line or the lines before the head), modifiers, then fun, class, interface or object.
bool declaration_line(std::string_view src, size_t at) {
  size_t i = at;
  while (i < src.size() && blank(src[i])) ++i;
  // Annotations: `@Name`, `@a.b.Name(...)`, `@field:Name`, each possibly on its own line.
  for (int guard = 0; guard < 64 && i < src.size() && src[i] == '@'; ++guard) {
    ++i;
    while (i < src.size() && (word_char(src[i]) || src[i] == '.' || src[i] == ':')) ++i;
    if (i < src.size() && src[i] == '(') {
      int depth = 0;
      for (; i < src.size() && src[i] != '\n'; ++i) {
        if (src[i] == '(') ++depth;
        if (src[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
      if (depth > 0) return false;  // arguments over several lines: not followed here
    }
    while (i < src.size() && (blank(src[i]) || src[i] == '\n')) ++i;
  }
  for (int guard = 0; guard < 16 && i < src.size(); ++guard) {
    std::string_view w = word_at(src, i);
    if (w.empty()) return false;
    size_t after = i + w.size();
    if (after < src.size() && !blank(src[after]) && src[after] != '\n' && w != "fun" &&
        w != "class" && w != "interface" && w != "object")
      return false;
    if (w == "class" || w == "interface" || w == "object") return true;
    if (w == "fun") {
      // `fun interface X` is a type, `fun name(` or `fun <T>`/`fun T.name(` a function.
      return after < src.size() && (blank(src[after]) || src[after] == '<');
    }
    if (!is_modifier(w)) return false;
    i = after;
    while (i < src.size() && blank(src[i])) ++i;
  }
  return false;
}

// A companion object or an anonymous object: no node of its own (its members are the class's
// or the expression's).
bool companion_line(std::string_view src, size_t at) {
  size_t eol = src.find('\n', at);
  std::string_view line = src.substr(at, (eol == std::string_view::npos ? src.size() : eol) - at);
  if (line.find("companion object") != std::string_view::npos) return true;
  size_t o = line.find("object");
  if (o == std::string_view::npos) return false;
  size_t i = o + 6;
  while (i < line.size() && blank(line[i])) ++i;
  return i >= line.size() || line[i] == ':' || line[i] == '{';
}

// Appends the children of `n` (anonymous tokens too) that start before `until`, each ERROR
// among them read through, depth first by an explicit stack.
void flatten(TSNode n, uint32_t until, std::vector<TSNode>& out) {
  std::vector<TSNode> pending{n};
  std::vector<TSNode> kids;
  bool root = true;
  while (!pending.empty()) {
    TSNode c = pending.back();
    pending.pop_back();
    if (!root && !ts_node_is_error(c)) {
      out.push_back(c);
      continue;
    }
    root = false;
    kids.clear();
    const uint32_t count = ts_node_child_count(c);
    for (uint32_t k = 0; k < count; ++k) {
      TSNode ch = ts_node_child(c, k);
      if (ts_node_start_byte(ch) < until) kids.push_back(ch);
    }
    pending.insert(pending.end(), kids.rbegin(), kids.rend());
  }
}

bool member_keyword(std::string_view w) { return w == "fun" || w == "val" || w == "var"; }

std::optional<graph::NodeKind> head_kind(std::string_view token) {
  if (token == "class" || token == "object") return graph::NodeKind::CLASS;
  if (token == "interface") return graph::NodeKind::INTERFACE;
  return std::nullopt;
}

bool declaration_kind(TSNode n) {
  const std::string_view k = kind_of(n);
  return k == "class_declaration" || k == "object_declaration" || k == "function_declaration" ||
         k == "property_declaration";
}

// Parts of a type head between its name and its body's brace.
bool head_part(TSNode n) {
  if (!ts_node_is_named(n)) {
    std::string_view t = ts_node_type(n);
    return t == ":" || t == "," || t == "(" || t == ")" || t == "<" || t == ">" || t == "where" ||
           t == "constructor";
  }
  std::string_view k = kind_of(n);
  return k == "type_parameters" || k == "primary_constructor" || k == "class_parameters" ||
         k == "delegation_specifiers" || k == "delegation_specifier" || k == "type_constraints" ||
         k == "user_type" || k == "modifiers" || k == "line_comment" || k == "block_comment";
}

// Whether the line at `at` opens what the walk reads without a re-read: a declaration the
// grammar built whole, annotations (read as an expression) before one, or a loose type head
// whose brace the grammar kept (`class K : B() {`, its constructor maybe over several lines),
// whose members then follow it. `first` is the first of `flat` that ends past `at`.
bool built_on_line(const std::vector<TSNode>& flat, size_t first, std::string_view src, uint32_t at) {
  const size_t eol = src.find('\n', at);
  const auto line_end = eol == std::string_view::npos ? static_cast<uint32_t>(src.size()) : static_cast<uint32_t>(eol);
  bool keyword = false, named = false;
  for (size_t k = first; k < flat.size(); ++k) {
    TSNode c = flat[k];
    const bool on_line = ts_node_start_byte(c) < line_end;
    if (!ts_node_is_named(c)) {
      const std::string_view t = ts_node_type(c);
      if (head_kind(t) && on_line && !keyword) {
        keyword = true;
        continue;
      }
      if (t == "{") return keyword && named;
      if (keyword && head_part(c)) continue;
      return false;
    }
    if (!keyword && on_line) {
      if (is(c, "line_comment") || is(c, "block_comment") || is(c, "modifiers")) continue;
      if (declaration_kind(c) || is(c, "annotated_expression")) return true;
      return false;
    }
    if (!keyword) return false;
    if (!named && is(c, "identifier")) {
      named = true;
      continue;
    }
    if (!head_part(c)) return false;
  }
  return false;
}

uint32_t rows_between(std::string_view src, size_t from, size_t to) {
  return static_cast<uint32_t>(std::count(src.begin() + static_cast<std::ptrdiff_t>(from),
                                          src.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
}


size_t after_annotations(std::string_view src, size_t i, size_t end);

// A stretch of the ERROR parsed again alone, and the loose type (or none) that holds it.
struct Segment {
  uint32_t begin = 0, end = 0;
  size_t owner = kNoOwner;
};

enum class Lex : uint8_t { CODE, LINE_COMMENT, BLOCK_COMMENT, QUOTE, RAW, CHAR };

// Cuts [from, to) at its declaration lines that lie at the level it starts at (outside
// brackets, strings and comments). A `}` that closes the level ends the type around it: what
// follows belongs to that type's owner.
void cut_segments(std::string_view src, uint32_t from, uint32_t to, size_t owner,
                  std::vector<LooseType>& types, uint32_t from_row, std::vector<Segment>& out) {
  Lex lex = Lex::CODE;
  uint32_t block_depth = 0;
  std::vector<char> open;            // brackets opened since the level's start
  std::vector<size_t> templates;     // per open `${`, the bracket depth it returns at
  std::vector<Lex> template_lex;     // and the string kind it returns to
  Segment cur{from, to, owner};
  bool in_segment = true;
  auto close_segment = [&](uint32_t at) {
    if (in_segment && at > cur.begin) {
      cur.end = at;
      out.push_back(cur);
    }
    in_segment = false;
  };
  for (uint32_t i = from; i < to; ++i) {
    const char ch = src[i];
    const char next = i + 1 < to ? src[i + 1] : '\0';
    if (ch == '\n') {
      if (lex == Lex::LINE_COMMENT) lex = Lex::CODE;
      // A segment of annotations alone so far is the head of the declaration on this line.
      if (lex == Lex::CODE && open.empty() && templates.empty() && i + 1 < to &&
          declaration_line(src.substr(0, to), i + 1) &&
          !(in_segment && after_annotations(src, cur.begin, i + 1) > i)) {
        close_segment(i + 1);
        cur = Segment{i + 1, to, owner};
        in_segment = true;
      }
      continue;
    }
    switch (lex) {
      case Lex::CODE:
        if (ch == '/' && next == '/') {
          lex = Lex::LINE_COMMENT;
          ++i;
        } else if (ch == '/' && next == '*') {
          lex = Lex::BLOCK_COMMENT;
          block_depth = 1;
          ++i;
        } else if (ch == '"' && next == '"' && i + 2 < to && src[i + 2] == '"') {
          lex = Lex::RAW;
          i += 2;
        } else if (ch == '"') {
          lex = Lex::QUOTE;
        } else if (ch == '\'') {
          lex = Lex::CHAR;
        } else if (ch == '(' || ch == '[' || ch == '{') {
          open.push_back(ch);
        } else if (ch == '}' && !templates.empty() && templates.back() == open.size()) {
          templates.pop_back();
          lex = template_lex.back();
          template_lex.pop_back();
        } else if (ch == ')' || ch == ']' || ch == '}') {
          if (!open.empty()) {
            open.pop_back();
          } else if (ch == '}') {
            // Closes the type that holds the level: its members end here.
            close_segment(i);
            if (owner != kNoOwner) {
              types[owner].end_byte = i + 1;
              types[owner].end_row = from_row + rows_between(src, from, i);
              owner = types[owner].parent;
            }
          }
        }
        break;
      case Lex::LINE_COMMENT:
        break;
      case Lex::BLOCK_COMMENT:
        if (ch == '/' && next == '*') {
          ++block_depth;
          ++i;
        } else if (ch == '*' && next == '/') {
          ++i;
          if (--block_depth == 0) lex = Lex::CODE;
        }
        break;
      case Lex::QUOTE:
      case Lex::RAW:
      case Lex::CHAR:
        if (ch == '\\' && lex != Lex::RAW) {
          ++i;
        } else if (lex == Lex::QUOTE && ch == '"') {
          lex = Lex::CODE;
        } else if (lex == Lex::CHAR && ch == '\'') {
          lex = Lex::CODE;
        } else if (lex == Lex::RAW && ch == '"' && next == '"' && i + 2 < to && src[i + 2] == '"') {
          i += 2;
          while (i + 1 < to && src[i + 1] == '"') ++i;  // `""""` ends with a quote inside
          lex = Lex::CODE;
        } else if (lex != Lex::CHAR && ch == '$' && next == '{') {
          templates.push_back(open.size());
          template_lex.push_back(lex);
          lex = Lex::CODE;
          ++i;
        }
        break;
    }
  }
  close_segment(to);
}

// Parses [cut, to) again a segment at a time (see cut_segments); what each gives joins `out`,
// held by the segment's owner.
void parse_segments(std::string_view src, uint32_t cut, uint32_t to, uint32_t cut_row, size_t owner,
                    Reparse& rp, ErrorItems& out);

}  // namespace

ErrorItems recover_error(TSNode err, const KotlinFile& f, Reparse& rp) {
  ErrorItems out;
  std::string_view src = f.source;
  const uint32_t from = ts_node_start_byte(err);
  const uint32_t to = std::min<uint32_t>(ts_node_end_byte(err), static_cast<uint32_t>(src.size()));
  std::vector<TSNode> flat;
  flatten(err, to, flat);

  // The resume point: the first line after the node's first that opens a declaration and lies
  // in no node the grammar built (nor in a token of one, such as a string).
  std::optional<uint32_t> resume;
  const bool file_root = ts_node_is_null(ts_node_parent(err));
  {
    size_t inside = 0;
    for (size_t nl = src.find('\n', from); nl != std::string_view::npos && nl + 1 < to;
         nl = src.find('\n', nl + 1)) {
      const auto at = static_cast<uint32_t>(nl + 1);
      while (inside < flat.size() && ts_node_end_byte(flat[inside]) <= at) ++inside;
      if (inside < flat.size() && ts_node_start_byte(flat[inside]) < at) continue;
      // A tree's own root (the file's, or a range read again alone) holds what the grammar
      // built before it lost its way: kept as built, the re-read starts past it.
      if (file_root && built_on_line(flat, inside, src, at)) continue;
      if (declaration_line(src.substr(0, to), at)) {
        resume = at;
        break;
      }
    }
  }
  const uint32_t cut = resume ? *resume : to;

  // Before the resume point: the built nodes, each held by the loose type whose brace is open.
  struct Open {
    size_t owner = kNoOwner;
    bool type = false;
  };
  std::vector<Open> braces;
  auto owner_now = [&] { return braces.empty() ? kNoOwner : braces.back().owner; };
  TSNode keyword{}, name{};
  graph::NodeKind kind = graph::NodeKind::CLASS;
  auto reset_head = [&] { keyword = TSNode{}, name = TSNode{}; };
  // A member the grammar left as loose tokens right inside a loose type's brace, or right in
  // the body that holds this node (a body on the head's line: `data class P(val x: Int) {
  // fun len() = x }`, whose body the grammar reads as an enum's): read again from there.
  std::optional<uint32_t> member_cut;
  // A keyword that opens the node itself is cut at only right in a type's body: elsewhere
  // the node may be that range read again already.
  const std::string_view holder = kind_of(ts_node_parent(err));
  const bool in_body = holder == "class_body" || holder == "enum_class_body";
  auto member_level = [&](TSNode c) {
    if (!braces.empty()) return braces.back().type;
    return in_body || ts_node_start_byte(c) > from;
  };
  for (TSNode c : flat) {
    if (ts_node_start_byte(c) >= cut) break;
    if (!ts_node_is_named(c)) {
      std::string_view t = ts_node_type(c);
      if (member_keyword(t) && member_level(c)) {
        member_cut = ts_node_start_byte(c);
        break;
      }
      if (t == "{") {
        if (!ts_node_is_null(name)) {
          out.types.push_back(LooseType{keyword, name, ts_node_end_byte(c), ts_node_end_point(c).row,
                                        kind, owner_now()});
          braces.push_back(Open{out.types.size() - 1, true});
        } else {
          // A nameless object (companion, anonymous) or any other brace: its members stay
          // with the type around it.
          braces.push_back(Open{owner_now(), false});
        }
        reset_head();
      } else if (t == "}") {
        if (!braces.empty()) {
          if (braces.back().type) {
            LooseType& lt = out.types[braces.back().owner];
            lt.end_byte = ts_node_end_byte(c);
            lt.end_row = ts_node_end_point(c).row;
          }
          braces.pop_back();
        }
        reset_head();
      } else if (auto k = head_kind(t)) {
        keyword = c, name = TSNode{}, kind = *k;
      } else if (!(!ts_node_is_null(keyword) && head_part(c))) {
        reset_head();
      }
      continue;
    }
    if (!ts_node_is_null(keyword) && ts_node_is_null(name) && is(c, "identifier")) {
      name = c;
      continue;
    }
    // The keyword of a second member on one line reads as a name.
    if (is(c, "identifier") && member_keyword(text(f, c)) && member_level(c)) {
      member_cut = ts_node_start_byte(c);
      break;
    }
    if (!ts_node_is_null(keyword) && head_part(c)) continue;
    reset_head();
    out.nodes.push_back(c);
    out.owners.push_back(owner_now());
    // What a loose type holds so far ends its span, until its brace closes.
    for (size_t o = owner_now(); o != kNoOwner; o = out.types[o].parent) {
      out.types[o].end_byte = std::max(out.types[o].end_byte, ts_node_end_byte(c));
      out.types[o].end_row = std::max(out.types[o].end_row, ts_node_end_point(c).row);
    }
  }
  if (member_cut) {
    if (rp.bytes_left < to - *member_cut || rp.failed) return out;
    rp.bytes_left -= to - *member_cut;
    const uint32_t row = ts_node_start_point(err).row + rows_between(src, from, *member_cut);
    parse_segments(src, *member_cut, to, row, owner_now(), rp, out);
    return out;
  }
  if (!resume) return out;

  // From the resume point: the rest, a declaration at a time. Past the bytes the file may
  // still re-read, what the grammar built there is kept as it is.
  if (rp.bytes_left < to - cut || rp.failed) {
    for (TSNode c : flat) {
      if (ts_node_start_byte(c) < cut || !ts_node_is_named(c)) continue;
      out.nodes.push_back(c);
      out.owners.push_back(owner_now());
    }
    return out;
  }
  rp.bytes_left -= to - cut;
  const uint32_t cut_row = ts_node_start_point(err).row + rows_between(src, from, cut);
  parse_segments(src, cut, to, cut_row, owner_now(), rp, out);
  return out;
}

ErrorItems recover_swallowed(TSNode decl, const KotlinFile& f, Reparse& rp) {
  ErrorItems out;
  if (rp.failed) return out;
  const uint32_t to = std::min<uint32_t>(ts_node_end_byte(decl), static_cast<uint32_t>(f.source.size()));
  auto at = swallow_point(decl, f.source, &declaration_line);
  if (!at) return out;
  out.cut_row = at->second;
  if (rp.bytes_left < to - at->first) return out;
  rp.bytes_left -= to - at->first;
  parse_segments(f.source, at->first, to, at->second, kNoOwner, rp, out);
  return out;
}

namespace {

// Where the annotations starting at `i` end (`@Name`, `@a.b:Name`, each with an argument list
// that may span lines and hold strings): the first byte of what they annotate, before `end`.
size_t after_annotations(std::string_view src, size_t i, size_t end) {
  auto skip_blank = [&] {  // and comments: `@Flaky // why`
    while (i < end) {
      if (blank(src[i]) || src[i] == '\n') {
        ++i;
      } else if (src.substr(i, 2) == "//") {
        while (i < end && src[i] != '\n') ++i;
      } else if (src.substr(i, 2) == "/*") {
        size_t close = src.find("*/", i + 2);
        i = close == std::string_view::npos || close + 2 > end ? end : close + 2;
      } else {
        break;
      }
    }
  };
  skip_blank();
  while (i < end && src[i] == '@') {
    ++i;
    while (i < end && (word_char(src[i]) || src[i] == '.' || src[i] == ':')) ++i;
    if (i < end && src[i] == '(') {
      int depth = 0;
      bool quoted = false;
      for (; i < end; ++i) {
        const char ch = src[i];
        if (quoted) {
          if (ch == '\\') ++i;
          else if (ch == '"') quoted = false;
        } else if (ch == '"') {
          quoted = true;
        } else if (ch == '(') {
          ++depth;
        } else if (ch == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    }
    skip_blank();
  }
  return i;
}

}  // namespace

std::vector<TSNode> reread_annotated_heads(std::vector<TSNode> top, const KotlinFile& f, Reparse& rp,
                                           std::unordered_map<SyntaxKey, TSNode>& detached) {
  // The smallest declaration the annotations can stand before; a misread head is longer.
  static constexpr std::string_view kStandIn = "fun f(){}";
  std::string_view src = f.source;
  std::string copy;  // the source with one stand-in written at a time, made when first needed
  std::vector<TSNode> out;
  out.reserve(top.size());
  // A re-read range may hold a misread head of its own: its children are looked at in turn.
  std::vector<TSNode> pending(top.rbegin(), top.rend());
  while (!pending.empty()) {
    TSNode t = pending.back();
    pending.pop_back();
    const uint32_t from = ts_node_start_byte(t);
    const uint32_t to = std::min<uint32_t>(ts_node_end_byte(t), static_cast<uint32_t>(src.size()));
    if (!is(t, "annotated_expression") || rp.failed) {
      out.push_back(t);
      continue;
    }
    const auto head = static_cast<uint32_t>(after_annotations(src, from, to));
    if (head == from || head + kStandIn.size() > to || rp.bytes_left < to - from ||
        !declaration_line(src.substr(0, to), head)) {
      out.push_back(t);
      continue;
    }
    const uint32_t row = ts_node_start_point(t).row + rows_between(src, from, head);
    auto decls = parse_range(rp, src, head, to, row);
    if (!decls) {
      out.push_back(t);
      continue;
    }
    rp.bytes_left -= to - from;  // the stand-in takes the place of bytes of the range
    std::vector<TSNode> kids = named_kids(*decls);
    if (copy.empty()) copy.assign(src);
    copy.replace(head, kStandIn.size(), kStandIn);
    auto lent = parse_range(rp, copy, from, head + static_cast<uint32_t>(kStandIn.size()),
                            ts_node_start_point(t).row);
    copy.replace(head, kStandIn.size(), src.substr(head, kStandIn.size()));
    if (lent && !kids.empty()) {
      TSNode mods = child(first_named(*lent), "modifiers");
      if (!is_null(mods)) detached.emplace(syntax_key(kids.front()), mods);
    }
    pending.insert(pending.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

namespace {

void parse_segments(std::string_view src, uint32_t cut, uint32_t to, uint32_t cut_row, size_t owner,
                    Reparse& rp, ErrorItems& out) {
  std::vector<Segment> segments;
  cut_segments(src, cut, to, owner, out.types, cut_row, segments);
  for (const Segment& seg : segments) {
    auto parsed = parse_range(rp, src, seg.begin, seg.end, cut_row + rows_between(src, cut, seg.begin));
    if (rp.failed) break;
    if (!parsed) continue;
    TSNode root = *parsed;
    std::vector<TSNode> kids = ts_node_is_error(root) ? std::vector<TSNode>{root} : named_kids(root);
    for (TSNode k : kids) {
      out.nodes.push_back(k);
      out.owners.push_back(seg.owner);
      for (size_t o = seg.owner; o != kNoOwner; o = out.types[o].parent) {
        out.types[o].end_byte = std::max(out.types[o].end_byte, ts_node_end_byte(k));
        out.types[o].end_row = std::max(out.types[o].end_row, ts_node_end_point(k).row);
      }
    }
  }
}

}  // namespace

std::vector<graph::UnreadRows> unread_rows(const std::vector<TSNode>& roots, std::string_view source,
                                           std::vector<uint32_t> decl_rows,
                                           std::vector<graph::UnreadRows> body_rows) {
  return unread_declaration_rows(roots, source, std::move(decl_rows), std::move(body_rows),
                                 [](std::string_view src, size_t at) {
                                   return declaration_line(src, at) && !companion_line(src, at);
                                 });
}

}  // namespace vesk::parsers::code::kotlin
