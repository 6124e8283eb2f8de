// Navigation written as markup: React Router and Next.js link components, Vue router links,
// Angular routerLink attributes and plain anchors, read tag by tag inside a 4096-byte window.
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/extractors/nav_links.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::extractors::nav_links {
namespace {

constexpr size_t kTagWindow = 4096;

bool white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool high(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The dot keeps a member component such as React.Fragment in one name, and bytes from 0x80 up keep
// UTF-8 names whole.
bool name_byte(char c) { return alnum(c) || c == '$' || c == '_' || c == '-' || c == '.' || c == ':' || high(c); }
bool attr_byte(char c) {
  if (alnum(c) || c == '$' || c == '_' || high(c)) return true;
  // These marks let framework attributes such as :to, @click, [routerLink], (click) and *ngIf be
  // read as ordinary names.
  constexpr std::string_view kMarks = "#()*-.:@[]";
  return kMarks.find(c) != std::string_view::npos;
}

// The name and attributes are views into the scanned text, which must outlive the tag. The end is
// an offset in the whole text, just past the '>', not in the window.
struct Tag {
  std::string_view name;
  std::vector<TagAttr> attrs;
  size_t end = 0;
};

// Just past the '}' matching the '{' at `i` inside `w`, or none.
std::optional<size_t> matching_brace(std::string_view w, size_t i) {
  int depth = 0;
  while (i < w.size()) {
    char c = w[i];
    if (is_quote(c)) {
      // Braces inside strings must not count. A string that reaches the end of the window leaves
      // no room for the closing brace, so there is no match.
      size_t j = skip_string(w, i, 0);
      if (j >= w.size()) return std::nullopt;
      i = j;
      continue;
    }
    if (c == '{') ++depth;
    else if (c == '}' && --depth == 0) return i + 1;
    ++i;
  }
  return std::nullopt;
}

// Expects the offset of a '<'. A letter must follow, which rules out closing tags and comments.
// Gives nothing when the tag does not end inside the window or holds a byte that fits no
// attribute. Attributes keep source order, repeats included.
std::optional<Tag> read_tag(std::string_view text, size_t at) {
  std::string_view w = utf8_prefix(text.substr(at), kTagWindow);
  if (w.size() < 2 || !letter(w[1])) return std::nullopt;
  Tag tag;
  size_t i = 1;
  while (i < w.size() && name_byte(w[i])) ++i;
  tag.name = w.substr(1, i - 1);
  while (i < w.size()) {
    char c = w[i];
    if (white(c)) { ++i; continue; }
    if (c == '/' && i + 1 < w.size() && w[i + 1] == '>') {
      tag.end = at + i + 2;
      return tag;
    }
    if (c == '>') {
      tag.end = at + i + 1;
      return tag;
    }
    // A braced part without a name, such as the JSX spread {...props}, is stepped over and adds no
    // attribute.
    if (c == '{') {
      auto end = matching_brace(w, i);
      if (!end) return std::nullopt;
      i = *end;
      continue;
    }
    size_t n = i;
    while (n < w.size() && attr_byte(w[n])) ++n;
    // No progress means this is not markup: in i<n && ok the name n is followed by '&'. Returning
    // here also keeps the loop from standing still.
    if (n == i) return std::nullopt;
    TagAttr attr{w.substr(i, n - i), AttrNoValue{}};
    i = n;
    while (i < w.size() && white(w[i])) ++i;
    // Blanks are allowed on both sides of '='. Without it the attribute keeps AttrNoValue, and the
    // next name starts a new attribute.
    if (i < w.size() && w[i] == '=') {
      ++i;
      while (i < w.size() && white(w[i])) ++i;
      if (i >= w.size()) return std::nullopt;
      char v = w[i];
      if (v == '"' || v == '\'') {
        // The next quote of the same kind closes the value; backslashes have no meaning in markup
        // attributes.
        size_t close = w.find(v, i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        attr.value = AttrQuoted{w.substr(i + 1, close - i - 1)};
        i = close + 1;
      } else if (v == '{') {
        auto end = matching_brace(w, i);
        if (!end) return std::nullopt;
        // The matched end lies one past the closing brace, so two bytes come off: {"/a"} at 0 ends
        // at 6 and leaves the four bytes "/a" with its quotes.
        attr.value = AttrBraced{w.substr(i + 1, *end - i - 2)};
        i = *end;
      } else {
        // Only a blank or '>' ends a bare value, so href=/a/> gives /a/ and the tag closes at the
        // '>'.
        size_t s = i;
        while (i < w.size() && !white(w[i]) && w[i] != '>') ++i;
        attr.value = AttrUnquoted{w.substr(s, i - s)};
      }
    }
    tag.attrs.push_back(attr);
  }
  return std::nullopt;
}

// The first of repeated attributes wins and names are compared with case. The pointer goes into
// the tag's own vector and is valid only as long as that is unchanged.
const TagAttr* first(const Tag& tag, std::string_view name) {
  for (const auto& a : tag.attrs)
    if (a.name == name) return &a;
  return nullptr;
}

std::string_view trim_end_of(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// A <Navigate> written as a route's element (possibly inside wrappers) is a route redirect.
bool route_element(std::string_view prefix) {
  // Each round steps out of one wrapper, so up to three can surround the component before the
  // fourth check. For element={<Suspense><Navigate the first round removes <Suspense> and the
  // second finds element={.
  for (int check = 0; check < 4; ++check) {
    // Blanks and an opening parenthesis are dropped because multi-line JSX is often written as
    // element={( with the tag on the next line.
    prefix = trim_end_of(prefix, "\t\n\f\r (");
    if (prefix.ends_with("element={") || prefix.ends_with("element=") || prefix.ends_with("element:")) return true;
    if (!prefix.ends_with('>')) return false;
    std::string_view inner = prefix.substr(0, prefix.size() - 1);
    size_t lt = inner.rfind('<');
    if (lt == std::string_view::npos) return false;
    std::string_view name = inner.substr(lt + 1);
    // Cuts the attributes off, so <Suspense fallback={null}> is compared as Suspense. The short
    // fragment <> leaves an empty name and is accepted as a wrapper.
    size_t stop = 0;
    while (stop < name.size() && !white(name[stop]) && name[stop] != '/') ++stop;
    name = name.substr(0, stop);
    if (name.size() >= 6 && name.starts_with("React.")) name.remove_prefix(6);
    if (!name.empty() && name != "StrictMode" && name != "Suspense" && name != "Fragment") return false;
    prefix = prefix.substr(0, lt);
  }
  return false;
}

std::string_view text_of(const AttrValue& v) {
  if (auto* q = std::get_if<AttrQuoted>(&v)) return q->text;
  if (auto* b = std::get_if<AttrBraced>(&v)) return b->text;
  if (auto* u = std::get_if<AttrUnquoted>(&v)) return u->text;
  return {};
}

}  // namespace

// Plain text is itself the target, while braces hold an expression that may lead to several
// places: to={ok ? "/x" : "/y"} gives two. An attribute without a value gives none.
std::vector<NavTarget> attr_targets(const AttrValue& value) {
  if (std::holds_alternative<AttrNoValue>(value)) return {};
  if (auto* b = std::get_if<AttrBraced>(&value)) return targets_of_expr(b->text, 0);
  return {normalize_target(text_of(value))};
}

// For bound attributes, whose quoted text is code: :to="'/home'" holds the expression '/home' in
// quotes. Read by attr_targets, the inner quotes would stay and make the target dynamic.
std::vector<NavTarget> attr_expr_targets(const AttrValue& value) {
  if (std::holds_alternative<AttrNoValue>(value)) return {};
  return targets_of_expr(text_of(value), 0);
}

void tag_forms(std::string_view text, const RouterContext& ctx, NavLinkSink& sink) {
  size_t skip = 0;
  // A tag ends at a '>' inside its window: a '<' with none there is passed over unread.
  size_t next_gt = text.find('>');
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    // A '<' within a tag already read belongs to its attributes and is passed over. When read_tag
    // fails, skip stays put and the next '<' gets its own try.
    if (at < skip) continue;
    // The '>' position only moves forward, so the file is not searched again for each '<'.
    if (next_gt != std::string_view::npos && next_gt < at) next_gt = text.find('>', at);
    if (next_gt == std::string_view::npos || next_gt - at >= kTagWindow) continue;
    auto tag = read_tag(text, at);
    if (!tag) continue;
    skip = tag->end;
    auto push = [&](std::vector<NavTarget> targets, bool href) {
      push_links(sink, targets, href, false, at);
    };
    // Only the React checks use the part after the last dot; the Vue, base and link checks need
    // the full tag name.
    std::string_view comp = tag->name;
    if (size_t dot = comp.rfind('.'); dot != std::string_view::npos) comp = comp.substr(dot + 1);
    bool next_marked = false;
    if (ctx.react_links) {
      if (comp == "Link" || comp == "NavLink") {
        if (const TagAttr* to = first(*tag, "to")) {
          push(attr_targets(to->value), false);
        } else if (comp == "Link" && !tag->attrs.empty() && ctx.next_link) {
          // A Link without to is taken as a Next.js link. The flag keeps the general href branch
          // below from recording the same attribute a second time as a plain anchor.
          if (const TagAttr* href = first(*tag, "href")) push(attr_targets(href->value), false);
          next_marked = true;
        }
      } else if (comp == "Navigate") {
        // Such a redirect is part of the route definition and not a link on a page, so the whole
        // tag is left out.
        if (route_element(text.substr(0, at))) continue;
        if (const TagAttr* to = first(*tag, "to")) push(attr_targets(to->value), false);
      }
    }
    if (ctx.vue_links && (tag->name == "RouterLink" || tag->name == "router-link")) {
      if (tag->attrs.empty()) continue;
      if (const TagAttr* to = first(*tag, "to")) push(attr_targets(to->value), false);
      else if (const TagAttr* bound = first(*tag, ":to")) push(attr_expr_targets(bound->value), false);
      else if (const TagAttr* vbind = first(*tag, "v-bind:to")) push(attr_expr_targets(vbind->value), false);
    }
    // These attributes are read on any tag, whatever the context says. The bracketed form holds an
    // expression, the plain one a literal path.
    if (const TagAttr* rl = first(*tag, "routerLink")) push(attr_targets(rl->value), false);
    if (const TagAttr* rl = first(*tag, "[routerLink]")) push(attr_expr_targets(rl->value), false);
    // The lower-case base and link elements carry document settings and resources in href, not
    // navigation.
    if (next_marked || tag->name == "base" || tag->name == "link" || tag->attrs.empty()) continue;
    if (const TagAttr* href = first(*tag, "href")) {
      push(attr_targets(href->value), true);
    } else {
      // The first bound spelling present wins, so a tag carrying two of them is recorded once.
      for (std::string_view name : {":href", "v-bind:href", "[href]"})
        if (const TagAttr* a = first(*tag, name)) {
          push(attr_expr_targets(a->value), true);
          break;
        }
    }
  }
}

}  // namespace vesk::parsers::code::extractors::nav_links
