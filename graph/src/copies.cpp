// Members that several files define under one qname: kept apart as nodes of their own, and
// the calls into them spread over the definitions nearest each caller.
#include "vesk/graph/build/copies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "vesk/code_domain/evidence.hpp"
#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/calls.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::graph::copies {

std::string copy_qname(std::string_view qname, std::string_view file) {
  std::string out(qname);
  out.append(" @").append(file);
  return out;
}

namespace {

// Whether a method node of a file stands in a class of that file (defined in its body, or out
// of line after it), rather than in the file or a namespace waiting for the out-of-line pass.
bool in_class(const CodeNav& nav, NodeId id) {
  auto p = nav.parents.find(id);
  if (p == nav.parents.end()) return false;
  auto k = nav.kinds.find(p->second);
  return k != nav.kinds.end() && (k->second == NodeKind::CLASS || k->second == NodeKind::STRUCT);
}

// Whether a node stands in a type that `separate_type_copies` named as a copy.
bool in_type_copy(const CodeNav& nav, NodeId id) {
  auto p = nav.parents.find(id);
  if (p == nav.parents.end()) return false;
  auto q = nav.qnames.find(p->second);
  return q != nav.qnames.end() && q->second.find(" @") != std::string::npos;
}

// The files of a node's POSITION cells, in cell order, each once.
std::vector<std::string> position_files(const Node& n) {
  std::vector<std::string> out;
  for (const Cell& c : n.cells) {
    if (c.kind != CellType::POSITION) continue;
    auto pos = decode_position(c);
    if (pos && std::find(out.begin(), out.end(), pos->file) == out.end()) out.push_back(std::move(pos->file));
  }
  return out;
}

// The part of a copy's qname before " @" when what follows is one of its files, so a name
// that merely holds " @" (a trait's method, a route's host) is no copy.
std::optional<std::string_view> copy_base(std::string_view qname, const std::vector<std::string>& files) {
  const size_t at = qname.rfind(" @");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view file = qname.substr(at + 2);
  if (std::find(files.begin(), files.end(), file) == files.end()) return std::nullopt;
  return qname.substr(0, at);
}

constexpr uint32_t kAnyCount = UINT32_MAX;

// One parameter list as a call sees it: the parameter types (C/C++) or argument labels and
// types (Swift) in a form every spelling of one signature shares, and how many arguments a
// call may pass it. A list that cannot be read gives the empty key, taking any count.
struct Signature {
  std::string key;
  uint32_t least = 0, most = kAnyCount;
};

bool word_byte(char ch) {
  return ch == '_' || ch == '$' || (ch >= '0' && ch <= '9') || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') ||
         static_cast<unsigned char>(ch) >= 0x80;
}

// Past the white space from `i`.
size_t past_space(std::string_view t, size_t i) {
  while (i < t.size() && text::is_ascii_space(t[i])) ++i;
  return i;
}

// Past the comment or quoted run that starts at `i` (a quoted run ends at its closing quote
// or the line's end), or `i` itself where none starts there.
size_t past_comment_or_quote(std::string_view t, size_t i) {
  if (t.substr(i, 2) == "//") {
    const size_t nl = t.find('\n', i);
    return nl == std::string_view::npos ? t.size() : nl + 1;
  }
  if (t.substr(i, 2) == "/*") {
    const size_t close = t.find("*/", i + 2);
    return close == std::string_view::npos ? t.size() : close + 2;
  }
  if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
    size_t j = i + 1;
    while (j < t.size() && t[j] != t[i] && t[j] != '\n') j += t[j] == '\\' ? 2 : 1;
    return std::min(j + 1, t.size());
  }
  return i;
}

// The tokens of a parameter list: words, quoted literals, and punctuation ("::", "...", "->"
// and the two-character comparisons as one each); white space and comments dropped.
std::vector<std::string_view> list_tokens(std::string_view t) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < t.size()) {
    const char ch = t[i];
    if (text::is_ascii_space(ch)) {
      ++i;
    } else if (const size_t past = past_comment_or_quote(t, i); past != i) {
      if (ch == '"' || ch == '\'') out.push_back(t.substr(i, past - i));  // a literal is a token
      i = past;
    } else if (word_byte(ch)) {
      size_t j = i;
      while (j < t.size() && word_byte(t[j])) ++j;
      out.push_back(t.substr(i, j - i));
      i = j;
    } else {
      size_t n = 1;
      for (std::string_view p : {"...", "::", "->", "==", "!=", "<=", ">=", "&&"})
        if (t.substr(i, p.size()) == p) {
          n = p.size();
          break;
        }
      out.push_back(t.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_word(std::string_view tok) { return !tok.empty() && word_byte(tok.front()); }

// Words that end a type rather than name a parameter, and those that lead one.
bool builtin_type_word(std::string_view w) {
  for (std::string_view k : {"int", "char", "short", "long", "unsigned", "signed", "float", "double", "bool", "void",
                             "wchar_t", "char8_t", "char16_t", "char32_t", "auto", "size_t"})
    if (w == k) return true;
  return false;
}
bool type_lead_word(std::string_view w) {
  for (std::string_view k : {"struct", "class", "enum", "union", "typename", "const", "volatile", "register"})
    if (w == k) return true;
  return false;
}

// The tokens joined with a space only between two words: "const char *p" and "const char* p"
// read alike.
void append_joined(std::string& out, std::span<const std::string_view> toks) {
  for (size_t i = 0; i < toks.size(); ++i) {
    if (i > 0 && is_word(toks[i - 1]) && is_word(toks[i])) out.push_back(' ');
    out.append(toks[i]);
  }
}

// A C/C++ parameter without its name: the last word when a type stands before it (`T* p`,
// `std::string s`, `unsigned n`), or the word a declarator's parentheses hold (`void (*cb)(int)`);
// attributes `[[...]]` dropped.
std::vector<std::string_view> cpp_parameter_type(std::span<const std::string_view> toks) {
  std::vector<std::string_view> t;
  for (size_t i = 0; i < toks.size(); ++i) {
    if (toks[i] == "[" && i + 1 < toks.size() && toks[i + 1] == "[") {
      size_t j = i + 2;
      while (j + 1 < toks.size() && !(toks[j] == "]" && toks[j + 1] == "]")) ++j;
      i = j + 1;
      continue;
    }
    t.push_back(toks[i]);
  }
  // A declarator in parentheses: `(*name)`, `(&name)`, `(^name)`.
  for (size_t i = 0; i + 2 < t.size(); ++i)
    if (t[i] == "(" && (t[i + 1] == "*" || t[i + 1] == "&" || t[i + 1] == "&&" || t[i + 1] == "^")) {
      size_t j = i + 2;
      while (j < t.size() && t[j] != ")" && t[j] != "(") ++j;
      if (j < t.size() && t[j] == ")" && is_word(t[j - 1]) && j - 1 > i + 1) t.erase(t.begin() + ptrdiff_t(j - 1));
      return t;
    }
  // The name stands before any array bounds.
  size_t end = t.size();
  while (end > 0 && t[end - 1] == "]") {
    size_t j = end - 1;
    while (j > 0 && t[j] != "[") --j;
    if (t[j] != "[") break;
    end = j;
  }
  if (end == 0 || !is_word(t[end - 1]) || builtin_type_word(t[end - 1]) || type_lead_word(t[end - 1])) return t;
  size_t before = end - 1;
  while (before > 0 && (t[before - 1] == "const" || t[before - 1] == "volatile")) --before;
  if (before == 0) return t;  // `const T`: the word is the type
  const std::string_view prev = t[before - 1];
  if (prev == "::" || prev == "," || prev == "<" || prev == "(" || type_lead_word(prev)) return t;
  t.erase(t.begin() + ptrdiff_t(end - 1));
  return t;
}

// A parameter's type as the function's type has it: a `const` on the parameter itself (`const
// int n`, `char* const p`) is the body's business, not the signature's. Namespaces are left
// out: a declaration inside its namespace writes `string_view` where the definition in the
// source writes `absl::string_view`.
std::vector<std::string_view> by_value_type(std::vector<std::string_view> t) {
  size_t kept = 0;
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] != "::" && !(i + 1 < t.size() && t[i + 1] == "::" && is_word(t[i]))) t[kept++] = t[i];
  t.resize(kept);
  while (!t.empty() && t.back() == "const") t.pop_back();
  const bool indirect = std::any_of(t.begin(), t.end(), [](std::string_view k) {
    return k == "*" || k == "&" || k == "&&" || k == "[" || k == "(";
  });
  if (!indirect && t.size() > 1 && t.front() == "const") t.erase(t.begin());
  return t;
}

// The signature of the text inside a parameter list's parentheses. A parameter with a single
// ':' at its top is Swift's (`label name: Type`): its argument label and type make the key,
// not the name the body uses. A default value makes a parameter optional to the call, and
// "..." (a C variadic, a pack, a Swift variadic) lets it take any number more. `generic` is
// the clause between the name and the list, `tail` what follows the list up to the body:
// Swift overloads by constraints, effects and result type, so both join a Swift key. C++
// keys hold the parameter types alone, as before: one qname joins the specialisations of a
// template, whose qualifiers differ while their calls stay each in its own file.
// A C/C++ parameter written as one macro's name (`int packed(ENC_PARAMS)`): the macro
// stands for a list of any length, none included. An unnamed parameter of a type names a
// type, rarely spelled in capitals and underscores alone.
bool spelled_as_macro(std::span<const std::string_view> param) {
  if (param.size() != 1 || param[0].size() < 2) return false;
  const std::string_view w = param[0];
  bool letter = false;
  for (char ch : w) {
    if (ch >= 'A' && ch <= 'Z') letter = true;
    else if (ch != '_' && !(ch >= '0' && ch <= '9')) return false;
  }
  return letter && !(w[0] >= '0' && w[0] <= '9');
}

Signature read_signature(std::string_view list, std::string_view generic, std::string_view tail, bool swift) {
  Signature out;
  const std::vector<std::string_view> toks = list_tokens(list);
  std::vector<std::pair<size_t, size_t>> params;  // token ranges at the top level
  int depth = 0;
  size_t from = 0;
  for (size_t i = 0; i < toks.size(); ++i) {
    const std::string_view k = toks[i];
    if (k == "(" || k == "[" || k == "{" || k == "<") ++depth;
    if ((k == ")" || k == "]" || k == "}" || k == ">") && depth > 0) --depth;
    if (k == "," && depth == 0) params.emplace_back(from, i), from = i + 1;
  }
  if (!toks.empty()) params.emplace_back(from, toks.size());
  if (params.size() == 1 && params[0].second - params[0].first == 1 && toks[params[0].first] == "void")
    params.clear();  // C's `(void)`
  uint32_t required = 0;
  bool variadic = false, macro = false;
  for (size_t p = 0; p < params.size(); ++p) {
    std::span<const std::string_view> t(toks.data() + params[p].first, params[p].second - params[p].first);
    bool defaulted = false, dots = false;
    size_t colon = t.size();
    int d = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      const std::string_view k = t[i];
      if (k == "(" || k == "[" || k == "{" || k == "<") ++d;
      if ((k == ")" || k == "]" || k == "}" || k == ">") && d > 0) --d;
      if (d != 0) continue;
      if (k == "=") {
        t = t.first(i);
        defaulted = true;
        break;
      }
      if (k == "...") dots = true;
      if (k == ":" && colon == t.size()) colon = i;
    }
    if (p > 0) out.key.push_back(',');
    if (colon < t.size()) {
      // The argument label: the first word before the colon that is no attribute's name.
      for (size_t i = 0; i < colon; ++i) {
        if (t[i] == "@") {
          ++i;
          continue;
        }
        if (is_word(t[i])) {
          out.key.append(t[i]);
          break;
        }
      }
      out.key.push_back(':');
      append_joined(out.key, t.subspan(colon + 1));
    } else {
      append_joined(out.key, by_value_type(cpp_parameter_type(t)));
    }
    if (dots) variadic = true;
    if (!swift && spelled_as_macro(t)) macro = true;
    if (!defaulted && !dots) ++required;
  }
  out.least = macro ? 0 : required;
  out.most = variadic || macro ? kAnyCount : uint32_t(params.size());
  if (swift) {
    const std::vector<std::string_view> clause = list_tokens(generic), after = list_tokens(tail);
    if (!clause.empty() || !after.empty()) out.key.push_back('|');
    append_joined(out.key, clause);
    if (!after.empty()) out.key.push_back('|');
    append_joined(out.key, after);
  }
  return out;
}

// Where `name` stands in `code` followed by a parameter list, from `from` on: at a word
// boundary, outside quoted text and comments, not after a '.' (a member access, never a
// declaration), or npos.
size_t declared_name_at(std::string_view code, std::string_view name, size_t from) {
  for (size_t i = from; i < code.size();) {
    if (const size_t past = past_comment_or_quote(code, i); past != i) {
      i = past;
    } else if (code.substr(i, name.size()) == name && (i == 0 || (!word_byte(code[i - 1]) && code[i - 1] != '.')) &&
               (i + name.size() >= code.size() || !word_byte(code[i + name.size()]))) {
      return i;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// The signature a definition's code writes after `name`: the first place the name stands
// followed by a parameter list (after a generic clause, for Swift), or none. `swift` reads
// the code as Swift; a cell whose name follows `func` is read so too.
std::optional<Signature> list_after_name(std::string_view code, std::string_view name, bool swift) {
  for (size_t at = name.empty() ? std::string_view::npos : declared_name_at(code, name, 0);
       at != std::string_view::npos; at = declared_name_at(code, name, at + 1)) {
    // Swift's `func name`, or any cell of a Swift file.
    size_t w = at;
    while (w > 0 && text::is_ascii_space(code[w - 1])) --w;
    const bool swift_cell = swift || (w >= 4 && code.substr(w - 4, 4) == "func" && (w == 4 || !word_byte(code[w - 5])));
    size_t i = at + name.size();
    if (swift_cell && i < code.size() && (code[i] == '?' || code[i] == '!')) ++i;  // a failable init
    while (i < code.size() && text::is_ascii_space(code[i])) ++i;
    std::string_view generic;
    if (i < code.size() && code[i] == '<') {
      auto [ok, end] = calls::skip_balanced(code, i, '<', '>');
      if (!ok) return std::nullopt;
      generic = code.substr(i + 1, end - i - 2);
      i = end;
      while (i < code.size() && text::is_ascii_space(code[i])) ++i;
    }
    if (i >= code.size() || code[i] != '(') continue;
    auto [ok, end] = calls::skip_balanced(code, i, '(', ')');
    if (!ok) return std::nullopt;
    // What follows the list up to the body, bounded so a long body costs nothing.
    size_t body = end;
    while (body < code.size() && body - end < 512 && code[body] != '{' && code[body] != ';') ++body;
    return read_signature(code.substr(i + 1, end - i - 2), generic, code.substr(end, body - end), swift_cell);
  }
  return std::nullopt;
}

// The signatures a node's CODE cells write after its name, each once: a qname carries no
// signature, so two definitions of one name that take other parameters are overloads (both
// stay reachable), while those that take the same ones are one function written once per
// file. A cell that shows no list gives the empty key. `swift` reads the cells as Swift.
std::vector<Signature> signatures(const Node& n, std::string_view name, bool swift) {
  std::vector<Signature> out;
  for (const Cell& c : n.cells) {
    if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Text) continue;
    Signature sig = list_after_name(c.payload.data, name, swift).value_or(Signature{});
    auto same = [&](const Signature& o) { return o.key == sig.key; };
    if (auto known = std::find_if(out.begin(), out.end(), same); known != out.end()) {
      known->least = std::min(known->least, sig.least);
      known->most = std::max(known->most, sig.most);
    } else {
      out.push_back(std::move(sig));
    }
  }
  if (out.empty()) out.emplace_back();
  return out;
}

struct Member {
  NodeId id = 0;
  std::vector<std::string> files;
  std::vector<Signature> sigs;
  bool swift = false;
  bool free = false;  // a function outside any type
  // In a group one C list joins: the keys the definition wrote before they were joined.
  std::vector<std::string> spelled;
};

Member member_of(const RepoGraph& g, const Node& n, std::vector<std::string> files) {
  const std::string* name = name_of(g.nav, n.id);
  const bool swift = std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.ends_with(".swift"); });
  auto sigs = signatures(n, name ? *name : std::string_view(), swift);
  return {n.id, std::move(files), std::move(sigs), swift, kind_of(g.nav, n.id) == NodeKind::FUNCTION, {}};
}

// C has no overloads: definitions of one name that spell their parameters otherwise (`int n`
// and `long n` in two programs, a name written in one file only, `main(void)` beside
// `main(int argc, char **argv)`) are one function, so a group with a definition in a C source
// has one parameter list taking any count. A C++ file's definition of a function C declares
// links as that function too.
void one_list_in_c(std::vector<Member>& group) {
  const bool c = std::any_of(group.begin(), group.end(), [](const Member& m) {
    return std::any_of(m.files.begin(), m.files.end(), [](const std::string& f) { return f.ends_with(".c"); });
  });
  if (!c) return;
  for (Member& m : group) {
    for (const Signature& sig : m.sigs) m.spelled.push_back(sig.key);
    m.sigs.assign(1, Signature{});
  }
}

}  // namespace

std::optional<std::string_view> copy_base(std::string_view qname, const Node& n) {
  if (qname.find(" @") == std::string_view::npos) return std::nullopt;
  return copy_base(qname, position_files(n));
}

namespace {
std::string_view without_copy_file(std::string_view q) {
  const size_t at = q.rfind(" @");
  return at == std::string_view::npos ? q : q.substr(0, at);
}
}  // namespace

bool same_type_copies(const CodeNav& nav, NodeId a, NodeId b) {
  const auto ka = kind_of(nav, a);
  if (!ka || (*ka != NodeKind::CLASS && *ka != NodeKind::STRUCT && *ka != NodeKind::ENUM) || kind_of(nav, b) != ka)
    return false;
  const std::string* qa = qname_of(nav, a);
  const std::string* qb = qname_of(nav, b);
  if (!qa || !qb || (qa->find(" @") == std::string::npos && qb->find(" @") == std::string::npos)) return false;
  return without_copy_file(*qa) == without_copy_file(*qb);
}

NodeId first_copy(const CodeNav& nav, NodeId a, NodeId b) {
  const std::string* qa = qname_of(nav, a);
  const std::string* qb = qname_of(nav, b);
  const bool copy_a = qa && qa->find(" @") != std::string::npos;
  const bool copy_b = qb && qb->find(" @") != std::string::npos;
  if (copy_a != copy_b) return copy_a ? b : a;
  // Two copies: the same one whatever order the lookup met them in.
  if (qa && qb && *qa != *qb) return *qa < *qb ? a : b;
  return std::min(a, b);
}

std::optional<std::string> parameter_key(std::string_view code, std::string_view name) {
  auto sig = list_after_name(code, name, false);
  if (!sig) return std::nullopt;
  return std::move(sig->key);
}

ArgumentRange argument_range(const Node& n, std::string_view name) {
  ArgumentRange out{kAnyCount, 0};
  for (const Signature& sig : signatures(n, name, false)) {
    out.least = std::min(out.least, sig.least);
    out.most = std::max(out.most, sig.most);
  }
  return out;
}

namespace {

// A member declared without a body at `i` (where `name` starts, with the two characters
// before it): its list's key goes to `out` once. False where the list never closes.
bool declared_at(std::string_view code, std::string_view name, size_t i, char last, char before_last,
                 std::vector<std::string>& out, size_t& end_out) {
  end_out = i + name.size();
  // A member's declaration follows its type, an access label or the last member; a name
  // after an operator or an opening parenthesis is a use (a default member initialiser).
  const bool used = std::string_view("=(,.!?|+-/%^[<").find(last) != std::string_view::npos ||
                    (last == '>' && before_last == '-') || (last == ':' && before_last == ':');
  const size_t j = past_space(code, i + name.size());
  if (used || j >= code.size() || code[j] != '(') return true;
  auto [ok, end] = calls::skip_balanced(code, j, '(', ')');
  if (!ok) return false;
  // Qualifiers, attributes, a trailing return type or `= 0` up to the ';' of a declaration;
  // a '{' or a constructor's initialiser list ':' opens its body.
  for (size_t k = end; k < code.size(); ++k) {
    if (code[k] == ';') {
      std::string key = read_signature(code.substr(j + 1, end - j - 2), {}, {}, false).key;
      if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(std::move(key));
      break;
    }
    if (code[k] == '{' || code[k] == '}') break;
    if (code[k] == ':' && code.substr(k, 2) != "::" && (k == 0 || code[k - 1] != ':')) break;
  }
  end_out = end;
  return true;
}

bool plain_word(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), word_byte);
}

// The last two characters read outside comments and blanks (a quote counts as itself).
struct Seen {
  char last = '{', before_last = ' ';
  void saw(char ch) { before_last = last, last = ch; }
};

// Walks a class's code outside comments, quotes and blanks, keeping the brace depth: `step(i,
// depth, seen)` reads from code[i] and returns where the walk goes on (npos stops it), having
// told `seen` what it read. Both readers of member declarations walk the code this one way.
template <class Step>
void walk_class_code(std::string_view code, Step step) {
  int depth = 0;
  Seen seen;
  for (size_t i = 0; i < code.size();) {
    if (const size_t past = past_comment_or_quote(code, i); past != i) {
      if (code[i] == '"' || code[i] == '\'') seen.saw(code[i]);
      i = past;
      continue;
    }
    const char ch = code[i];
    if (text::is_ascii_space(ch)) {
      ++i;
      continue;
    }
    if (ch == '{' || ch == '}') depth += ch == '{' ? 1 : -1;
    i = step(i, depth, seen);
  }
}

}  // namespace

std::vector<std::string> lists_without_body(std::string_view code, std::string_view name) {
  std::vector<std::string> out;
  if (name.empty()) return out;
  walk_class_code(code, [&](size_t i, int depth, Seen& seen) -> size_t {
    const bool starts = depth == 1 && code.substr(i, name.size()) == name && (i == 0 || !word_byte(code[i - 1])) &&
                        seen.last != '.' && seen.last != '~' &&
                        (i + name.size() >= code.size() || !word_byte(code[i + name.size()]));
    if (!starts) {
      seen.saw(code[i]);
      return i + 1;
    }
    size_t end = 0;
    if (!declared_at(code, name, i, seen.last, seen.before_last, out, end)) return std::string_view::npos;
    seen.saw(end == i + name.size() ? code[end - 1] : ')');
    return end;
  });
  return out;
}

ClassWords class_words(std::string_view code) {
  ClassWords w;
  walk_class_code(code, [&](size_t i, int depth, Seen& seen) -> size_t {
    if (depth != 1 || !word_byte(code[i]) || (i > 0 && word_byte(code[i - 1]))) {
      seen.saw(code[i]);
      return i + 1;
    }
    size_t e = i;
    while (e < code.size() && word_byte(code[e])) ++e;
    w.by_word[code.substr(i, e - i)].push_back({i, seen.last, seen.before_last});
    for (size_t k = i; k < e; ++k) seen.saw(code[k]);
    return e;
  });
  return w;
}

std::vector<std::string> lists_without_body(std::string_view code, const ClassWords& words, std::string_view name) {
  // A name that is no plain word (`operator==`) is read the long way.
  if (!plain_word(name)) return lists_without_body(code, name);
  std::vector<std::string> out;
  auto it = words.by_word.find(name);
  if (it == words.by_word.end()) return out;
  size_t next = 0;  // a declaration's list is read past, as one read of the code does
  for (const ClassWords::At& at : it->second) {
    if (at.pos < next || at.last == '.' || at.last == '~') continue;
    size_t end = 0;
    if (!declared_at(code, name, at.pos, at.last, at.before_last, out, end)) break;
    next = end;
  }
  return out;
}

namespace {

// Renames, file by file in file order, each node `is_copy(file index, node, kind)` names a
// copy to `copy_qname` with its file, and the id of that qname. Returns how many.
template <class IsCopy>
uint64_t rename_copies(std::vector<FileParse>& files, RepoId repo, IsCopy is_copy) {
  uint64_t renamed = 0;
  for (size_t fi = 0; fi < files.size(); ++fi) {
    FileParse& f = files[fi];
    std::unordered_map<NodeId, NodeId> moved;
    std::unordered_map<NodeId, std::string> moved_qname;
    for (const Node& n : f.nodes) {
      auto k = f.nav.kinds.find(n.id);
      if (k == f.nav.kinds.end() || moved.contains(n.id) || !is_copy(fi, f, n, k->second)) continue;
      auto q = f.nav.qnames.find(n.id);
      auto pos = position_span(n.cells);
      if (q == f.nav.qnames.end() || !pos) continue;
      std::string qname = copy_qname(q->second, pos->file);
      moved.emplace(n.id, node_id(repo, k->second, qname));
      moved_qname.emplace(n.id, std::move(qname));
    }
    renamed += moved.size();
    rekey_file(f, moved, moved_qname);
  }
  return renamed;
}

}  // namespace

uint64_t separate_type_copies(std::vector<FileParse>& files, RepoId repo) {
  // The file that first defined each type id: a later file's type of that id is a copy.
  std::unordered_map<NodeId, size_t> first_file;
  return rename_copies(files, repo, [&](size_t fi, const FileParse&, const Node& n, NodeKind kind) {
    if (kind != NodeKind::CLASS && kind != NodeKind::STRUCT && kind != NodeKind::ENUM) return false;
    return first_file.try_emplace(n.id, fi).first->second != fi;
  });
}

uint64_t separate_copies(std::vector<FileParse>& files, RepoId repo) {
  // The file that first defined a method id in a class, and the one that first defined it
  // outside: each sort keeps the id in its first file, a later file's of that sort is a copy.
  std::unordered_map<NodeId, std::pair<size_t, size_t>> first_file;
  constexpr size_t kNone = SIZE_MAX;
  // The methods some file defines in the body of the class that kept the qname of copies
  // `separate_type_copies` made (those in a copy's body take names of their own below): a
  // body another file defines outside its class is the member of whichever copy its scope
  // finds, which only the out-of-line pass tells, so it joins none of them by its id.
  std::unordered_set<std::string_view> copied_types;
  for (const FileParse& f : files)
    for (const auto& [id, kind] : f.nav.kinds)
      if (kind == NodeKind::CLASS || kind == NodeKind::STRUCT)
        if (auto q = f.nav.qnames.find(id); q != f.nav.qnames.end())
          if (const size_t at = q->second.rfind(" @"); at != std::string::npos)
            copied_types.insert(std::string_view(q->second).substr(0, at));
  std::unordered_set<NodeId> in_copied_type;
  if (!copied_types.empty())
    for (const FileParse& f : files)
      for (const auto& [id, kind] : f.nav.kinds) {
        if (kind != NodeKind::METHOD || !in_class(f.nav, id)) continue;
        auto q = f.nav.qnames.find(f.nav.parents.at(id));
        if (q != f.nav.qnames.end() && copied_types.contains(q->second)) in_copied_type.insert(id);
      }
  return rename_copies(files, repo, [&](size_t fi, const FileParse& f, const Node& n, NodeKind kind) {
    if (kind != NodeKind::METHOD) return false;
    const bool in_body = in_class(f.nav, n.id);
    size_t& first = in_body ? first_file.try_emplace(n.id, kNone, kNone).first->second.first
                            : first_file.try_emplace(n.id, kNone, kNone).first->second.second;
    if (first == kNone) first = fi;
    // A member of a class's copy is that copy's, never the body another file defines for
    // the class that kept the qname.
    const bool own_copy = in_body ? in_type_copy(f.nav, n.id) : in_copied_type.contains(n.id);
    return first != fi || own_copy;
  });
}

namespace {

// The definitions of each member defined in several files: the one that kept the qname, then
// its copies in node order; `row` holds every node's row once there is a group.
struct Groups {
  std::vector<std::vector<Member>> groups;
  std::unordered_map<NodeId, size_t> group_of, row;
};

Groups definition_groups(const RepoGraph& g, std::span<const std::vector<NodeId>> more) {
  Groups out;
  std::unordered_map<std::string_view, std::vector<Member>> by_base;
  std::vector<std::string_view> bases;  // in order of first copy
  for (const Node& n : g.nodes) {
    const std::string* q = qname_of(g.nav, n.id);
    if (!q || q->find(" @") == std::string::npos) continue;
    auto files = position_files(n);
    auto base = copy_base(*q, files);
    if (!base) continue;
    auto [at, fresh] = by_base.try_emplace(*base);
    if (fresh) bases.push_back(*base);
    // The copy's own file first: the one its definition is written in.
    auto own = std::find(files.begin(), files.end(), q->substr(base->size() + 2));
    std::rotate(files.begin(), own, own + 1);
    at->second.push_back(member_of(g, n, std::move(files)));
  }
  if (by_base.empty() && more.empty()) return out;
  for (size_t r = 0; r < g.nodes.size(); ++r) out.row.emplace(g.nodes[r].id, r);
  for (std::string_view base : bases) {
    std::vector<Member>& copies = by_base[base];
    const auto k = kind_of(g.nav, copies.front().id);
    std::vector<Member> group;
    if (k)
      if (auto first = out.row.find(node_id(g.repo, *k, base)); first != out.row.end())
        group.push_back(member_of(g, g.nodes[first->second], position_files(g.nodes[first->second])));
    for (Member& m : copies) group.push_back(std::move(m));
    if (group.size() < 2) continue;
    one_list_in_c(group);
    for (const Member& m : group) out.group_of.emplace(m.id, out.groups.size());
    out.groups.push_back(std::move(group));
  }
  for (const std::vector<NodeId>& ids : more) {
    std::vector<Member> group;
    for (NodeId id : ids)
      if (auto r = out.row.find(id); r != out.row.end() && !out.group_of.contains(id))
        group.push_back(member_of(g, g.nodes[r->second], position_files(g.nodes[r->second])));
    if (group.size() < 2) continue;
    one_list_in_c(group);
    for (const Member& m : group) out.group_of.emplace(m.id, out.groups.size());
    out.groups.push_back(std::move(group));
  }
  return out;
}

}  // namespace

uint64_t home_copies(RepoGraph& g) {
  const Groups found = definition_groups(g, {});
  if (found.groups.empty()) return 0;
  std::unordered_map<std::string, NodeId> module_of_file;
  for (const Node& n : g.nodes)
    if (kind_of(g.nav, n.id) == NodeKind::MODULE)
      if (auto pos = position_span(n.cells)) module_of_file.try_emplace(std::move(pos->file), n.id);
  uint64_t homed = 0;
  for (const std::vector<Member>& group : found.groups)
    for (const Member& m : group) {
      if (m.files.empty()) continue;
      auto home = module_of_file.find(m.files.front());
      if (home == module_of_file.end()) continue;
      g.home_modules.insert_or_assign(m.id, home->second);
      ++homed;
    }
  return homed;
}

CallArgs::CallArgs(const RepoGraph& g, const std::vector<CallSite>& calls, std::span<const std::string> more) {
  for (const Node& n : g.nodes) {
    const std::string* q = qname_of(g.nav, n.id);
    if (!q || q->find(" @") == std::string::npos || !copies::copy_base(*q, n)) continue;
    if (const std::string* name = name_of(g.nav, n.id)) names_.try_emplace(*name, uint32_t(names_.size()));
  }
  for (const std::string& name : more) names_.try_emplace(name, uint32_t(names_.size()));
  if (names_.empty()) return;
  for (const CallSite& c : calls) {
    auto name = names_.find(qualifier_name(c.qualifier));
    if (name == names_.end()) continue;
    auto [at, fresh] = counts_.try_emplace(Site{c.from, c.line, name->second}, c.args);
    if (!fresh && at->second != c.args) at->second = kArgsUnknown;
  }
}

uint16_t CallArgs::at(NodeId from, uint32_t line, std::string_view name) const {
  if (counts_.empty()) return kArgsUnknown;
  auto n = names_.find(std::string(name));
  if (n == names_.end()) return kArgsUnknown;
  auto c = counts_.find(Site{from, line, n->second});
  return c == counts_.end() ? kArgsUnknown : c->second;
}

namespace {

// The signatures a class's body declares for each of `names`, in one pass over its CODE
// cells: a C++ member defined out of line writes no default arguments, its declaration in
// the class does.
using Declared = std::unordered_map<std::string_view, std::vector<Signature>>;
Declared class_declarations(const Node& cls, const std::unordered_set<std::string_view>& names) {
  Declared out;
  for (const Cell& c : cls.cells) {
    if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Text) continue;
    const std::string_view code = c.payload.data;
    size_t i = 0;
    while (i < code.size()) {
      if (const size_t past = past_comment_or_quote(code, i); past != i) {
        i = past;
        continue;
      }
      if (!word_byte(code[i]) || (i > 0 && word_byte(code[i - 1]))) {
        ++i;
        continue;
      }
      size_t w = i;
      while (w < code.size() && word_byte(code[w])) ++w;
      const std::string_view word = code.substr(i, w - i);
      const bool member_access = i > 0 && (code[i - 1] == '.' || (code[i - 1] == '>' && i > 1 && code[i - 2] == '-'));
      i = w;
      auto name = names.find(word);
      if (name == names.end() || member_access) continue;
      size_t k = w;
      while (k < code.size() && text::is_ascii_space(code[k])) ++k;
      if (k >= code.size() || code[k] != '(') continue;
      auto [ok, end] = calls::skip_balanced(code, k, '(', ')');
      if (!ok) break;
      Signature sig = read_signature(code.substr(k + 1, end - k - 2), {}, {}, false);
      std::vector<Signature>& known = out[*name];
      auto same = std::find_if(known.begin(), known.end(), [&](const Signature& o) { return o.key == sig.key; });
      if (same == known.end()) {
        known.push_back(std::move(sig));
      } else {
        same->least = std::min(same->least, sig.least);
      }
      i = end;  // what the list holds declares nothing
    }
  }
  return out;
}

// Whether a group's definitions write more than one parameter list: only then may a call's
// argument count choose among them.
bool several_lists(const std::vector<Member>& group) {
  const std::string* first = nullptr;
  for (const Member& m : group)
    for (const Signature& sig : m.sigs) {
      if (first && *first != sig.key) return true;
      first = &sig.key;
    }
  return false;
}

// Gives each C++ definition's parameter lists the fewest arguments its class's declaration of
// the same list takes. Each class is read once, for the names of its members with copies
// that write several lists.
void widen_by_declarations(const RepoGraph& g, const std::unordered_map<NodeId, size_t>& row,
                           std::vector<std::vector<Member>>& groups) {
  std::unordered_map<NodeId, std::unordered_set<std::string_view>> wanted;
  for (const std::vector<Member>& group : groups) {
    if (!several_lists(group)) continue;
    for (const Member& m : group) {
      if (m.swift) continue;
      auto p = parent_of(g.nav, m.id);
      const std::string* name = name_of(g.nav, m.id);
      if (p && name && row.contains(*p)) wanted[*p].insert(*name);
    }
  }
  if (wanted.empty()) return;
  std::unordered_map<NodeId, Declared> declared;
  for (auto& [cls, names] : wanted) declared.emplace(cls, class_declarations(g.nodes[row.at(cls)], names));
  for (std::vector<Member>& group : groups)
    for (Member& m : group) {
      if (m.swift) continue;
      auto p = parent_of(g.nav, m.id);
      const std::string* name = name_of(g.nav, m.id);
      if (!p || !name) continue;
      auto d = declared.find(*p);
      if (d == declared.end()) continue;
      auto sigs = d->second.find(*name);
      if (sigs == d->second.end()) continue;
      for (Signature& sig : m.sigs)
        for (const Signature& decl : sigs->second)
          if (decl.key == sig.key) sig.least = std::min(sig.least, decl.least);
    }
}

// The leading paths of a file, one per segment it holds, the longest (the file itself) last;
// none past an empty segment. Two files share the segments of their longest common one: a
// file shares all of its own, a file beside it all but the name.
std::vector<std::string_view> leading_paths(std::string_view file) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= file.size()) {
    const size_t slash = file.find('/', i);
    const size_t end = slash == std::string_view::npos ? file.size() : slash;
    if (end == i) break;
    out.push_back(file.substr(0, end));
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return out;
}

// One parameter list of a group: the fewest and most arguments any of its writings takes, and
// the definitions that take it, with each leading path of their files mapped to the
// definitions under it, so the nearest to a caller are found by walking the caller's own
// paths rather than every definition.
struct Takers {
  std::string_view key;
  uint32_t least = kAnyCount, most = 0;
  std::vector<size_t> members;
  std::unordered_map<std::string_view, std::vector<size_t>> under;
  bool admits(uint32_t n) const { return least <= n && n <= most; }
};

std::vector<Takers> takers_of(const std::vector<Member>& group) {
  std::vector<Takers> out;
  for (size_t m = 0; m < group.size(); ++m)
    for (const Signature& sig : group[m].sigs) {
      auto at = std::find_if(out.begin(), out.end(), [&](const Takers& t) { return t.key == sig.key; });
      if (at == out.end()) {
        out.push_back({sig.key, kAnyCount, 0, {}, {}});
        at = out.end() - 1;
      }
      at->least = std::min(at->least, sig.least);
      at->most = std::max(at->most, sig.most);
      if (at->members.empty() || at->members.back() != m) at->members.push_back(m);
    }
  for (Takers& t : out)
    for (size_t m : t.members)
      for (const std::string& file : group[m].files)
        for (std::string_view path : leading_paths(file)) {
          std::vector<size_t>& list = t.under[path];
          if (list.empty() || list.back() != m) list.push_back(m);
        }
  return out;
}

// The definitions taking `t` that share the most leading segments with any of the caller's
// files (all of them when none shares one), appended to `out`. A caller's deepest path with
// definitions under it gives them: a definition sharing more would sit under a deeper one.
// Only definitions `fits` allows count (all of them where it is empty).
void nearest_takers(const Takers& t, const std::vector<std::string>& from, const std::vector<bool>& fits,
                    std::vector<size_t>& out) {
  auto fit = [&](size_t m) { return fits.empty() || fits[m]; };
  auto any_fit = [&](const std::vector<size_t>& ms) { return std::any_of(ms.begin(), ms.end(), fit); };
  size_t best = 0;
  std::vector<const std::vector<size_t>*> hits;
  for (const std::string& a : from) {
    const std::vector<std::string_view> paths = leading_paths(a);
    for (size_t d = paths.size(); d > best || (d == best && d > 0); --d) {
      auto at = t.under.find(paths[d - 1]);
      if (at == t.under.end() || !any_fit(at->second)) continue;
      if (d > best) hits.clear(), best = d;
      hits.push_back(&at->second);
      break;
    }
  }
  if (best == 0) {
    std::copy_if(t.members.begin(), t.members.end(), std::back_inserter(out), fit);
    return;
  }
  for (const std::vector<size_t>* h : hits) std::copy_if(h->begin(), h->end(), std::back_inserter(out), fit);
}

// A Swift extension's `where` clause as written before its body (tokens joined), empty for an
// extension without one and for the type's own declaration (whose clause every extension
// shares): members of extensions under other clauses are other members, which a call from
// inside one clause cannot reach. Empty too where no body is in view.
std::string where_clause(std::string_view code) {
  std::string out;
  const std::vector<std::string_view> toks = list_tokens(code.substr(0, std::min<size_t>(code.size(), 4096)));
  int depth = 0;
  bool extension = false;
  size_t from = toks.size();
  for (size_t i = 0; i < toks.size(); ++i) {
    const std::string_view k = toks[i];
    if (k == "{" && depth == 0) {
      if (extension && from < i) append_joined(out, std::span(toks).subspan(from, i - from));
      return out;
    }
    if (k == "(" || k == "[" || k == "<") ++depth;
    if ((k == ")" || k == "]" || k == ">") && depth > 0) --depth;
    if (depth == 0 && from == toks.size()) {
      if (k == "extension") extension = true;
      if (k == "where") from = i + 1;
    }
  }
  return {};
}

// The spans of a Swift type's declaration and extensions (each CODE cell with the POSITION
// made with it) and their clauses.
struct WhereSpan {
  std::string file, clause;
  uint32_t start = 0, end = 0;
};

// Per type and per member, read once: each definition's rows and the clause it stands under,
// or none where a definition stands in no span the type shows.
struct DefinitionClause {
  uint32_t start = 0, end = 0;
  std::string clause;
};
struct SwiftClauses {
  std::unordered_map<NodeId, std::vector<WhereSpan>> spans;
  std::unordered_map<NodeId, std::optional<std::vector<DefinitionClause>>> members;
};

const std::vector<WhereSpan>& type_spans(const RepoGraph& g, const std::unordered_map<NodeId, size_t>& row,
                                         NodeId type, SwiftClauses& c) {
  auto [at, fresh] = c.spans.try_emplace(type);
  if (!fresh) return at->second;
  auto r = row.find(type);
  if (r == row.end()) return at->second;
  const std::vector<Cell>& cells = g.nodes[r->second].cells;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].kind != CellType::CODE || cells[i].payload.kind != PayloadKind::Text) continue;
    for (size_t j = i + 1; j < cells.size() && cells[j].kind != CellType::CODE; ++j) {
      auto pos = decode_position(cells[j]);
      if (!pos || !pos->start_row || !pos->end_row) continue;
      at->second.push_back({std::move(pos->file), where_clause(cells[i].payload.data), *pos->start_row, *pos->end_row});
      break;
    }
  }
  return at->second;
}

const std::optional<std::vector<DefinitionClause>>& member_clauses(const RepoGraph& g,
                                                                   const std::unordered_map<NodeId, size_t>& row,
                                                                   NodeId id, SwiftClauses& c) {
  auto [at, fresh] = c.members.try_emplace(id);
  if (!fresh) return at->second;
  auto r = row.find(id);
  auto type = parent_of(g.nav, id);
  if (r == row.end() || !type) return at->second;
  const std::vector<WhereSpan>& spans = type_spans(g, row, *type, c);
  std::vector<DefinitionClause> out;
  for (const Cell& cell : g.nodes[r->second].cells) {
    auto pos = decode_position(cell);
    if (!pos) continue;
    if (!pos->start_row || !pos->end_row) return at->second;
    // The innermost span holding the definition.
    const WhereSpan* in = nullptr;
    for (const WhereSpan& s : spans)
      if (s.file == pos->file && s.start <= *pos->start_row && *pos->end_row <= s.end &&
          (!in || s.end - s.start < in->end - in->start))
        in = &s;
    if (!in) return at->second;
    out.push_back({*pos->start_row, *pos->end_row, in->clause});
  }
  if (!out.empty()) at->second = std::move(out);
  return at->second;
}

// The clause a call stands under: that of its caller's definition holding the call's row, or
// the one clause all of them share when the row is not known.
std::optional<std::string_view> caller_clause(const std::vector<DefinitionClause>& defs,
                                              std::optional<uint32_t> line) {
  std::optional<std::string_view> out;
  for (const DefinitionClause& d : defs) {
    if (line && d.start <= *line && *line <= d.end) return std::string_view(d.clause);
    if (out && *out != d.clause) out = std::string_view();
    if (!out) out = std::string_view(d.clause);
  }
  if (line) return std::nullopt;
  return out;
}

// Which definitions of a Swift group a call from inside a constrained extension may reach:
// those under its own clause or under none. Every one where the call's clause is unknown or
// empty, or where none of them fits.
void fit_clauses(const RepoGraph& g, const std::unordered_map<NodeId, size_t>& row, const Edge& call,
                 const std::vector<Member>& group, SwiftClauses& c, std::vector<bool>& fits) {
  fits.clear();  // every one, without a row per definition
  if (!group.front().swift) return;
  const auto& defs = member_clauses(g, row, call.from, c);
  if (!defs) return;
  std::optional<uint32_t> line;
  if (auto ev = code_domain::evidence_of(call.cells)) line = ev->line;
  const auto own = caller_clause(*defs, line);
  if (!own || own->empty()) return;
  bool any = false;
  fits.assign(group.size(), true);
  for (size_t m = 0; m < group.size(); ++m) {
    const auto& theirs = member_clauses(g, row, group[m].id, c);
    fits[m] = !theirs || std::any_of(theirs->begin(), theirs->end(), [&](const DefinitionClause& d) {
      return d.clause.empty() || d.clause == *own;
    });
    any = any || fits[m];
  }
  if (!any) fits.clear();
}

// Which parameter lists of a free function's groups a file declares that defines none of
// the definitions taking them (a header's prototype), per group and list, read once a group
// needs them; the files declaring each name, read once.
struct Prototypes {
  std::unordered_map<std::string_view, std::vector<NodeId>> modules;  // name -> declaring modules
  bool read = false;
  std::vector<std::optional<std::vector<bool>>> lists;
};

const std::vector<bool>& declared_elsewhere(const RepoGraph& g, const std::vector<Member>& group,
                                            const std::vector<Takers>& lists, size_t gi, Prototypes& p) {
  std::optional<std::vector<bool>>& out = p.lists[gi];
  if (out) return *out;
  out.emplace(lists.size(), false);
  if (!p.read) {
    p.read = true;
    for (const auto& [module, facts] : g.nav.facts)
      for (const NavFact& f : facts)
        if (const auto* d = std::get_if<FactDeclaresFn>(&f)) p.modules[d->name].push_back(module);
  }
  const std::string* name = name_of(g.nav, group.front().id);
  auto declaring = name ? p.modules.find(*name) : p.modules.end();
  if (declaring == p.modules.end()) return *out;
  std::unordered_map<NodeId, size_t> rows;
  for (NodeId m : declaring->second) rows.emplace(m, g.nodes.size());
  for (size_t r = 0; r < g.nodes.size(); ++r)
    if (auto at = rows.find(g.nodes[r].id); at != rows.end()) at->second = r;
  const std::unordered_set<std::string_view> names{*name};
  for (const auto& [module, r] : rows) {
    if (r == g.nodes.size()) continue;
    const std::vector<std::string> files = position_files(g.nodes[r]);
    const Declared decls = class_declarations(g.nodes[r], names);
    auto sigs = decls.find(*name);
    if (sigs == decls.end()) continue;
    for (const Signature& sig : sigs->second)
      for (size_t l = 0; l < lists.size(); ++l) {
        if (lists[l].key != sig.key) continue;
        const bool theirs = std::any_of(lists[l].members.begin(), lists[l].members.end(), [&](size_t m) {
          return std::any_of(files.begin(), files.end(), [&](const std::string& f) {
            return std::find(group[m].files.begin(), group[m].files.end(), f) != group[m].files.end();
          });
        });
        if (!theirs) (*out)[l] = true;
      }
  }
  return *out;
}

// At `i`, just past a name: the one word a macro is given in parentheses and where the text
// goes on after them, or none (`PRIV(ord2utf)` gives "ord2utf").
std::optional<std::pair<std::string_view, size_t>> macro_word(std::string_view t, size_t i) {
  i = past_space(t, i);
  if (i >= t.size() || t[i] != '(') return std::nullopt;
  const size_t from = past_space(t, i + 1);
  size_t to = from;
  while (to < t.size() && word_byte(t[to])) ++to;
  const size_t close = past_space(t, to);
  if (to == from || close >= t.size() || t[close] != ')') return std::nullopt;
  return std::pair{t.substr(from, to - from), past_space(t, close + 1)};
}

// The names a definition written through a macro is given, one per definition the node holds
// (`unsigned int PRIV(ord2utf)(uint32_t c, ...)`: "ord2utf"). A function cannot return a
// function, so a name followed by a list of one word and then a parameter list is a macro's
// call; a node none of whose definitions reads so gives none.
std::vector<std::string> macro_arguments(const Node& n, std::string_view name) {
  std::vector<std::string> out;
  for (const Cell& c : n.cells) {
    if (c.kind != CellType::CODE || c.payload.kind != PayloadKind::Text) continue;
    const std::string_view code = c.payload.data;
    const size_t at = declared_name_at(code, name, 0);
    if (at == std::string_view::npos) continue;
    auto word = macro_word(code, at + name.size());
    if (!word || word->second >= code.size() || code[word->second] != '(') continue;
    if (std::find(out.begin(), out.end(), word->first) == out.end()) out.emplace_back(word->first);
  }
  return out;
}

// The names `name` is given where it is called through its macro on row `line` of the
// caller's definitions: `PRIV(ord2utf)(c, buf)` calls the definition given "ord2utf", while a
// read `PRIV(ucp_gentype)[i]` or `PRIV(tables) + 1` calls nothing. None where no definition
// of the caller shows that row.
std::optional<std::vector<std::string_view>> macro_calls_at(const Node& caller, std::string_view name,
                                                            uint32_t line) {
  const std::vector<Cell>& cells = caller.cells;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].kind != CellType::CODE || cells[i].payload.kind != PayloadKind::Text) continue;
    std::optional<PositionCell> pos;
    for (size_t j = i + 1; j < cells.size() && cells[j].kind != CellType::CODE && !pos; ++j) pos = decode_position(cells[j]);
    if (!pos || !pos->start_row || !pos->end_row || line < *pos->start_row || line > *pos->end_row) continue;
    const std::string_view code = cells[i].payload.data;
    size_t begin = 0;
    for (uint32_t r = *pos->start_row; r < line && begin != std::string_view::npos; ++r) {
      begin = code.find('\n', begin);
      if (begin != std::string_view::npos) ++begin;
    }
    if (begin == std::string_view::npos) continue;
    const size_t end = std::min(code.find('\n', begin), code.size());
    std::vector<std::string_view> out;
    for (size_t at = declared_name_at(code, name, begin); at != std::string_view::npos && at < end;
         at = declared_name_at(code, name, at + 1)) {
      auto word = macro_word(code, at + name.size());
      if (word && word->second < code.size() && code[word->second] == '(' &&
          std::find(out.begin(), out.end(), word->first) == out.end())
        out.push_back(word->first);
    }
    return out;
  }
  return std::nullopt;
}

// Words a called name may follow without being declared (`return f(x);`, `else g();`).
bool statement_word(std::string_view w) {
  for (std::string_view k : {"return", "else", "case", "do", "goto", "sizeof", "typeof", "alignof", "throw", "new",
                             "delete", "co_return", "co_await", "co_yield", "defined"})
    if (w == k) return true;
  return false;
}

// The keys of the parameter lists `code` declares `name` with but gives no body: prototypes
// (`extern int main(void);`, `int *f(int n) __attribute__((pure));`), at any depth, since a
// C function's body may declare what it calls. A call (`main();`, `x = f(n);`, `return f(n);`)
// declares nothing: a declared name follows its type.
void prototype_keys(std::string_view code, std::string_view name, std::vector<std::string>& out) {
  for (size_t at = declared_name_at(code, name, 0); at != std::string_view::npos;
       at = declared_name_at(code, name, at + 1)) {
    size_t b = at;
    while (b > 0 && text::is_ascii_space(code[b - 1])) --b;
    while (b > 0 && (code[b - 1] == '*' || text::is_ascii_space(code[b - 1]))) --b;
    if (b == 0 || !word_byte(code[b - 1])) continue;
    size_t w = b;
    while (w > 0 && word_byte(code[w - 1])) --w;
    if (statement_word(code.substr(w, b - w))) continue;
    const size_t open = past_space(code, at + name.size());
    if (open >= code.size() || code[open] != '(') continue;
    auto [ok, end] = calls::skip_balanced(code, open, '(', ')');
    if (!ok) break;
    // What may stand between the list and the ';': attributes and qualifiers, briefly.
    size_t j = past_space(code, end);
    while (j < code.size() && j - end < 256 && code[j] != ';' && code[j] != '{' && code[j] != ',' && code[j] != ')' &&
           code[j] != '=') {
      if (code[j] == '(') {
        auto [fine, past] = calls::skip_balanced(code, j, '(', ')');
        if (!fine) break;
        j = past_space(code, past);
      } else {
        j = past_space(code, j + 1);
      }
    }
    if (j >= code.size() || code[j] != ';') continue;
    std::string key = read_signature(code.substr(open + 1, end - open - 2), {}, {}, false).key;
    if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(std::move(key));
  }
}

// The parameter lists a caller's file declares a C function with in its own text (a startup's
// `extern int main(void);`), read once per file and name. A header's prototype is left out:
// every definition including it shares it, whatever a definition of another program spells.
struct CallerPrototypes {
  bool read = false;
  std::unordered_map<std::string, size_t> module_row;              // file -> row of its module
  std::unordered_map<std::string, std::vector<std::string>> keys;  // file '\0' name -> keys
};

const std::vector<std::string>& caller_prototypes(const RepoGraph& g, const std::string& file, std::string_view name,
                                                  CallerPrototypes& p) {
  std::string at_key = file;
  at_key.push_back('\0');
  at_key.append(name);
  auto [at, fresh] = p.keys.try_emplace(std::move(at_key));
  if (!fresh) return at->second;
  if (!p.read) {
    p.read = true;
    for (size_t r = 0; r < g.nodes.size(); ++r)
      if (kind_of(g.nav, g.nodes[r].id) == NodeKind::MODULE)
        if (auto pos = position_span(g.nodes[r].cells)) p.module_row.try_emplace(std::move(pos->file), r);
  }
  if (auto module = p.module_row.find(file); module != p.module_row.end())
    for (const Cell& c : g.nodes[module->second].cells)
      if (c.kind == CellType::CODE && c.payload.kind == PayloadKind::Text) prototype_keys(c.payload.data, name, at->second);
  return at->second;
}

// Which definitions of a C group write a list the caller's own files declare: none where
// those files declare none, or no definition writes what they declare.
std::optional<std::vector<bool>> prototype_writers(const RepoGraph& g, const std::vector<std::string>& from,
                                                   std::string_view name, const std::vector<Member>& group,
                                                   CallerPrototypes& p) {
  std::vector<std::string_view> keys;
  for (const std::string& f : from)
    for (const std::string& k : caller_prototypes(g, f, name, p))
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  if (keys.empty()) return std::nullopt;
  std::vector<bool> writes(group.size(), false);
  bool any = false;
  for (size_t m = 0; m < group.size(); ++m) {
    writes[m] = std::any_of(group[m].spelled.begin(), group[m].spelled.end(), [&](const std::string& k) {
      return std::find(keys.begin(), keys.end(), k) != keys.end();
    });
    any = any || writes[m];
  }
  if (!any) return std::nullopt;
  return writes;
}

// The folder of a file, "" at the top.
std::string_view folder_of(std::string_view file) {
  const size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : file.substr(0, slash);
}

// The definitions of a group that stand in the program of one of the caller's files (its
// folder, its nearest build file's folder and the folders that file names), into `out` in
// group order; false, `out` untouched, where no build file stands above the caller or the
// program holds none of them.
bool program_members(const BuildFolders& builds, const std::vector<std::string>& from,
                     const std::vector<Member>& group, std::vector<size_t>& out) {
  if (builds.empty()) return false;
  std::unordered_set<std::string_view> folders;
  for (const std::string& f : from) {
    const std::string_view own = folder_of(f);
    for (std::string_view up = own;;) {
      if (auto b = builds.find(std::string(up)); b != builds.end()) {
        folders.insert(own);
        folders.insert(b->first);
        for (const std::string& named : b->second) folders.insert(named);
        break;
      }
      if (up.empty()) break;
      up = folder_of(up);
    }
  }
  if (folders.empty()) return false;
  std::vector<size_t> in;
  for (size_t m = 0; m < group.size(); ++m)
    if (std::any_of(group[m].files.begin(), group[m].files.end(),
                    [&](const std::string& file) { return folders.contains(folder_of(file)); }))
      in.push_back(m);
  if (in.empty()) return false;
  out = std::move(in);
  return true;
}

// Whether the folder of one of `defs` holds one of `callers` (at any depth).
bool encloses_any(const std::vector<std::string>& defs, const std::vector<std::string>& callers) {
  return std::any_of(defs.begin(), defs.end(), [&](const std::string& d) {
    const size_t slash = d.rfind('/');
    const std::string_view folder = slash == std::string::npos ? std::string_view() : std::string_view(d).substr(0, slash + 1);
    return std::any_of(callers.begin(), callers.end(), [&](const std::string& c) { return c.starts_with(folder); });
  });
}

// How many leading segments two files share (a file shares all of its own).
size_t shared_depth(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> pa = leading_paths(a), pb = leading_paths(b);
  size_t d = 0;
  while (d < pa.size() && d < pb.size() && pa[d] == pb[d]) ++d;
  return d;
}

// Calls into definitions written through a macro (`PRIV(name)(...)`, one node per file named
// after the macro): each reaches the definitions given the name the call gives the macro,
// the nearest of them to its caller; one that gives a name no definition is given (a table
// read through the macro) reaches none. The node ids of those definitions go to `handled`,
// whose calls the copies' spreading leaves alone.
void bind_macro_named(RepoGraph& g, CopyCalls& counts, std::unordered_set<NodeId>& handled) {
  std::unordered_set<NodeId> targets;
  for (const Edge& e : g.edges)
    if (e.category == EdgeCategory::CALLS) targets.insert(e.to);
  std::unordered_set<std::string_view> names;
  for (const Node& n : g.nodes) {
    if (!targets.contains(n.id) || kind_of(g.nav, n.id) != NodeKind::FUNCTION) continue;
    const std::string* name = name_of(g.nav, n.id);
    if (name && !macro_arguments(n, *name).empty()) names.insert(*name);
  }
  if (names.empty()) return;
  struct Definition {
    NodeId id = 0;
    std::vector<std::string> args, files;
  };
  std::unordered_map<std::string_view, std::vector<Definition>> by_name;
  std::unordered_map<NodeId, size_t> row;
  for (size_t r = 0; r < g.nodes.size(); ++r) {
    const Node& n = g.nodes[r];
    row.emplace(n.id, r);
    if (kind_of(g.nav, n.id) != NodeKind::FUNCTION) continue;
    const std::string* name = name_of(g.nav, n.id);
    if (!name || !names.contains(*name)) continue;
    std::vector<std::string> args = macro_arguments(n, *name);
    if (args.empty()) continue;
    handled.insert(n.id);
    by_name[*name].push_back({n.id, std::move(args), position_files(n)});
  }
  std::vector<bool> drop(g.edges.size(), false);
  std::vector<Edge> added;
  std::set<std::tuple<NodeId, uint32_t, NodeId>> drawn;  // (caller, row, definition)
  std::vector<NodeId> reach;
  const size_t edges = g.edges.size();
  for (size_t i = 0; i < edges; ++i) {
    Edge& e = g.edges[i];
    if (e.category != EdgeCategory::CALLS || !handled.contains(e.to)) continue;
    const std::string* name = name_of(g.nav, e.to);
    auto ev = code_domain::evidence_of(e.cells);
    auto caller = row.find(e.from);
    if (!name || !ev || !ev->line || caller == row.end()) continue;
    const Node& from = g.nodes[caller->second];
    auto words = macro_calls_at(from, *name, *ev->line);
    if (!words) continue;  // the row is not in view: the call stays as bound
    const std::vector<std::string> files = position_files(from);
    reach.clear();
    for (std::string_view w : *words) {
      // The definitions given this name, the nearest to the caller (all where none is near).
      size_t best = 0;
      std::vector<NodeId> nearest;
      for (const Definition& d : by_name[*name]) {
        if (std::find(d.args.begin(), d.args.end(), w) == d.args.end()) continue;
        size_t depth = 0;
        for (const std::string& a : files)
          for (const std::string& b : d.files) depth = std::max(depth, shared_depth(a, b));
        if (depth > best) nearest.clear(), best = depth;
        if (depth == best) nearest.push_back(d.id);
      }
      reach.insert(reach.end(), nearest.begin(), nearest.end());
    }
    const NodeId bound = e.to;
    bool placed = false;
    for (NodeId to : reach) {
      if (!drawn.emplace(e.from, *ev->line, to).second) continue;
      if (!placed) {
        e.to = to;
        placed = true;
        counts.macro_named += to == bound ? 0 : 1;
        continue;
      }
      Edge more = e;
      more.to = to;
      added.push_back(std::move(more));
      ++counts.macro_named;
    }
    if (!placed) {
      drop[i] = true;  // another site of the row drew the same
      counts.macro_dropped += reach.empty() ? 1 : 0;
    }
  }
  remove_by_mask(g.edges, drop);
  g.edges.insert(g.edges.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

}  // namespace

CopyCalls spread_calls(RepoGraph& g, const CallArgs& args, std::span<const std::vector<NodeId>> more,
                       const BuildFolders& builds, const ShownTo& shown) {
  CopyCalls out;
  std::unordered_set<NodeId> macro_named;
  bind_macro_named(g, out, macro_named);
  Groups found = definition_groups(g, more);
  const auto& group_of = found.group_of;
  const auto& row = found.row;
  if (found.groups.empty()) return out;
  widen_by_declarations(g, row, found.groups);
  const auto& groups = found.groups;
  std::unordered_map<NodeId, std::vector<std::string>> caller_files;
  auto files_of = [&](NodeId id) -> const std::vector<std::string>& {
    auto [at, fresh] = caller_files.try_emplace(id);
    if (fresh)
      if (auto r = row.find(id); r != row.end()) at->second = position_files(g.nodes[r->second]);
    return at->second;
  };
  // Per group, its parameter lists, each with the definitions that take it.
  std::vector<std::vector<Takers>> takers(groups.size());
  for (size_t gi = 0; gi < groups.size(); ++gi) takers[gi] = takers_of(groups[gi]);
  std::vector<Edge> added;
  std::vector<size_t> chosen;
  std::vector<bool> fits;
  SwiftClauses clauses;
  Prototypes declared;
  declared.lists.resize(groups.size());
  CallerPrototypes prototypes;
  const size_t drawn = g.edges.size();
  for (size_t i = 0; i < drawn; ++i) {
    if (g.edges[i].category != EdgeCategory::CALLS || macro_named.contains(g.edges[i].to)) continue;
    auto gi = group_of.find(g.edges[i].to);
    if (gi == group_of.end()) continue;
    const std::vector<Member>& group = groups[gi->second];
    const std::vector<Takers>& lists = takers[gi->second];
    const std::vector<std::string>& from = files_of(g.edges[i].from);
    fit_clauses(g, row, g.edges[i], group, clauses, fits);
    if (shown) {
      std::vector<bool> seen(group.size(), false);
      bool any_seen = false;
      for (size_t m = 0; m < group.size(); ++m) {
        seen[m] = (fits.empty() || fits[m]) && shown(g.edges[i].from, group[m].files);
        any_seen = any_seen || seen[m];
      }
      if (any_seen) fits = std::move(seen);
    }
    // The call's argument count sets aside the lists that cannot take it, where another can.
    uint32_t count = kArgsUnknown;
    if (lists.size() > 1)
      if (auto ev = code_domain::evidence_of(g.edges[i].cells); ev && ev->line)
        if (const std::string* name = name_of(g.nav, group.front().id)) count = args.at(g.edges[i].from, *ev->line, *name);
    bool any_admits = false;
    auto fitting = [&](const Takers& t) {
      return fits.empty() || std::any_of(t.members.begin(), t.members.end(), [&](size_t m) { return fits[m]; });
    };
    if (count != kArgsUnknown)
      for (const Takers& t : lists) any_admits |= t.admits(count) && fitting(t);
    // For each parameter list the call may mean, the definitions taking it that are nearest,
    // in group order. Where the caller's own file defines a free function, another file's
    // definition of another list is that file's own program's unless a third file (a
    // header) declares that list: only a declaration shows it to the caller. A member's
    // overloads are all declared in its class, and a Swift label names another function.
    auto own_file = [&](const Takers& t) {
      return std::any_of(from.begin(), from.end(), [&](const std::string& a) { return t.under.contains(a); });
    };
    const bool own = group.front().free && !group.front().swift &&
                     std::any_of(lists.begin(), lists.end(),
                                 [&](const Takers& t) { return (!any_admits || t.admits(count)) && own_file(t); });
    auto pick = [&](const std::vector<bool>& allowed) {
      chosen.clear();
      for (size_t l = 0; l < lists.size(); ++l)
        if ((!any_admits || lists[l].admits(count)) &&
            (!own || own_file(lists[l]) || declared_elsewhere(g, group, lists, gi->second, declared)[l]))
          nearest_takers(lists[l], from, allowed, chosen);
      std::sort(chosen.begin(), chosen.end());
      chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    };
    pick(fits);
    // Where the caller's file defines none of a C function's definitions but declares it,
    // nearness never narrows the call to unrelated definitions: ones that only share an
    // outer folder with it (none in its own folder or one enclosing it, where the program it
    // belongs to stands) and write another list than it declares. A startup's `extern int
    // main(void)` means the programs' `main(void)`, not a nearer host tool's `main(int,
    // char**)`; nearer ones that write it, or enclose it, stay the nearest. The widening
    // stays within the caller's own program where a build file shows it: the program's
    // definitions answer, one writing another list too, never another program's.
    if (!own && !group.front().spelled.empty() && chosen.size() < group.size() &&
        std::none_of(chosen.begin(), chosen.end(), [&](size_t m) { return encloses_any(group[m].files, from); }))
      if (const std::string* name = name_of(g.nav, group.front().id))
        if (auto writers = prototype_writers(g, from, *name, group, prototypes))
          if (std::none_of(chosen.begin(), chosen.end(), [&](size_t m) { return (*writers)[m]; }) &&
              !program_members(builds, from, group, chosen))
            pick(*writers);
    const NodeId bound = g.edges[i].to;
    bool bound_nearest = false;
    for (size_t m : chosen) bound_nearest |= group[m].id == bound;
    bool placed = bound_nearest;
    for (size_t m : chosen) {
      if (group[m].id == bound) continue;
      if (!placed) {
        g.edges[i].to = group[m].id;
        placed = true;
        ++out.nearer;
        continue;
      }
      Edge e = g.edges[i];
      e.to = group[m].id;
      added.push_back(std::move(e));
      ++out.spread;
    }
  }
  g.edges.insert(g.edges.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  return out;
}

std::optional<std::string> report(const CopyCalls& c) {
  if (c.nearer + c.spread + c.macro_named + c.macro_dropped == 0) return std::nullopt;
  std::string out = fmt::format(
      "[copies] calls into members defined in several files: {} moved to the definition nearest the caller, {} "
      "added to the others as near",
      c.nearer, c.spread);
  if (c.macro_named + c.macro_dropped > 0)
    out += fmt::format(
        "; calls into definitions named through a macro: {} moved or added to the one the macro's argument names, "
        "{} naming none dropped",
        c.macro_named, c.macro_dropped);
  return out;
}

}  // namespace vesk::graph::copies
