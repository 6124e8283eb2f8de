// What a fn or method body calls and which enum variants it names. Calls written inside
// macro invocations are found by a scan of the macro's tokens, since the grammar leaves macro
// arguments unparsed.
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "rust.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::rust {
namespace {

using graph::CallQualifier;

// A receiver's text is kept up to this many bytes: a chain of d calls would otherwise hold
// d receivers of up to d calls each.
constexpr size_t kMaxReceiverText = 1024;

// A single name from this list before parentheses is no call: `match (a, b)` inside a macro looks
// just like `f(a, b)` once it is only tokens.
constexpr std::string_view kRustKeywords[] = {
    "as",     "async", "await", "break", "const",  "continue", "dyn",    "else",  "enum",
    "extern", "false", "fn",    "for",   "if",     "impl",     "in",     "let",   "loop",
    "match",  "mod",   "move",  "mut",   "pub",    "ref",      "return", "static", "struct",
    "trait",  "true",  "type",  "unsafe", "use",   "where",    "while",  "yield"};

bool is_rust_keyword(std::string_view s) {
  for (std::string_view k : kRustKeywords)
    if (s == k) return true;
  return false;
}

// ASCII only: an empty name or one that starts with a non-ASCII capital gives false.
bool starts_ascii_capital(std::string_view s) {
  return !s.empty() && s.front() >= 'A' && s.front() <= 'Z';
}

// Macros whose second argument is a pattern. Without this, `Some(y)` in `matches!(x, Some(y))`
// would be recorded as a call to Some.
bool matches_family(std::string_view name) {
  return name == "matches" || name == "assert_matches" || name == "debug_assert_matches";
}

// Inside token trees the grammar gives `default`, `union` and `gen` tokens of their own kind;
// as path segments and method names they are plain names (`Config::default()`).
bool token_is_name(std::string_view k) {
  return k == "identifier" || k == "default" || k == "union" || k == "gen";
}

// A token tree's first child is its opening delimiter, which is how `(…)`, `[…]` and `{…}` are
// told apart.
bool is_tree_with(TSNode n, std::string_view open) {
  if (!is_kind(n, "token_tree") || ts_node_child_count(n) == 0) return false;
  return kind(ts_node_child(n, 0)) == open;
}

// What stays the same through the whole recursion of one body's macro scans; the source and the
// state are borrowed, and calls are appended to the state's output.
struct MacroScan {
  std::string_view src;
  NodeId caller;
  RustParseState& st;
};

// Whether token toks[s-1] extends a receiver chain that starts at toks[s].
bool macro_chain_joins(const std::vector<TSNode>& toks, size_t s) {
  // Needs s >= 1. Two names side by side do not join, and `!` joins only before a token tree:
  // `vec![1].len()` keeps its whole receiver, while in `!x.f()` the chain starts at x.
  std::string_view tk = kind(toks[s - 1]);
  std::string_view ak = kind(toks[s]);
  bool after_tree = ak == "token_tree";
  bool after_link = after_tree || ak == "::" || ak == "." || ak == "!" || ak == "?";
  if (tk == "." || tk == "?" || tk == "::") return true;
  if (tk == "!") return after_tree;
  if (tk == "self" || tk == "super" || tk == "crate" || token_is_name(tk) || tk == "token_tree" ||
      tk == "metavariable" || tk == "primitive_type" || tk.ends_with("_literal"))
    return after_link;
  return false;
}

// The start of the receiver chain ending at each token. Whether a chain extends past a token
// depends only on that token and the one after it, so one forward pass serves every method
// call of the tree.
std::vector<size_t> macro_chain_starts(const std::vector<TSNode>& toks) {
  // For the tokens of `a + b.c()` this gives 0 1 2 2 2 2: the dot at 3 has its receiver ending at
  // 2, whose chain starts at 2, so the receiver is `b`.
  std::vector<size_t> start(toks.size(), 0);
  for (size_t x = 1; x < toks.size(); ++x)
    start[x] = macro_chain_joins(toks, x) ? start[x - 1] : x;
  return start;
}

// Here `i` is the index of the dot. A lone `self` gives QSelfMethod, a lone name that does not
// start lower case is taken as a type and gives QAttribute, and the rest keep their receiver as
// text: `self.a.b()` gives "self.a" with the name b.
CallQualifier macro_receiver(const std::vector<TSNode>& toks, const std::vector<size_t>& starts,
                             size_t i, std::string name, std::string_view src) {
  // A dot that opens the token list has nothing before it, so toks[i - 1] must not be read.
  if (i == 0) return graph::QComplexReceiver{"", std::move(name)};
  TSNode p = toks[i - 1];
  std::string_view pk = kind(p);
  bool lone = i == 1 || (kind(toks[i - 2]) != "::" && kind(toks[i - 2]) != ".");
  if (lone && (pk == "self" || token_is_name(pk))) {
    if (pk == "self") return graph::QSelfMethod{std::move(name)};
    std::string_view t = rs_text(p, src);
    if (rust_starts_lower(t)) return graph::QComplexReceiver{std::string(t), std::move(name)};
    return graph::QAttribute{std::string(t), std::move(name)};
  }
  const size_t s = starts[i - 1];
  std::string receiver;
  // Tokens are joined without the blanks between them. The last one added may pass the limit,
  // hence the cut after the loop.
  for (size_t j = s; j < i && receiver.size() < kMaxReceiverText; ++j)
    receiver += rs_text(toks[j], src);
  if (receiver.size() > kMaxReceiverText) receiver = std::string(utf8_prefix(receiver, kMaxReceiverText));
  return graph::QComplexReceiver{std::move(receiver), std::move(name)};
}

// Adds the calls found in one token tree and the trees inside it, and returns how many it added.
// Each nested tree is one level deeper; levels 0 to 31 are read and deeper ones count as 0, which
// bounds the recursion whatever the input nests.
uint64_t scan_macro_tokens(TSNode tree, const MacroScan& m, bool pattern, uint32_t depth) {
  if (depth > 31) return 0;
  std::vector<TSNode> toks = children(tree);
  const size_t n = toks.size();
  std::vector<size_t> starts;  // made on the first method call of this tree
  uint64_t c = 0;
  // In `matches!(x, Some(y) if y.ok())` the first comma sets 1, `Some` and `(y)` are skipped, `if`
  // sets 2, and `y.ok()` is then recorded as usual.
  int pattern_state = 0;  // 0 before the first ',', 1 skipping the pattern, 2 past it
  size_t i = 0;
  while (i < n) {
    TSNode t = toks[i];
    std::string_view k = kind(t);
    if (pattern) {
      if (pattern_state == 0 && k == ",") {
        pattern_state = 1;
        ++i;
        continue;
      }
      if (pattern_state == 1) {
        if (k != "," && k != "if") {
          ++i;
          continue;
        }
        pattern_state = 2;
      }
    }
    // An attribute is stepped over whole, or `#[cfg(test)]` would be recorded as a call to cfg.
    if (k == "#") {
      size_t j = i + 1;
      if (j < n && kind(toks[j]) == "!") ++j;
      if (j < n && is_tree_with(toks[j], "[")) {
        i = j + 1;
        continue;
      }
    }
    if (k == "." && i + 2 < n && token_is_name(kind(toks[i + 1])) &&
        is_tree_with(toks[i + 2], "(")) {
      std::string name(rs_text(toks[i + 1], m.src));
      // An empty vector can stand for "not made yet", since toks holds at least three tokens here.
      if (starts.empty()) starts = macro_chain_starts(toks);
      // The row is that of the method's name, so the calls of a chain split over several lines
      // each get their own row.
      m.st.out.calls.push_back(graph::CallSite{
          m.caller, macro_receiver(toks, starts, i, std::move(name), m.src), rs_row(toks[i + 1])});
      c += 1 + scan_macro_tokens(toks[i + 2], m, false, depth + 1);
      i += 3;
      continue;
    }
    const bool path_start = token_is_name(k) || k == "self" || k == "super" || k == "crate" ||
                            k == "primitive_type";
    // A name after `.` or `::` continues something already begun, so it never starts a path of its
    // own.
    if (path_start && (i == 0 || (kind(toks[i - 1]) != "::" && kind(toks[i - 1]) != "."))) {
      std::vector<std::string_view> segs{rs_text(t, m.src)};
      size_t j = i + 1;
      while (j + 1 < n && kind(toks[j]) == "::" && token_is_name(kind(toks[j + 1]))) {
        segs.push_back(rs_text(toks[j + 1], m.src));
        j += 2;
      }
      // A nested macro may use any delimiter. Only the last path segment decides whether its
      // second argument is a pattern, so `std::matches!` counts too.
      if (j + 1 < n && kind(toks[j]) == "!" && is_kind(toks[j + 1], "token_tree")) {
        ++m.st.macro_invocations;
        c += scan_macro_tokens(toks[j + 1], m, matches_family(segs.back()), depth + 1);
        i = j + 2;
        continue;
      }
      if (j < n && is_tree_with(toks[j], "(")) {
        std::string_view before = i > 0 ? kind(toks[i - 1]) : std::string_view();
        // `let Some(x)`, `struct P(u8)` and `fn f(x)` bind or declare rather than call. A single
        // `self`, `crate` or primitive type is no callee either, but with more segments, as in
        // `self::f(x)`, it is a path and passes.
        bool blocked = before == "struct" || before == "let" || before == "fn" ||
                       (segs.size() == 1 && (!token_is_name(k) || is_rust_keyword(segs[0])));
        if (!blocked) {
          CallQualifier q;
          if (segs.size() == 1) {
            q = graph::QBare{std::string(segs[0])};
          } else {
            // The segments a, b, c of `a::b::c(x)` give the base "a::b" and the name "c".
            std::string base;
            for (size_t s = 0; s + 1 < segs.size(); ++s) {
              if (s) base += "::";
              base += segs[s];
            }
            q = graph::QAttribute{std::move(base), std::string(segs.back())};
          }
          m.st.out.calls.push_back(graph::CallSite{m.caller, std::move(q), rs_row(t)});
          ++c;
        }
        // The parentheses are scanned even when the name before them was blocked, as they may hold
        // calls.
        c += scan_macro_tokens(toks[j], m, false, depth + 1);
        i = j + 1;
        continue;
      }
      // A path that is not called is stepped over up to toks[j], which is looked at next: for
      // `x.f()` that is the dot, where the method call is matched.
      i = j;
      continue;
    }
    if (k == "token_tree") c += scan_macro_tokens(t, m, false, depth + 1);
    ++i;
  }
  return c;
}

// A string literal a method is called on (`"x".into()`) is kept as written, unless the
// redaction of the lines that hold it masks it: the fallback of a secret-named read
// (`env::var("API_TOKEN").unwrap_or("x".into())`) never reaches a stored call site.
std::string literal_receiver(TSNode v, std::string_view src) {
  const size_t b = ts_node_start_byte(v), e = ts_node_end_byte(v);
  const std::string_view lit = src.substr(b, e - b);
  if (lit.size() > kMaxReceiverText) return std::string(utf8_prefix(lit, kMaxReceiverText));
  // The statement may start a few lines above the literal.
  size_t from = b;
  // Each step moves to the newline before, so four steps cover the literal's own line and the
  // three above it. The test from > 0 keeps from - 1 from wrapping round.
  for (int lines = 0; lines < 4 && from > 0 && b - from < 1024; ++lines) {
    const size_t nl = src.rfind('\n', from - 1);
    from = nl == std::string_view::npos ? 0 : nl;
  }
  size_t to = src.find('\n', e);
  if (to == std::string_view::npos) to = src.size();
  const std::string_view around = src.substr(from, to - from);
  const code_domain::Redacted r = code_domain::redact_code(around, code_domain::CodeSyntax::c_like);
  // Copies are counted because the same literal may stand more than once nearby. If fewer remain
  // after redaction, it cannot be told which one was masked, so this one is masked as well.
  auto occurrences = [&](std::string_view text) {
    size_t n = 0;
    for (size_t at = text.find(lit); at != std::string_view::npos; at = text.find(lit, at + 1)) ++n;
    return n;
  };
  if (r.count == 0 || occurrences(r.text) == occurrences(around)) return std::string(lit);
  return "\"***\"";
}

// Reads the callee of a parsed call: `f()` is bare, `a::b()` gives {a, b}, and `Foo.bar()` gives
// {Foo, bar}, because a receiver that does not start lower case is taken as a type name.
CallQualifier call_qualifier(TSNode f, std::string_view src) {
  std::string_view fk = kind(f);
  if (fk == "identifier") return graph::QBare{std::string(rs_text(f, src))};
  if (fk == "scoped_identifier")
    return graph::QAttribute{std::string(rs_text(rs_field(f, RsField::path), src)),
                             std::string(rs_text(rs_field(f, RsField::name), src))};
  if (fk == "field_expression") {
    TSNode v = rs_field(f, RsField::value);
    std::string name(rs_text(rs_field(f, RsField::field), src));
    std::string_view vt = node_utf8_prefix(v, src, kMaxReceiverText);
    if (vt == "self") return graph::QSelfMethod{std::move(name)};
    if (is_kind(v, "identifier") && !rust_starts_lower(vt))
      return graph::QAttribute{std::string(vt), std::move(name)};
    if (is_kind(v, "string_literal")) return graph::QComplexReceiver{literal_receiver(v, src), std::move(name)};
    return graph::QComplexReceiver{std::string(vt), std::move(name)};
  }
  // Any other callee, such as the parenthesized `(f)(x)`, keeps its text as the receiver and has
  // an empty name.
  return graph::QComplexReceiver{std::string(node_utf8_prefix(f, src, kMaxReceiverText)), ""};
}

// Each {type, variant} pair is kept once per body, at the row of the first use visited. The module
// is tested before the insert, so nothing is marked as seen without being stored.
void record_variant_use(TSNode n, std::string_view src, NodeId caller,
                        std::set<std::pair<std::string, std::string>>& seen,
                        RustParseState& st) {
  auto pair = enum_variant_path(n, src);
  if (!pair || !st.module || !seen.insert(*pair).second) return;
  st.out.unresolved.push_back(graph::UnresolvedRef{
      caller, *st.module, graph::QAttribute{pair->first, pair->second},
      graph::EdgeCategory::USES, rs_row(n)});
}

}  // namespace

// A name that starts lower case: an ASCII lower-case letter, '_' or a non-ASCII lower-case
// letter.
bool rust_starts_lower(std::string_view s) {
  if (s.empty()) return false;
  unsigned char b = static_cast<unsigned char>(s.front());
  if ((b >= 'a' && b <= 'z') || b == '_') return true;
  if (b < 0x80) return false;
  int32_t at = 0;
  UChar32 c = 0;
  // Only one code point is decoded. Malformed UTF-8 makes c negative, which counts as not lower
  // case.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  return c >= 0 && u_islower(c);
}

// Text within angle brackets is dropped first, so a `::` inside type arguments cannot be taken for
// the last separator: `a::Vec::<b::T>` becomes "a::Vec::", then "a::Vec", then "Vec".
std::string last_path_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t depth = 0;
  for (char c : text) {
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      // A `>` with no open `<` is dropped without lowering the depth, which is unsigned and would
      // wrap.
      if (depth) --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ':') out.pop_back();
  size_t sep = out.rfind("::");
  if (sep != std::string::npos) out.erase(0, sep + 2);
  return std::string(trim_ws(out));
}

// Judged by capitals alone: `m::Shape::Circle` gives {m::Shape, Circle}, while `Config::default`
// and `m::Shape` give none. An associated constant such as `Foo::MAX` has the same form and passes
// too.
std::optional<std::pair<std::string, std::string>> enum_variant_path(TSNode n,
                                                                     std::string_view src) {
  std::string_view k = kind(n);
  if (k != "scoped_identifier" && k != "scoped_type_identifier") return std::nullopt;
  TSNode name = rs_field(n, RsField::name), path = rs_field(n, RsField::path);
  if (ts_node_is_null(name) || ts_node_is_null(path)) return std::nullopt;
  std::string_view nt = rs_text(name, src), pt = rs_text(path, src);
  if (!starts_ascii_capital(nt) || !starts_ascii_capital(last_path_segment(pt)))
    return std::nullopt;
  return std::pair<std::string, std::string>(std::string(pt), std::string(nt));
}

// Walks the body with an explicit stack, so deep nesting does not grow the thread's stack. Calls,
// variant uses, local use declarations and client endpoints all come out of this one pass.
void walk_body_calls(TSNode body, std::string_view src, NodeId caller,
                     std::string_view caller_qname, RepoId repo, std::string_view path,
                     RustParseState& st) {
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<TSNode> stack{body};
  ReusableCursor cursor;
  const MacroScan scan{src, caller, st};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view k = kind(n);
    bool push = true;
    if (k == "call_expression") {
      TSNode f = rs_field(n, RsField::function);
      // `Shape::Circle(1.0)` builds a variant, so it is no call; its path is pushed with the other
      // children and recorded as a variant use when reached.
      if (!ts_node_is_null(f) && !enum_variant_path(f, src))
        st.out.calls.push_back(graph::CallSite{caller, call_qualifier(f, src), rs_row(n)});
      // The client reader visits the same calls in the same order: one walk serves both.
      st.http_client_endpoints += record_client_call(n, src, caller, repo, path, st);
    } else if (k == "use_declaration") {
      TSNode arg = rs_field(n, RsField::argument);
      if (!ts_node_is_null(arg)) record_use_tree(arg, src, "", caller_qname, st);
      // Going down into the declaration would record an imported `Shape::Circle` as a use of the
      // variant.
      push = false;
    } else if (k == "macro_invocation") {
      if (auto tree = child_of_kind(n, "token_tree")) {
        std::string_view macro = rs_text(rs_field(n, RsField::macro), src);
        if (size_t sep = macro.rfind("::"); sep != std::string_view::npos) macro.remove_prefix(sep + 2);
        ++st.macro_invocations;
        st.macro_call_sites += scan_macro_tokens(*tree, scan, matches_family(macro), 0);
      }
    } else if (k == "scoped_identifier") {
      record_variant_use(n, src, caller, seen, st);
      // Stopping here makes `A::B::C` give {A::B, C} alone and not {A, B} as well.
      push = false;
    } else if (k == "struct_expression") {
      // The name in `Shape::Rect { .. }` is a type path, a kind this walk does not record on its
      // own, so it is read from here and, for patterns, from the branch below.
      TSNode name = rs_field(n, RsField::name);
      if (!ts_node_is_null(name)) record_variant_use(name, src, caller, seen, st);
    } else if (k == "struct_pattern") {
      TSNode type = rs_field(n, RsField::type);
      if (!ts_node_is_null(type)) record_variant_use(type, src, caller, seen, st);
    } else if (k == "scoped_type_identifier") {
      push = false;
    }
    if (!push) continue;
    // Functions nested in the body are left out, so their calls are not credited to this caller.
    // Closures are walked, and their calls count as the caller's.
    rs_push_named(n, cursor, stack, [](TSNode c) { return !is_kind(c, "function_item"); });
  }
}

}  // namespace vesk::parsers::code::rust
