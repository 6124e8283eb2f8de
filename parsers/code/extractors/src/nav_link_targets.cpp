// Where a navigation expression may lead: literal extents, call arguments and statement
// expressions found by bracket counting, the in-app paths an expression evaluates to, and the
// per-file sink that turns paths into deduplicated NAVIGATES_TO references.
#include <algorithm>

#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/nav_links.hpp"

namespace vesk::parsers::code::extractors::nav_links {
namespace {

// Longest expression in bytes, counted from its start, that extent accepts.
constexpr size_t kWindow = 1024;
// Beyond this nesting targets_of_expr stops splitting and hands the rest to value_of_expr, which
// bounds the recursion.
constexpr int kMaxExprDepth = 16;
// Beyond this nesting a backtick literal is skipped like a plain string, without following its ${
// sections.
constexpr int kMaxTemplateDepth = 32;
// Every unknown part gets the same text, so paths that differ only in a variable's name become
// equal and are recorded once.
constexpr std::string_view kTargetPlaceholder = "${...}";

bool opener(char c) { return c == '(' || c == '[' || c == '{'; }
bool closer(char c) { return c == ')' || c == ']' || c == '}'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view trim(std::string_view s) { return vesk::text::trim(s); }

// The extent scan shared by expressions and call arguments. The text is cut just past the
// window, so a literal that never closes costs the window, not the rest of the file.
std::optional<std::string_view> extent(std::string_view text, size_t p, bool statement) {
  // A start at or past the end is an empty expression, not a failure.
  if (p >= text.size()) return std::string_view();
  size_t limit = p + kWindow;
  std::string_view s = text.substr(0, std::min(text.size(), limit + 1));
  // Running off the end of s finishes the expression only if s is all of the text. If the window
  // cut it, the true end is unknown and nothing is returned.
  bool whole = s.size() == text.size();
  size_t i = p;
  int depth = 0;
  while (i < s.size()) {
    if (i >= limit) return std::nullopt;
    char c = s[i];
    if (is_quote(c)) {
      i = skip_string(s, i, 0);
      if (i > limit || (!whole && i >= s.size())) return std::nullopt;
      continue;
    }
    if (opener(c)) {
      ++depth;
    } else if (closer(c)) {
      // A closer at depth 0 belongs to the surrounding call and ends the extent, as a comma does.
      // Newlines and semicolons end it only in statement mode, because arguments may span lines.
      if (depth == 0) break;
      --depth;
    } else if (depth == 0 && (c == ',' || (statement && (c == '\n' || c == ';')))) {
      break;
    }
    ++i;
  }
  if (i >= s.size() && !whole) return std::nullopt;
  // Refuses an end that falls inside a multi-byte UTF-8 character.
  if (i > 0 && i < text.size() && continuation(text[i])) return std::nullopt;
  return trim(text.substr(p, i - p));
}

// Needs at least two bytes. The callers test is_quoted_literal first; on an empty view substr
// would throw.
std::string_view literal_inside(std::string_view t) { return t.substr(1, t.size() - 2); }

// Quoted literals give their inside, anything else the placeholder.
std::string joined_pieces(std::span<const std::string_view> pieces, std::string_view sep_before) {
  // For "/users/" + id the pieces give /users/ and the placeholder, joined as /users/${...}.
  std::string out;
  bool first = true;
  for (auto piece : pieces) {
    piece = trim(piece);
    if (!first) out += sep_before;
    first = false;
    if (is_quoted_literal(piece)) out += literal_inside(piece);
    else out += kTargetPlaceholder;
  }
  return out;
}

}  // namespace

// Expects p on the opening quote and returns the index just past the closing one. An unclosed
// literal gives the text's size, except that single and double quotes stop at a newline.
size_t skip_string(std::string_view s, size_t p, int depth) {
  size_t n = s.size();
  if (p + 1 >= n) return n;
  char q = s[p];
  size_t i = p + 1;
  // Template literals need nesting: a backtick inside a ${ } section opens an inner literal and
  // must not close the outer one.
  if (q == '`' && depth < kMaxTemplateDepth) {
    while (i < n) {
      char c = s[i];
      if (c == '\\') { i += 2; continue; }
      if (c == '`') return i + 1;
      if (c == '$' && i + 1 < n && s[i + 1] == '{') {
        size_t j = i + 2;
        int braces = 1;
        while (j < n && braces > 0) {
          char d = s[j];
          // Strings inside the section are skipped by recursion, so a brace in their text does not
          // end the section.
          if (is_quote(d)) { j = skip_string(s, j, depth + 1); continue; }
          if (d == '{') ++braces;
          else if (d == '}') --braces;
          ++j;
        }
        if (braces > 0) return n;
        i = j;
        continue;
      }
      ++i;
    }
    return n;
  }
  while (i < n) {
    char c = s[i];
    if (c == '\\') { i += 2; continue; }
    if (c == q) return i + 1;
    // Stopping here limits a stray apostrophe to its own line. The newline is not consumed, so
    // extent can still end a statement on it.
    if (c == '\n' && q != '`') return i;
    ++i;
  }
  return n;
}

// Gives at least one piece, the empty one for empty input, and keeps empty pieces between
// separators: a,,b gives three. Pieces are not trimmed.
std::vector<std::string_view> split_top_level(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0, i = 0;
  int depth = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_quote(c)) { i = skip_string(s, i, 0); continue; }
    // The separator is tested before the brackets, which lets value_of_expr split on ')' itself.
    if (c == sep && depth == 0) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    } else if (opener(c)) {
      ++depth;
    } else if (closer(c)) {
      // Held at zero so that an unmatched closer does not hide the separators after it.
      depth = std::max(0, depth - 1);
    }
    ++i;
  }
  out.push_back(s.substr(std::min(start, s.size())));
  return out;
}

std::optional<std::string_view> expression_at(std::string_view text, size_t p) { return extent(text, p, true); }
std::optional<std::string_view> argument_extent(std::string_view text, size_t a) { return extent(text, a, false); }

bool is_quoted_literal(std::string_view t) {
  // Equal quotes at both ends are not enough: "a" + "b" has them, but its first literal ends at 3,
  // short of the full length.
  return t.size() >= 2 && is_quote(t.front()) && t.back() == t.front() && skip_string(t, 0, 0) == t.size();
}

std::vector<NavTarget> targets_of_expr(std::string_view e, int d) {
  e = trim(e);
  if (d < kMaxExprDepth) {
    // The mark is the first top-level '?', and pending counts conditionals nested in its true
    // branch. In a ? b ? 1 : 2 : 3 the first colon closes the inner one and the second splits the
    // whole.
    std::optional<size_t> mark;
    int pending = 0, bd = 0;
    size_t i = 0;
    while (i < e.size()) {
      char c = e[i];
      if (is_quote(c)) {
        i = skip_string(e, i, 0);
        if (i >= e.size()) break;
        continue;
      }
      if (opener(c)) ++bd;
      else if (closer(c)) bd = std::max(0, bd - 1);
      else if (bd == 0 && c == '?') {
        if (i + 1 < e.size() && e[i + 1] == '?') { i += 2; continue; }
        if (i + 2 < e.size() && e[i + 1] == '.' && !ascii_digit(e[i + 2])) { i += 2; continue; }
        if (!mark) mark = i;
        else ++pending;
      } else if (bd == 0 && c == ':' && mark) {
        if (pending > 0) {
          --pending;
        } else {
          // Only the two branches can be destinations; the condition before the mark is dropped.
          auto out = targets_of_expr(e.substr(*mark + 1, i - *mark - 1), d + 1);
          auto rest = targets_of_expr(e.substr(i + 1), d + 1);
          out.insert(out.end(), rest.begin(), rest.end());
          return out;
        }
      }
      ++i;
    }
    // a || b and a ?? b: every alternative may be the destination.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    bd = 0;
    i = 0;
    while (i < e.size()) {
      char c = e[i];
      if (is_quote(c)) { i = skip_string(e, i, 0); continue; }
      if (opener(c)) ++bd;
      else if (closer(c)) bd = std::max(0, bd - 1);
      else if (bd == 0 && i + 1 < e.size() && ((c == '|' && e[i + 1] == '|') || (c == '?' && e[i + 1] == '?'))) {
        pieces.push_back(e.substr(start, i - start));
        i += 2;
        start = i;
        continue;
      }
      ++i;
    }
    pieces.push_back(e.substr(std::min(start, e.size())));
    if (pieces.size() >= 2) {
      std::vector<NavTarget> out;
      for (auto piece : pieces) {
        auto t = targets_of_expr(piece, d + 1);
        out.insert(out.end(), t.begin(), t.end());
      }
      return out;
    }
  }
  return {value_of_expr(e)};
}

NavTarget value_of_expr(std::string_view e) {
  e = trim(e);
  // Outer parentheses go only if they pair with each other. In (a) + (b) the inside has a
  // top-level ')' and splits in two, so they stay.
  while (e.size() > 1 && e.front() == '(' && e.back() == ')' &&
         split_top_level(e.substr(1, e.size() - 2), ')').size() == 1)
    e = trim(e.substr(1, e.size() - 2));
  // These values mean no navigation. As ignored targets they stay out of the dynamic count in
  // push_links.
  if (e == "undefined" || e == "false" || e == "null") return IgnoredTarget{};
  auto pieces = split_top_level(e, '+');
  if (pieces.size() >= 2) return normalize_target(joined_pieces(pieces, ""));
  if (is_quoted_literal(e)) return normalize_target(literal_inside(e));
  if (e.size() > 1 && e.front() == '[' && e.back() == ']') {
    std::vector<std::string_view> items;
    for (auto item : split_top_level(e.substr(1, e.size() - 2), ','))
      if (!trim(item).empty()) items.push_back(trim(item));
    // A router command array needs a literal start to give a path: ['/users', id, 'edit'] becomes
    // /users/${...}/edit.
    if (items.empty() || !is_quoted_literal(items.front())) return DynamicTarget{};
    std::string text(literal_inside(items.front()));
    for (size_t k = 1; k < items.size(); ++k) {
      // An object among the commands carries parameters and adds no segment. Reading front() is
      // fine because empty items were dropped above.
      if (items[k].front() == '{') continue;
      text += '/';
      text += is_quoted_literal(items[k]) ? literal_inside(items[k]) : kTargetPlaceholder;
    }
    return normalize_target(text);
  }
  if (e.size() > 1 && e.front() == '{' && e.back() == '}') {
    // The first pathname or path property decides: { pathname: "/a", query: q } gives /a.
    // Shorthand properties have no colon and are passed over, and an object with neither key is
    // dynamic.
    for (auto prop : split_top_level(e.substr(1, e.size() - 2), ',')) {
      size_t colon = prop.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view key = trim(prop.substr(0, colon));
      while (!key.empty() && (key.front() == '"' || key.front() == '\'')) key.remove_prefix(1);
      while (!key.empty() && (key.back() == '"' || key.back() == '\'')) key.remove_suffix(1);
      if (key == "pathname" || key == "path") return value_of_expr(prop.substr(colon + 1));
    }
    return DynamicTarget{};
  }
  return DynamicTarget{};
}

// Sorts text into an in-app path, an ignored target or a dynamic one. As an example,
// /a/./b/../c?x=1 keeps a and c and gives /a/c.
NavTarget normalize_target(std::string_view t) {
  t = trim(t);
  if (t.empty()) return DynamicTarget{};
  // A fragment stays on the page, and a double slash names another host.
  if (t.front() == '#' || t.starts_with("//")) return IgnoredTarget{};
  size_t colon = t.find(':');
  if (colon != std::string_view::npos && colon > 0 && ascii_letter(t.front())) {
    std::string_view scheme = t.substr(0, colon);
    // Only characters allowed in a URL scheme count, so mailto:x is ignored, while foo/bar:baz
    // goes on and turns dynamic for lack of a leading slash.
    bool plain = std::all_of(scheme.begin(), scheme.end(), [](char c) {
      return ascii_letter(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.';
    });
    if (plain) return IgnoredTarget{};
  }
  if (t.front() != '/') return DynamicTarget{};
  std::vector<std::string_view> kept;
  auto keep = [&](std::string_view seg) {
    if (seg.empty() || seg == ".") return;
    // Going up from the root stays at the root, as in URL resolution.
    if (seg == "..") {
      if (!kept.empty()) kept.pop_back();
      return;
    }
    kept.push_back(seg);
  };
  size_t start = 0, i = 0;
  // Inside braces '/', '?' and '#' belong to an expression, so ${a ? b : c} is neither split nor
  // taken for a query.
  int depth = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '{') ++depth;
    else if (c == '}') depth = std::max(0, depth - 1);
    else if (depth == 0 && (c == '?' || c == '#')) break;
    else if (depth == 0 && c == '/') {
      keep(t.substr(start, i - start));
      start = i + 1;
    }
  }
  keep(t.substr(std::min(start, i), i - std::min(start, i)));
  // A last segment such as logo.png points at a file and not at a page of the app.
  if (!kept.empty() && looks_like_file(kept.back())) return IgnoredTarget{};
  std::string path;
  for (auto seg : kept) {
    path += '/';
    // One embedded expression makes the whole segment a placeholder: user-${id} becomes ${...}.
    bool param = seg.find("${") != std::string_view::npos || seg.find("{{") != std::string_view::npos;
    path += param ? kTargetPlaceholder : seg;
  }
  if (path.empty()) path = "/";
  return PathTarget{std::move(path)};
}

bool looks_like_file(std::string_view seg) {
  std::string_view ext;
  // After an embedded expression only the text behind its last brace counts, so the dot in
  // ${user.id} is no extension, but ${name}.pdf is a file.
  if (size_t brace = seg.rfind('}'); brace != std::string_view::npos) {
    std::string_view part = seg.substr(brace + 1);
    size_t dot = part.rfind('.');
    if (dot == std::string_view::npos) return false;
    ext = part.substr(dot + 1);
  } else {
    size_t dot = seg.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    ext = seg.substr(dot + 1);
  }
  // An extension has 1 to 16 letters or digits with at least one letter, so v1.2 is not taken for
  // a file.
  if (ext.empty() || ext.size() > 16) return false;
  bool letter = false;
  for (char c : ext) {
    if (!ascii_letter(c) && !ascii_digit(c)) return false;
    letter |= ascii_letter(c);
  }
  return letter;
}

// The newline offsets come out in ascending order, which the binary search in push_links needs.
// Offsets passed there must refer to this same text.
NavLinkSink make_sink(std::string_view text, graph::NodeId module) {
  NavLinkSink sink;
  sink.module = module;
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) sink.newlines.push_back(i);
  return sink;
}

void push_links(NavLinkSink& sink, const std::vector<NavTarget>& targets, bool href, bool origin, size_t offset) {
  // Counts the newlines before the offset, so the first line is 0.
  auto below = std::lower_bound(sink.newlines.begin(), sink.newlines.end(), offset) - sink.newlines.begin();
  uint32_t line = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(below), UINT32_MAX));
  bool path_met = false, dynamic = false;
  for (const auto& t : targets) {
    if (std::holds_alternative<DynamicTarget>(t)) dynamic = true;
    const auto* p = std::get_if<PathTarget>(&t);
    if (!p) continue;
    // Set before the duplicate check, so a repeated path still keeps the call out of the dynamic
    // count.
    path_met = true;
    // The prefix keeps the two kinds apart: the same path as a router link and as a plain anchor
    // gives two references, while a repeat within one kind is dropped and the first line stands.
    std::string text = href ? "href:" + p->path : p->path;
    if (!sink.seen.insert(text).second) continue;
    if (href) {
      ++sink.out.href;
    } else {
      ++sink.out.router;
      if (origin) ++sink.out.origin;
    }
    sink.out.refs.push_back({sink.module, sink.module, graph::QBare{std::move(text)}, graph::EdgeCategory::NAVIGATES_TO, line});
  }
  // Counts a call at most once, and only when none of its alternatives was a path.
  if (!path_met && dynamic) ++sink.out.dynamic_skipped;
}

NavLinks finish(NavLinkSink&& sink) { return std::move(sink.out); }

}  // namespace vesk::parsers::code::extractors::nav_links
