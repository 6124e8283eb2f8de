// Navigation links in script files and component templates: the gate, the router context of
// a file, router and navigate calls, `location` assignments and calls, and URLs built on
// `location.origin`. Comments are blanked first so offsets and lines stay those of the source.
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/extractors/nav_links.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/shared_helpers.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::extractors::nav_links {
namespace {

// A file with none of these strings skips the router, tag and `location` forms, but it can still
// yield links through kOriginNeedle, which extract tests separately.
constexpr std::string_view kGate[] = {"@angular/router", "routerLink",   "react-router",   "next/link",
                                      "next/router",     "next/navigation", "vue-router", "$router",
                                      "<router-link",    "<RouterLink"};
constexpr std::string_view kOriginNeedle = "location.origin";
// The gate and the origin needle, read from the file's presence pass.
constexpr auto kPresenceNeedles = [] {
  // The extra last slot takes the origin needle. Filling the rest from kGate keeps the two lists
  // in step when a gate string is added.
  std::array<std::string_view, std::size(kGate) + 1> out{};
  for (size_t i = 0; i < std::size(kGate); ++i) out[i] = kGate[i];
  out[std::size(kGate)] = kOriginNeedle;
  return out;
}();
constexpr std::string_view kRouterLibraries[] = {"next/router", "next/navigation", "vue-router"};
// Compared with the last name before the parenthesis, so `axios.get(` matches through `get`. An
// origin URL passed first to one of these is a request, not a page link.
constexpr std::string_view kNetworkCalls[] = {"ky",    "get",     "put",       "post",       "head",
                                              "fetch", "patch",   "axios",     "delete",     "request",
                                              "WebSocket", "sendBeacon", "EventSource"};
constexpr std::string_view kPlaceholder = "${...}";
// A template literal must close within this many bytes of its opening tick, or origin_forms takes
// nothing from it.
constexpr size_t kOriginWindow = 1024;

bool contains(std::string_view s, std::string_view n) { return s.find(n) != std::string_view::npos; }
bool ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The preceding byte, if any, is no identifier byte; a '.' is allowed.
bool free_before(std::string_view s, size_t at) { return at == 0 || !ident_byte(s[at - 1]); }

// Empty when s ends in some other byte. bound_names relies on that to drop destructuring: before
// `= useRouter(`, the text `{ push }` ends in a brace and gives no name.
std::string_view ident_run_at_end(std::string_view s) {
  size_t i = s.size();
  while (i > 0 && ident_byte(s[i - 1])) --i;
  return s.substr(i);
}

std::vector<size_t> matches(std::string_view s, std::string_view needle) {
  std::vector<size_t> out;
  // Advancing by one byte, not by the needle's length, also finds overlapping matches. Offsets
  // come out in increasing order.
  for (size_t at = s.find(needle); at != std::string_view::npos; at = s.find(needle, at + 1)) out.push_back(at);
  return out;
}

// `arg` is where the argument starts and `offset` is where the link is reported. Without an
// argument extent nothing is pushed.
void push_argument(NavLinkSink& sink, std::string_view text, size_t arg, size_t offset, bool href) {
  if (auto a = argument_extent(text, arg)) push_links(sink, targets_of_expr(*a, 0), href, false, offset);
}

RouterContext router_context(std::string_view text, std::string_view language) {
  RouterContext ctx;
  // For Angular no router names or navigate functions are gathered, so `.navigate(` and
  // `.navigateByUrl(` are the call forms left that need no context.
  if (language == "angular") return ctx;
  ctx.react_links = ctx.vue_links = true;
  ctx.next_link = contains(text, "next/link");
  ctx.next_navigation = contains(text, "next/navigation");
  // The names added are the same whichever library matched, so the first hit ends the loop.
  for (auto lib : kRouterLibraries) {
    if (!contains(text, lib)) continue;
    push_unique("router", ctx.router_names);
    push_unique("Router", ctx.router_names);
    for (const auto& n : bound_names(text, "useRouter(")) push_unique(n, ctx.router_names);
    break;
  }
  if (contains(text, "$router")) push_unique("$router", ctx.router_names);
  if (contains(text, "react-router")) {
    push_unique("history", ctx.router_names);
    for (const auto& n : bound_names(text, "useHistory(")) push_unique(n, ctx.router_names);
    ctx.navigate_fns = bound_names(text, "useNavigate(");
  }
  return ctx;
}

void location_forms(std::string_view text, NavLinkSink& sink) {
  constexpr std::string_view kHref = "location.href";
  for (size_t at : matches(text, kHref)) {
    // `window.location.href` passes because a dot may precede; `mylocation.href` does not.
    if (!free_before(text, at)) continue;
    std::string_view rest = vesk::text::trim_start(text.substr(at + kHref.size()));
    // Only assignments count: a plain read has no `=` next, and a comparison begins with `==`.
    if (!rest.starts_with('=') || rest.starts_with("==")) continue;
    // rest is a suffix of text, so the difference in size is the offset of the `=`.
    size_t eq = text.size() - rest.size();
    if (auto e = expression_at(text, eq + 1)) push_links(sink, targets_of_expr(*e, 0), true, false, at);
  }
  for (std::string_view needle : {"location.assign(", "location.replace("})
    for (size_t at : matches(text, needle))
      if (free_before(text, at)) push_argument(sink, text, at + needle.size(), at, true);
}

// Quoted pieces lose their quotes and others become the placeholder, so `'/u/'` and `id` give
// `/u/${...}`.
std::string origin_text(std::span<const std::string_view> pieces) {
  std::string out;
  for (auto piece : pieces) {
    piece = vesk::text::trim(piece);
    if (is_quoted_literal(piece)) out += piece.substr(1, piece.size() - 2);
    else out += kPlaceholder;
  }
  return out;
}

void origin_forms(std::string_view text, NavLinkSink& sink) {
  constexpr std::string_view kOrigin = "location.origin";
  for (size_t at : matches(text, kOrigin)) {
    size_t after = at + kOrigin.size();
    // Rejects longer names such as `location.originalUrl`.
    if (after < text.size() && ident_byte(text[after])) continue;
    // Walks back over the receiver, so start is the first byte of `window.location.origin`. The
    // template and network tests both look at what precedes the whole expression.
    size_t start = at;
    while (start > 0 && (ident_byte(text[start - 1]) || text[start - 1] == '.')) --start;
    std::string_view rest = vesk::text::trim_start(text.substr(after));
    // With `${window.location.origin}/x` in ticks at offset 0, start is 3, the closing brace is at
    // 25 and the closing tick at 28, so the path is the two bytes from 26, `/x`.
    if (start >= 3 && text.substr(start - 3, 3) == "`${") {
      size_t tick = start - 3;
      if (!rest.starts_with('}') || in_network_call(text, tick)) continue;
      std::string_view window = utf8_prefix(text.substr(tick), kOriginWindow);
      size_t end = skip_string(window, 0, 0);
      // An end below 2 would be the opening tick itself; the last byte must be a real closing tick
      // inside the window.
      if (end < 2 || end > window.size() || window[end - 1] != '`') continue;
      size_t brace = text.size() - rest.size();
      size_t close = tick + end - 1;
      // Keeps the unsigned length below from wrapping when the literal closes before the brace.
      if (brace + 1 > close) continue;
      push_origin_target(sink, text.substr(brace + 1, close - brace - 1), at);
      continue;
    }
    if (!rest.starts_with('+') || in_network_call(text, start)) continue;
    auto e = expression_at(text, start);
    if (!e) continue;
    auto pieces = split_top_level(*e, '+');
    // The first piece is the origin itself and is dropped, so at least one more is needed to form
    // a path.
    if (pieces.size() < 2) continue;
    push_origin_target(sink, origin_text(std::span(pieces).subspan(1)), at);
  }
}

}  // namespace

std::string blank_comments(std::string_view text, bool script) {
  std::string out;
  bool any = false;
  auto blank = [&](size_t a, size_t b) {
    // The copy is made at the first comment, so text without comments is only scanned.
    if (!any) {
      out.assign(text);
      any = true;
    }
    // Each byte is replaced in place and newlines stay, which keeps both length and line numbers.
    for (size_t k = a; k < b; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (script && is_quote(c)) {
      // Strings are skipped so that a `//` inside a URL is not taken for a comment. The max forces
      // progress of at least one byte.
      i = std::max(i + 1, skip_string(text, i, 0));
      continue;
    }
    if (script && c == '/' && i + 1 < n && text[i + 1] == '/') {
      size_t e = text.find('\n', i);
      if (e == std::string_view::npos) e = n;
      blank(i, e);
      i = e;
      continue;
    }
    if (script && c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t e = text.find("*/", i + 2);
      // An unclosed comment runs to the end of the text.
      e = e == std::string_view::npos ? n : e + 2;
      blank(i, e);
      i = e;
      continue;
    }
    if (c == '<' && text.substr(i).starts_with("<!--")) {
      size_t e = text.find("-->", i + 4);
      e = e == std::string_view::npos ? n : e + 3;
      blank(i, e);
      i = e;
      continue;
    }
    ++i;
  }
  // If the blanked copy is not valid UTF-8, the source is returned with its comments in place.
  if (!any || !vesk::text::valid_utf8(out)) return std::string(text);
  return out;
}

std::vector<std::string> bound_names(std::string_view text, std::string_view needle) {
  std::vector<std::string> out;
  for (size_t at : matches(text, needle)) {
    if (at > 0 && (ident_byte(text[at - 1]) || text[at - 1] == '.')) continue;
    std::string_view before = vesk::text::trim_end(text.substr(0, at));
    if (!before.ends_with('=')) continue;
    before.remove_suffix(1);
    // One `=` is already removed, so another operator byte here means `==`, `!=`, `<=` or `>=`,
    // which bind no name.
    if (!before.empty() && std::string_view("<=!>").find(before.back()) != std::string_view::npos) continue;
    std::string_view name = ident_run_at_end(vesk::text::trim_end(before));
    if (!name.empty()) push_unique(name, out);
  }
  return out;
}

std::vector<size_t> call_arg_starts(std::string_view text, std::string_view needle) {
  std::vector<size_t> out;
  for (size_t at : matches(text, needle)) {
    if (at > 0 && (ident_byte(text[at - 1]) || text[at - 1] == '.')) continue;
    // A declaration such as `function redirect(` lists parameters, not a target.
    if (vesk::text::trim_end(text.substr(0, at)).ends_with("function")) continue;
    out.push_back(at + needle.size());
  }
  return out;
}

void call_forms(std::string_view text, const RouterContext& ctx, NavLinkSink& sink) {
  // These two methods match on any receiver; the router names are needed only for push and
  // replace.
  for (std::string_view needle : {".navigate(", ".navigateByUrl("})
    for (size_t at : matches(text, needle)) push_argument(sink, text, at + needle.size(), at, false);
  std::vector<std::string> fns = ctx.navigate_fns;
  if (ctx.next_navigation) {
    fns.emplace_back("redirect");
    fns.emplace_back("permanentRedirect");
  }
  for (const auto& name : fns)
    for (size_t arg : call_arg_starts(text, name + "(")) push_argument(sink, text, arg, arg, false);
  for (const auto& name : ctx.router_names)
    for (std::string_view method : {".push(", ".replace("}) {
      std::string needle = name + std::string(method);
      // `router` does not match inside `$router.push(`, as `$` is an identifier byte, while
      // `this.$router.push(` does match for `$router`.
      for (size_t at : matches(text, needle))
        if (free_before(text, at)) push_argument(sink, text, at + needle.size(), at, false);
    }
}

// True only when p is the first argument, directly after the parenthesis.
bool in_network_call(std::string_view text, size_t p) {
  std::string_view before = vesk::text::trim_end(text.substr(0, std::min(p, text.size())));
  if (!before.ends_with('(')) return false;
  before.remove_suffix(1);
  std::string_view name = ident_run_at_end(vesk::text::trim_end(before));
  return std::find(std::begin(kNetworkCalls), std::end(kNetworkCalls), name) != std::end(kNetworkCalls);
}

void push_origin_target(NavLinkSink& sink, std::string_view path, size_t offset) {
  if (path.empty()) return;
  // What follows the origin must begin with one slash to be a path; a leading `${` makes the
  // target dynamic, and other text is dropped.
  if (path.front() == '/' && (!path.starts_with("//") || path == "/")) {
    push_links(sink, {normalize_target(path)}, false, true, offset);
  } else if (path.starts_with("${") && path.size() > 1) {
    push_links(sink, {DynamicTarget{}}, false, true, offset);
  }
}

std::span<const std::string_view> presence_needles() { return kPresenceNeedles; }

NavLinks extract(std::string_view source, std::string_view language, graph::NodeId module,
                 const NeedlePresence* needles) {
  bool aware = std::any_of(std::begin(kGate), std::end(kGate),
                           [&](std::string_view g) { return holds(needles, source, g); });
  bool origin = holds(needles, source, kOriginNeedle);
  if (!aware && !origin) return {};
  std::string blanked = blank_comments(source, true);
  std::string_view text = blanked;
  // The sink is built over blanked, which therefore has to outlive finish.
  NavLinkSink sink = make_sink(text, module);
  if (aware) {
    RouterContext ctx = router_context(text, language);
    call_forms(text, ctx, sink);
    tag_forms(text, ctx, sink);
    location_forms(text, sink);
  }
  if (origin) origin_forms(text, sink);
  return finish(std::move(sink));
}

NavLinks extract_template_links(std::string_view source, graph::NodeId module) {
  std::string blanked = blank_comments(source, false);
  std::string_view text = blanked;
  NavLinkSink sink = make_sink(text, module);
  // With no router names, template calls are limited to the `.navigate(` and `.navigateByUrl(`
  // forms.
  RouterContext none;
  call_forms(text, none, sink);
  tag_forms(text, none, sink);
  NavLinks out = finish(std::move(sink));
  out.template_ = out.refs.size();
  return out;
}

}  // namespace vesk::parsers::code::extractors::nav_links
