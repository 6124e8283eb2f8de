// Route tables written in code: arrays of route objects (React Router, Vue Router, Angular)
// found by one forward bracket scan, and JSX <Route> tags. Each route becomes a "page:" ROUTE
// node with its component and redirect references. Byte scanners, linear in the text.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/nav_routes.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::extractors::nav_routes {
namespace {

// Limits how much of a value gets parsed. The children range is taken from the entry itself and is
// not cut.
constexpr size_t kValueCut = 1024;
constexpr size_t kTagWindow = 4096;
// Route objects nest a few levels deep; the parent search looks no further up than this,
// which keeps a text of deeply nested route-like objects linear.
constexpr size_t kParentSearch = 256;

enum class FrameKind : uint8_t { Object, Array, Paren, Template, Interpolation };

// The value runs from just past the colon to the next comma of the same object or its closing
// brace, end excluded. In `{path: 'a'}` the colon is at 5, so the value is [6, 10), leading space
// included.
struct ObjectEntry {
  std::string_view key;
  size_t value_start = 0, value_end = 0;
};

// Kept small: a text of unclosed brackets holds one frame per byte. A frame's entries are
// the tail of the scan's entry pool from `begin` on (only the top frame gains entries).
struct ScanFrame {
  size_t open = 0;
  uint32_t begin = 0;
  // Index of the nearest Object, Interpolation or Template frame at or below this one, or -1:
  // a `}` finds what it closes without walking the brackets in between.
  int32_t closer = -1;
  FrameKind kind = FrameKind::Object;
  bool expect_key = false, in_value = false;
};

struct ObjectLiteral {
  std::vector<ObjectEntry> entries;
  size_t start = 0, end = 0;
};

// redirect comes from a `redirect` or `redirectTo` key and navigate from an element that
// redirects. They stay apart because object_routes resolves them against different base paths.
struct RouteCandidate {
  std::optional<std::string> path, component, redirect, navigate;
  std::optional<std::pair<size_t, size_t>> children;
  size_t start = 0, end = 0;
};

// 0-based lines of increasing offsets in one pass.
struct LineCursor {
  std::string_view text;
  size_t at = 0;
  uint32_t line = 0;
  uint32_t of(size_t offset) {
    offset = std::min(offset, text.size());
    // A smaller offset than the last restarts the count from the top. In "a\nb\nc", of(4) gives 2,
    // and a following of(2) rewinds and gives 1.
    if (offset < at) { at = 0; line = 0; }
    line += static_cast<uint32_t>(std::count(text.begin() + static_cast<ptrdiff_t>(at),
                                             text.begin() + static_cast<ptrdiff_t>(offset), '\n'));
    at = offset;
    return line;
  }
};

bool white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
// Decides from the last significant byte whether a `/` can open a regex. After a word, a quote or
// a closing bracket it is a division, and `<` is not in the set, so the slash of `</div>` opens no
// regex.
bool regex_after(char prev) {
  constexpr std::string_view kSet = "!%&(*+,-:;=?[^{|~";
  return prev == '\0' || kSet.find(prev) != std::string_view::npos;
}
// After these words an expression begins, so run records them as `(` and a following `/` may open
// a regex.
bool keyword(std::string_view w) {
  constexpr std::string_view kWords[] = {"in",    "of",    "new",    "case",   "void",  "throw",
                                         "yield", "await", "return", "typeof", "delete"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

std::string_view value_of(std::string_view s, const ObjectEntry& e) {
  return utf8_prefix(s.substr(e.value_start, e.value_end - e.value_start), kValueCut);
}

struct ObjectScan {
  std::string_view s;
  std::vector<ScanFrame> stack;
  std::vector<ObjectEntry> pool;
  std::vector<ObjectLiteral> kept;

  ScanFrame* top() { return stack.empty() ? nullptr : &stack.back(); }
  void clear_key() {
    if (auto* t = top(); t && t->kind == FrameKind::Object) t->expect_key = false;
  }
  void push(FrameKind kind, size_t open) {
    // A bracket in key position, as in a computed key, means no plain key can follow until the
    // next comma.
    if (auto* t = top()) t->expect_key = false;
    ScanFrame f;
    f.open = open;
    f.kind = kind;
    f.expect_key = kind == FrameKind::Object;
    bool closes = kind == FrameKind::Object || kind == FrameKind::Interpolation || kind == FrameKind::Template;
    // Must be worked out before the frame is pushed: stack.size() is then the index this frame
    // will get, and other brackets inherit the closer of the frame below.
    f.closer = closes ? static_cast<int32_t>(stack.size()) : (stack.empty() ? -1 : stack.back().closer);
    f.begin = static_cast<uint32_t>(pool.size());
    stack.push_back(f);
  }
  bool has_entries(const ScanFrame& f) const { return pool.size() > f.begin; }
  void pop() {
    // Drops this frame's entries, so the parent's last entry is again at the back of the pool,
    // where a comma or brace will look for it.
    pool.resize(stack.back().begin);
    stack.pop_back();
  }
  void pop_object(size_t close) {
    ScanFrame f = stack.back();
    if (f.kind == FrameKind::Object) {
      // The last entry has no comma to end its value, so the brace does. After a trailing comma
      // in_value is false and the end is already set.
      if (f.in_value && has_entries(f)) pool.back().value_end = close;
      auto first = pool.begin() + f.begin;
      // Only objects with one of these keys are copied out of the pool; the entries of others
      // vanish in pop().
      bool route_like = std::any_of(first, pool.end(),
                                    [](const ObjectEntry& e) { return e.key == "path" || e.key == "index"; });
      if (route_like) kept.push_back({std::vector<ObjectEntry>(first, pool.end()), f.open, close});
    }
    pop();
  }
  // A key just read at [.., after): a colon past white space makes it an entry.
  bool try_key(std::string_view key, size_t after, size_t& i) {
    // Only white space may stand between key and colon. On failure i is untouched and the caller
    // moves on past the token.
    size_t j = after;
    while (j < s.size() && white(s[j])) ++j;
    if (j >= s.size() || s[j] != ':') return false;
    ScanFrame& t = stack.back();
    pool.push_back({key, j + 1, j + 1});
    t.in_value = true;
    t.expect_key = false;
    i = j + 1;
    return true;
  }

  void run() {
    char prev = '\0';  // start of text
    size_t i = 0, n = s.size();
    while (i < n) {
      char c = s[i];
      ScanFrame* t = top();
      // Inside template text only a backslash, `${` and the closing tick matter; quotes, braces
      // and slashes are plain text until an interpolation opens.
      if (t && t->kind == FrameKind::Template) {
        if (c == '\\') i += 2;
        else if (c == '$' && i + 1 < n && s[i + 1] == '{') {
          push(FrameKind::Interpolation, i + 1);
          prev = '{';
          i += 2;
        } else if (c == '`') {
          pop();
          prev = '`';
          ++i;
        } else {
          ++i;
        }
        continue;
      }
      if (white(c)) { ++i; continue; }
      if (c == '"' || c == '\'') {
        size_t j = i + 1;
        bool closed = false;
        while (j < n) {
          if (s[j] == '\\') { j += 2; continue; }
          if (s[j] == c) { closed = true; ++j; break; }
          // A string ends at an unescaped newline, so an apostrophe in JSX text does not swallow
          // the lines after it. Such a string is not closed and cannot be a key.
          if (s[j] == '\n') break;
          ++j;
        }
        // An escape at the very end can carry j past the text.
        j = std::min(j, n);
        // j is one past the closing quote, so the key is the j - i - 2 bytes between the quotes: 4
        // for `'path'`, where j - i is 6.
        if (t && t->kind == FrameKind::Object && t->expect_key && closed &&
            try_key(s.substr(i + 1, j - i - 2), j, i)) {
          prev = ':';
          continue;
        }
        clear_key();
        prev = c;
        i = j;
        continue;
      }
      switch (c) {
        case '{': push(FrameKind::Object, i); prev = c; ++i; continue;
        case '[': push(FrameKind::Array, i); prev = c; ++i; continue;
        case '(': push(FrameKind::Paren, i); prev = c; ++i; continue;
        case ')':
          if (t && t->kind == FrameKind::Paren) pop();
          prev = c; ++i; continue;
        case ']':
          if (t && t->kind == FrameKind::Array) pop();
          prev = c; ++i; continue;
        case '}': {
          // Unclosed `(` and `[` above the closer are discarded, so in `{path: (a}` the brace
          // still closes the object.
          int32_t k = t ? t->closer : -1;
          if (k >= 0 && stack[static_cast<size_t>(k)].kind != FrameKind::Template) {
            stack.resize(static_cast<size_t>(k) + 1);  // brackets only: they hold no entries
            pop_object(i);
          }
          prev = c; ++i; continue;
        }
        case ',':
          // Commas inside an array or parentheses have those frames on top and do not end the
          // entry.
          if (t && t->kind == FrameKind::Object) {
            if (t->in_value && has_entries(*t)) pool.back().value_end = i;
            t->in_value = false;
            t->expect_key = true;
          }
          prev = c; ++i; continue;
        // prev is left alone here because template text does not use it; the closing tick sets it.
        case '`': push(FrameKind::Template, i); ++i; continue;
        default: break;
      }
      if (c == '/') {
        if (i + 1 < n && s[i + 1] == '/') {
          size_t e = s.find('\n', i);
          // Comments change neither prev nor expect_key, so a key after a comment is still seen as
          // one.
          i = e == std::string_view::npos ? n : e;
          continue;
        }
        if (i + 1 < n && s[i + 1] == '*') {
          size_t e = s.find("*/", i + 2);
          i = e == std::string_view::npos ? n : e + 2;
          continue;
        }
        if (regex_after(prev)) {
          size_t j = i + 1;
          bool cls = false, found = false;
          while (j < n && s[j] != '\n') {
            if (s[j] == '\\') { j += 2; continue; }
            // A slash inside a character class, as in `[/]`, does not end the regex.
            if (s[j] == '[') cls = true;
            else if (s[j] == ']') cls = false;
            else if (s[j] == '/' && !cls) { found = true; break; }
            ++j;
          }
          // With no closing slash on the line, the `/` is handled as an ordinary operator byte.
          if (found) {
            clear_key();
            prev = '/';
            i = j + 1;
            continue;
          }
        }
        clear_key();
        prev = c;
        ++i;
        continue;
      }
      if (word_byte(c)) {
        size_t j = i;
        while (j < n && word_byte(s[j])) ++j;
        std::string_view w = s.substr(i, j - i);
        // An ordinary word or number is recorded as `a`, after which a slash means division.
        prev = keyword(w) ? '(' : 'a';
        if (t && t->kind == FrameKind::Object && t->expect_key && try_key(w, j, i)) {
          prev = ':';
          continue;
        }
        clear_key();
        i = j;
        continue;
      }
      clear_key();
      prev = c;
      ++i;
    }
    // Objects are kept as they close, inner ones first. Sorting by start puts each parent before
    // its children, as the stack in object_routes requires.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ObjectLiteral& a, const ObjectLiteral& b) { return a.start < b.start; });
  }
};

bool is_route_key(std::string_view k) {
  // `path` is not listed: an object with a path but none of these keys, such as a file
  // description, is rejected by candidate.
  constexpr std::string_view kKeys[] = {"lazy",     "index",     "element",    "children",     "redirect",
                                        "component", "Component", "redirectTo", "loadChildren", "loadComponent"};
  return std::find(std::begin(kKeys), std::end(kKeys), k) != std::end(kKeys);
}

const ObjectEntry* entry(const ObjectLiteral& o, std::string_view key) {
  for (const auto& e : o.entries)
    if (e.key == key) return &e;
  return nullptr;
}

std::optional<RouteCandidate> candidate(std::string_view s, const ObjectLiteral& o, uint64_t& rejected) {
  RouteCandidate c;
  c.start = o.start;
  c.end = o.end;
  if (const ObjectEntry* p = entry(o, "path")) {
    auto lit = string_literal(value_of(s, *p));
    // A path that is not a string literal drops the object without counting it; the rejected
    // counter is for literal paths that fail the next test.
    if (!lit) return std::nullopt;
    bool keyed = std::any_of(o.entries.begin(), o.entries.end(), [](const ObjectEntry& e) { return is_route_key(e.key); });
    if (!keyed || lit->find("${") != std::string::npos) {
      ++rejected;
      return std::nullopt;
    }
    c.path = std::move(*lit);
  } else {
    const ObjectEntry* idx = entry(o, "index");
    bool renders = entry(o, "element") || entry(o, "Component") || entry(o, "component") || entry(o, "lazy");
    // Without a path, only `index: true` together with something to render makes a route; an
    // `index: 0` in plain data does not.
    if (!idx || vesk::text::trim(value_of(s, *idx)) != "true" || !renders) return std::nullopt;
  }
  if (const ObjectEntry* ch = entry(o, "children")) c.children = std::pair{ch->value_start, ch->value_end};
  for (const auto& e : o.entries) {
    std::string_view v = value_of(s, e);
    if (e.key == "lazy" || e.key == "loadComponent") {
      // The first key that yields a component wins, in source order. For redirects a later literal
      // replaces an earlier one.
      if (!c.component) c.component = lazy_component(v);
    } else if (e.key == "element") {
      auto target = element_target(v);
      if (auto* comp = std::get_if<ElementComponent>(&target)) {
        if (!c.component) c.component = comp->name;
      } else if (auto* red = std::get_if<ElementRedirect>(&target)) {
        c.navigate = red->target;
      }
    } else if (e.key == "redirect" || e.key == "redirectTo") {
      // A redirect given as a function or variable has no literal and is ignored.
      if (auto lit = string_literal(v)) c.redirect = std::move(*lit);
    } else if (e.key == "component" || e.key == "Component") {
      if (!c.component) {
        c.component = dotted_identifier(v);
        // Covers a component given as an inline dynamic import instead of a name.
        if (!c.component && v.find("import(") != std::string_view::npos) c.component = lazy_component(v);
      }
    }
  }
  return c;
}

void object_routes(std::string_view s, std::vector<NavRoute>& out, uint64_t& children,
                   uint64_t& rejected, LineCursor& lines) {
  ObjectScan scan{s, {}, {}, {}};
  scan.run();
  std::vector<RouteCandidate> cands;
  for (const auto& o : scan.kept)
    if (auto c = candidate(s, o, rejected)) cands.push_back(std::move(*c));

  // Candidates that still enclose the current position, outermost first. An empty full marks a
  // route whose path was invalid.
  struct Open {
    size_t index;
    std::optional<std::string> full;
  };
  std::vector<Open> stack;
  for (size_t k = 0; k < cands.size(); ++k) {
    // Brackets nest, so whatever has not ended before this start encloses the candidate.
    const RouteCandidate& c = cands[k];
    while (!stack.empty() && cands[stack.back().index].end < c.start) stack.pop_back();
    const Open* parent = nullptr;
    size_t looked = 0;
    for (auto it = stack.rbegin(); it != stack.rend() && looked < kParentSearch; ++it, ++looked) {
      const auto& span = cands[it->index].children;
      // Enclosing is not enough: an object inside another property of a route is no child, so it
      // must lie within the children value. An entry without a full path is passed over, and its
      // children may attach to a route further out.
      if (span && span->first <= c.start && span->second > c.end && it->full) {
        parent = &*it;
        break;
      }
    }
    // base is a copy, and parent is not used after the push_back calls below, which may move the
    // stack's storage.
    std::string base = parent ? *parent->full : std::string();
    std::string full = c.path ? join_route_path(base, *c.path) : normalize_route_path(base);
    if (!is_valid_route_path(full)) {
      ++rejected;
      stack.push_back({k, std::nullopt});
      continue;
    }
    // Counts routes nested under a parent, except those whose own path starts with a slash.
    if (parent && (!c.path || c.path->empty() || c.path->front() != '/')) ++children;
    NavRoute r{full, c.component, std::nullopt, lines.of(c.start), is_catch_all(full)};
    // A redirect key resolves against the parent's path, an element redirect against the route's
    // own full path. The key wins when both are present.
    if (c.redirect) r.redirect = resolve_link(base, *c.redirect);
    if (!r.redirect && c.navigate) r.redirect = resolve_link(full, *c.navigate);
    out.push_back(std::move(r));
    stack.push_back({k, std::move(full)});
  }
}

// Makes sure the tag name ends here, so `<Routes>` and `<RouteGuard>` are not taken for `<Route>`.
bool ascii_non_word_or_end(std::string_view s, size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) < 0x80 && !word_byte(s[i]));
}

const JsxAttr* attr(const JsxOpenTag& tag, std::string_view name) {
  for (const auto& a : tag.attributes)
    if (a.name == name) return &a;
  return nullptr;
}

void jsx_routes(std::string_view s, std::vector<NavRoute>& out, uint64_t& children,
                uint64_t& rejected, LineCursor& lines) {
  // Base paths of the Route tags still open, innermost last. Self-closing tags are not pushed,
  // since no closing tag will pop them.
  std::vector<std::string> stack;
  size_t skip_to = 0, next_gt = s.find('>');
  for (size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
    if (i < skip_to) continue;
    std::string_view rest = s.substr(i + 1);
    if (rest.starts_with("/Route") && ascii_non_word_or_end(s, i + 7)) {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    if (!rest.starts_with("Route") || !ascii_non_word_or_end(s, i + 6)) continue;
    // A word directly before the `<` means a type argument, as in `Array<Route>`, not a tag.
    if (i > 0 && word_byte(s[i - 1])) continue;
    // A tag ends at a '>' inside its window: with none there it cannot parse.
    if (next_gt != std::string_view::npos && next_gt < i) next_gt = s.find('>', i);
    if (next_gt == std::string_view::npos || next_gt - i >= kTagWindow) continue;
    auto tag = parse_jsx_open_tag(s, i);
    if (!tag) continue;
    // Skips the tag's own attributes, so the `<` in `element={<Home />}` is not examined as a tag.
    skip_to = tag->end;
    std::optional<std::string> parent;
    if (!stack.empty()) parent = stack.back();
    std::string base = parent.value_or(std::string());

    std::optional<std::string> path;
    if (const JsxAttr* p = attr(*tag, "path"); p && p->value) path = string_literal(prepared_value(*p->value));
    const JsxAttr* ix = attr(*tag, "index");
    // A bare `index` attribute counts as true; with a value it must read `true`.
    bool index = ix && (!ix->value || prepared_value(*ix->value) == "true");

    std::optional<std::string> full;
    if (path) {
      std::string f = join_route_path(base, *path);
      if (!is_valid_route_path(f)) {
        ++rejected;
      } else {
        if (parent && (path->empty() || path->front() != '/')) ++children;
        full = std::move(f);
      }
    } else if (index) {
      // An index route has the same path as its parent.
      full = normalize_route_path(base);
      if (parent) ++children;
    }
    if (full) {
      NavRoute r{*full, std::nullopt, std::nullopt, lines.of(i), is_catch_all(*full)};
      bool found = false;
      if (const JsxAttr* el = attr(*tag, "element"); el && el->value) {
        auto target = element_target(prepared_value(*el->value));
        if (auto* comp = std::get_if<ElementComponent>(&target)) {
          r.component = comp->name;
          found = true;
        } else if (auto* red = std::get_if<ElementRedirect>(&target)) {
          r.redirect = resolve_link(*full, red->target);
        }
      }
      // Reached without a component also when the element was a redirect. The order is element,
      // `Component`, `component`, then `lazy`.
      for (std::string_view key : {"Component", "component"}) {
        if (found) break;
        if (const JsxAttr* a = attr(*tag, key); a && a->value)
          if (auto name = dotted_identifier(prepared_value(*a->value))) {
            r.component = std::move(*name);
            found = true;
          }
      }
      if (!found)
        if (const JsxAttr* a = attr(*tag, "lazy"); a && a->value) r.component = lazy_component(prepared_value(*a->value));
      out.push_back(std::move(r));
    }
    // A tag with no usable path still pushes its base, so layout routes pass the parent's path to
    // their children and the closing tag has an entry to pop.
    if (!tag->self_closing) stack.push_back(full ? *full : normalize_route_path(base));
  }
}

}  // namespace

namespace {

// True when some occurrence of `key` is followed, past white space, by ':' as an object key is:
// the object scan records a key only there.
bool may_be_key(std::string_view s, std::string_view key) {
  for (size_t at = s.find(key); at != std::string_view::npos; at = s.find(key, at + 1)) {
    size_t j = at + key.size();
    while (j < s.size() && white(s[j])) ++j;
    if (j < s.size() && s[j] == ':') return true;
  }
  return false;
}

}  // namespace

// A route object has a "path" or an "index" key; a route tag opens with "<Route".
constexpr std::string_view kObjectKeys[] = {"path", "index"};
constexpr std::string_view kRouteTag = "<Route";
// Repeats kObjectKeys and kRouteTag, the strings extract tests through holds, so a change to
// either belongs here too.
constexpr std::string_view kPresence[] = {"path", "index", "<Route"};

std::span<const std::string_view> presence_needles() { return kPresence; }

NavRouteFragment extract(std::string_view source, graph::NodeId module_id, graph::RepoId repo_id,
                         const NeedlePresence* needles) {
  std::vector<NavRoute> routes;
  uint64_t children = 0, rejected = 0;
  // Cheap test before the full bracket scan: a file that merely mentions `path` in passing does
  // not pay for it.
  if (std::any_of(std::begin(kObjectKeys), std::end(kObjectKeys),
                  [&](std::string_view k) { return holds(needles, source, k) && may_be_key(source, k); })) {
    LineCursor lines{source};
    object_routes(source, routes, children, rejected, lines);
  }
  if (holds(needles, source, kRouteTag)) {
    // The tag pass starts again from the top of the source, so it gets its own cursor. Its routes
    // follow the object routes in the same list, and both passes add to the same counters.
    LineCursor tag_lines{source};
    jsx_routes(source, routes, children, rejected, tag_lines);
  }
  NavRouteFragment out = route_nodes(routes, module_id, repo_id);
  out.children = children;
  out.rejected = rejected;
  return out;
}

}  // namespace vesk::parsers::code::extractors::nav_routes
