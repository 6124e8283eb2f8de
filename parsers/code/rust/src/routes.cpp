// Routes registered by method chains, found by byte scans of the raw text: `.route("/p",
// get(h).post(h2))` with the verbs inside the call, and `.at("/p", get(h))` and
// `Router::with_path("/p").get(h)` with the verbs beside the path literal.
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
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


constexpr size_t kNone = std::string_view::npos;

bool route_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The last non-blank byte before `i`; npos when there is none.
size_t back_nonspace(std::string_view src, size_t i) {
  while (i > 0 && route_space(src[i - 1])) --i;
  return i == 0 ? kNone : i - 1;
}

// The opening quote of the literal whose closing quote is at `close`; npos when none.
size_t back_literal_open(std::string_view src, size_t close) {
  for (size_t i = close; i > 0; --i) {
    if (src[i - 1] != '"') continue;
    size_t slashes = 0;
    while (i - 1 > slashes && src[i - 2 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 0) return i - 1;
  }
  return kNone;
}

// Walks back from `i` (exclusive) to the bracket that opens the expression holding `i`:
// its offset, or npos at a statement or block start (`;`, an unmatched `{`) or the text start.
size_t back_enclosing_open(std::string_view src, size_t i) {
  size_t depth = 0;
  while (i > 0) {
    char c = src[--i];
    if (c == '"') {
      i = back_literal_open(src, i);
      if (i == kNone) return kNone;
    } else if (c == ')' || c == ']' || c == '}') {
      ++depth;
    } else if (c == '(' || c == '[' || c == '{') {
      if (depth == 0) return c == '(' ? i : kNone;
      --depth;
    } else if (c == ';' && depth == 0) {
      return kNone;
    }
  }
  return kNone;
}

// The start of the path expression (`web::resource`, `scope`) ending just before `end`.
size_t back_path_start(std::string_view src, size_t end) {
  size_t i = end;
  while (i > 0 && (route_ident_byte(src[i - 1]) || src[i - 1] == ':')) --i;
  return i;
}

// One call of a builder chain: the callee's last path segment, where its text starts, and
// its first argument when that is a plain literal.
struct ChainCall {
  std::string_view name;
  size_t start = kNone;
  std::optional<std::string_view> literal;
};

// The call whose closing parenthesis is at `close`.
std::optional<ChainCall> chain_call_at(std::string_view src, size_t close) {
  size_t depth = 0, open = kNone;
  for (size_t i = close + 1; i > 0;) {
    char c = src[--i];
    if (c == '"') {
      i = back_literal_open(src, i);
      if (i == kNone) return std::nullopt;
    } else if (c == ')') {
      ++depth;
    } else if (c == '(' && --depth == 0) {
      open = i;
      break;
    }
  }
  if (open == kNone) return std::nullopt;
  ChainCall call;
  call.start = back_path_start(src, open);
  std::string_view callee = src.substr(call.start, open - call.start);
  size_t sep = callee.rfind("::");
  call.name = sep == kNone ? callee : callee.substr(sep + 2);
  size_t a = open + 1;
  while (a < close && route_space(src[a])) ++a;
  if (a < close && src[a] == '"') {
    size_t q = route_literal_end(src, a);
    size_t after = q == kNone ? kNone : q + 1;
    while (after != kNone && after < close && route_space(src[after])) ++after;
    if (after == close) call.literal = src.substr(a + 1, q - a - 1);
  }
  return call;
}

// What a builder chain ending at the `.` at `dot` is made on: the `scope(...)` or
// `resource(...)` call it starts from, or none when it starts from anything else.
struct ChainRoot {
  std::optional<ChainCall> call;
  bool known = true;  // false when the chain cannot be read back
};

// Roots already read back, by the closing parenthesis of a call in their chain: a long chain
// is read back once, not once per call on it.
using RootMemo = std::unordered_map<size_t, ChainRoot>;

ChainRoot chain_root(std::string_view src, size_t dot, RootMemo& memo) {
  std::vector<size_t> seen;
  auto done = [&](ChainRoot r) {
    for (size_t j : seen) memo.emplace(j, r);
    return r;
  };
  while (true) {
    size_t j = back_nonspace(src, dot);
    if (j == kNone || src[j] != ')') return done({});
    if (auto it = memo.find(j); it != memo.end()) return done(it->second);
    seen.push_back(j);
    std::optional<ChainCall> call = chain_call_at(src, j);
    if (!call) return done({std::nullopt, false});
    if (call->name == "scope" || call->name == "resource") return done({call, true});
    size_t d = back_nonspace(src, call->start);
    if (d == kNone || src[d] != '.') return done({});
    dot = d;
  }
}

// The prefix the enclosing `.service(web::scope("…")…)` calls put before an expression
// starting at `at`; nullopt when one of those scopes has no literal path.
std::optional<std::string> outer_scope_prefix(std::string_view src, size_t at, RootMemo& memo) {
  std::string prefix;
  while (true) {
    size_t open = back_enclosing_open(src, at);
    if (open == kNone) return prefix;
    size_t name_start = back_path_start(src, open);
    std::string_view name = src.substr(name_start, open - name_start);
    if (name.empty()) {  // a tuple of services
      at = open;
      continue;
    }
    if (name != "service") return prefix;
    size_t d = back_nonspace(src, name_start);
    if (d == kNone || src[d] != '.') return prefix;
    ChainRoot root = chain_root(src, d, memo);
    if (!root.known) return std::nullopt;
    if (!root.call) return prefix;
    if (root.call->name != "scope" || !root.call->literal) return std::nullopt;
    prefix = std::string(*root.call->literal) + prefix;
    at = root.call->start;
  }
}

// The function named in the window's `.to(handler)`, empty when there is none.
std::string_view to_handler(std::string_view window) {
  size_t t = window.find(".to(");
  if (t == kNone) return {};
  size_t h = t + 4;
  while (h < window.size() && route_space(window[h])) ++h;
  size_t e = h;
  while (e < window.size() && (route_ident_byte(window[e]) || window[e] == ':')) ++e;
  return window.substr(h, e - h);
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
  RootMemo memo;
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
    size_t first = a;
    while (first < src.size() && route_space(src[first])) ++first;
    const bool literal_first = first < src.size() && src[first] == '"';
    std::string path;
    size_t close;
    if (literal_first) {
      const size_t open = first;
      if (open + 1 >= src.size()) return;
      size_t close_quote = route_literal_end(src, open);
      if (close_quote == std::string_view::npos) return;
      path = std::string(src.substr(open + 1, close_quote - open - 1));
      close = route_call_close(src, a);
      if (close == std::string_view::npos) {
        p = close_quote + 1;
        continue;
      }
    } else {
      close = route_call_close(src, a);
      if (close == std::string_view::npos) return;
    }
    std::string_view window = src.substr(a, close - a);
    // The served path: the literal of a `resource(…)` the chain is made on (when the call
    // has none of its own) after those of the scopes around it.
    ChainRoot root = chain_root(src, hit, memo);
    std::optional<std::string> composed;
    if (!root.known) {
      composed = std::nullopt;
    } else if (!root.call) {
      composed = literal_first ? std::optional<std::string>(path) : std::nullopt;
    } else if (!root.call->literal || (root.call->name == "resource") == literal_first) {
      composed = std::nullopt;
    } else if (std::optional<std::string> outer = outer_scope_prefix(src, root.call->start, memo)) {
      composed = *outer + std::string(*root.call->literal) + (literal_first ? path : "");
    }
    if (!composed) {
      ++st.unliteral_route_paths;
      p = close + 1;
      continue;
    }
    path = std::move(*composed);
    const std::string_view to = to_handler(window);
    for (std::string_view verb : kRouteVerbs) {
      std::string needle = std::string(verb) + "(";
      size_t at = route_free_needle(window, needle);
      if (at == std::string_view::npos) {
        std::string method = "Method::" + upper_ascii(verb);
        at = window.find(method);
        if (at == std::string_view::npos || to.empty() ||
            (at + method.size() < window.size() && route_ident_byte(window[at + method.size()])))
          continue;
      }
      std::string upper = upper_ascii(verb);
      std::string label = code_domain::route_label(upper, path);
      if (!labels.insert(label).second) continue;
      add_text_route(upper, path, repo, st);
      const NodeId route = st.out.nodes.back().id;
      std::string_view handler = to;
      if (handler.empty()) {
        size_t h = at + needle.size(), e = h;
        while (e < window.size() && (route_ident_byte(window[e]) || window[e] == ':')) ++e;
        handler = window.substr(h, e - h);
      }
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
