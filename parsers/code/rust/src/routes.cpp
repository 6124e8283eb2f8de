// Routes registered by method chains, found by byte scans of the raw text: `.route("/p",
// get(h).post(h2))` with the verbs inside the call, and `.at("/p", get(h))` and
// `Router::with_path("/p").get(h)` with the verbs beside the path literal.
#include <array>
#include <set>

#include "rust.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/nodes.hpp"

namespace vesk::parsers::code::rust {
namespace {

constexpr std::array<std::string_view, 7> kRouteVerbs = {"get",    "post", "put",    "patch",
                                                         "delete", "head", "options"};

bool route_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The offset of the quote closing a literal whose opening quote is at `open`; a backslash
// skips the byte after it. npos when the text ends first.
size_t route_literal_end(std::string_view src, size_t open) {
  size_t i = open + 1;
  while (i < src.size() && src[i] != '"') i += src[i] == '\\' ? 2 : 1;
  return i < src.size() ? i : std::string_view::npos;
}

// The parenthesis closing a call whose arguments start at `from` (depth 1 there), double-quoted
// literals skipped whole; npos when the text ends first.
size_t route_call_close(std::string_view src, size_t from) {
  size_t depth = 1;
  for (size_t i = from; i < src.size(); ++i) {
    char c = src[i];
    if (c == '"') {
      i = route_literal_end(src, i);
      if (i == std::string_view::npos) return i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

// The first place of `needle` in `window` at its start or after a non-identifier byte.
size_t route_free_needle(std::string_view window, std::string_view needle) {
  for (size_t at = window.find(needle); at != std::string_view::npos;
       at = window.find(needle, at + 1)) {
    if (at == 0 || !route_ident_byte(window[at - 1])) return at;
  }
  return std::string_view::npos;
}

}  // namespace

void add_text_route(std::string_view verb, std::string_view path, RepoId repo,
                    RustParseState& st) {
  std::string label = code_domain::route_label(verb, path);
  add_node(st.out, repo, graph::NodeKind::ROUTE, label, label, std::nullopt,
           {graph::text_cell(graph::CellType::ROUTE_METHOD, std::string(verb))});
  st.out.nodes.back().confidence = graph::Confidence::Medium;
}

void scan_route_calls(std::string_view src, RepoId repo, RustParseState& st) {
  constexpr std::string_view kNeedle = ".route(";
  std::set<std::string> labels;
  size_t p = 0;
  // Hits come in source order: rows are counted on from the last one.
  size_t counted = 0;
  uint32_t row = 0;
  auto row_at = [&](size_t at) {
    row += extractors::line_of_offset(src.substr(counted), at - counted);
    counted = at;
    return row;
  };
  while (true) {
    size_t hit = src.find(kNeedle, p);
    if (hit == std::string_view::npos) return;
    const size_t a = hit + kNeedle.size();
    size_t open = src.find('"', a);
    if (open == std::string_view::npos) {
      p = a;
      continue;
    }
    if (open + 1 >= src.size()) return;
    size_t close_quote = route_literal_end(src, open);
    if (close_quote == std::string_view::npos) return;
    std::string_view path = src.substr(open + 1, close_quote - open - 1);
    size_t close = route_call_close(src, a);
    if (close == std::string_view::npos) {
      p = close_quote + 1;
      continue;
    }
    std::string_view window = src.substr(a, close - a);
    for (std::string_view verb : kRouteVerbs) {
      std::string needle = std::string(verb) + "(";
      size_t at = route_free_needle(window, needle);
      if (at == std::string_view::npos) continue;
      std::string upper = upper_ascii(verb);
      std::string label = code_domain::route_label(upper, path);
      if (!labels.insert(label).second) continue;
      add_text_route(upper, path, repo, st);
      const NodeId route = st.out.nodes.back().id;
      size_t h = at + needle.size(), e = h;
      while (e < window.size() && (route_ident_byte(window[e]) || window[e] == ':')) ++e;
      std::string_view handler = window.substr(h, e - h);
      size_t sep = handler.rfind("::");
      std::string_view short_name = sep == std::string_view::npos ? handler : handler.substr(sep + 2);
      if (short_name.empty()) continue;
      char c0 = short_name.front();
      if (!((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z') || c0 == '_')) continue;
      st.out.unresolved.push_back(graph::UnresolvedRef{
          route, st.module.value_or(0), graph::QBare{std::string(short_name)},
          graph::EdgeCategory::HANDLED_BY, row_at(a)});
    }
    p = close + 1;
  }
}

// The verbs of one path are looked for just after its literal. An `.at(` call's verbs are its
// own arguments, so its window ends at its closing parenthesis; a `Router::with_path(` call's
// verbs follow the call, so its window reaches 256 bytes past it but stops at the next path
// call, whose verbs are not this path's.
void scan_verb_window_routes(std::string_view src, std::string_view needle, RepoId repo,
                             RustParseState& st) {
  constexpr std::string_view kAt = ".at(";
  constexpr std::string_view kWithPath = "Router::with_path(";
  const bool inside_call = needle == kAt;
  std::set<std::string> labels;
  size_t p = 0;
  while (true) {
    size_t hit = src.find(needle, p);
    if (hit == std::string_view::npos) return;
    const size_t a = hit + needle.size();
    size_t open = src.find('"', a);
    if (open == std::string_view::npos) {
      p = a;
      continue;
    }
    if (open + 1 >= src.size()) return;
    size_t q = route_literal_end(src, open);
    if (q == std::string_view::npos) return;
    std::string_view path = src.substr(open + 1, q - open - 1);
    if (path.empty() || path.front() != '/') {
      p = q + 1;
      continue;
    }
    size_t close = route_call_close(src, a);
    if (close == std::string_view::npos || !(q < close)) {
      p = q + 1;
      continue;
    }
    size_t end;
    if (inside_call) {
      end = close;
    } else {
      end = std::min(src.size(), close + 257);
      size_t next = std::min(src.find(kAt, close), src.find(kWithPath, close));
      if (next != std::string_view::npos && next < end) {
        end = next;
      } else if (end < src.size() && (static_cast<unsigned char>(src[end]) & 0xC0) == 0x80) {
        while (end > q + 1 && (static_cast<unsigned char>(src[end]) & 0xC0) == 0x80) --end;
        ++st.snapped_verb_windows;
      }
    }
    std::string_view window = src.substr(q + 1, end - (q + 1));
    for (std::string_view verb : kRouteVerbs) {
      std::string call = std::string(verb) + "(";
      bool counts = window.find("." + call) != std::string_view::npos ||
                    route_free_needle(window, call) != std::string_view::npos;
      if (!counts) continue;
      std::string upper = upper_ascii(verb);
      if (labels.insert(code_domain::route_label(upper, path)).second)
        add_text_route(upper, path, repo, st);
    }
    p = close + 1;
  }
}

}  // namespace vesk::parsers::code::rust
