// Reading `#define` lines into namespace macros: a body of nothing but namespace heads
// (`namespace a {`, `inline namespace v1 {`, `namespace a::b {`, a last `namespace toml` whose
// `{` the use writes), closing braces, other macros' uses (`PYBIND11_WARNING_PUSH`,
// `TOML_NAMESPACE_START {`), attributes and `static_assert(…)` opens and closes those
// namespaces; any other body is no namespace macro. A body of one name (and attributes) is a
// name macro, which may stand for a namespace in another macro's argument.
#include "vesk/parsers/code/namespace_macros.hpp"

#include <algorithm>

#include "vesk/parsers/code/one_branch.hpp"

namespace vesk::parsers::code {
namespace {

bool def_ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool def_ident_char(char c) { return def_ident_start(c) || (c >= '0' && c <= '9'); }
bool def_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Capitals, digits and underscores, at least two capitals: a macro's spelling.
bool def_macro_spelling(std::string_view w) {
  size_t caps = 0;
  for (char c : w) {
    if (c >= 'A' && c <= 'Z') ++caps;
    else if (c != '_' && !(c >= '0' && c <= '9')) return false;
  }
  return caps >= 2;
}

// The logical line from `at` (lines a backslash continues joined, the backslashes and line
// ends dropped, comments blanked) and where it ends.
std::pair<std::string, size_t> def_logical_line(std::string_view s, size_t at) {
  std::string out;
  size_t i = at;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\n' || (s[i + 1] == '\r' && i + 2 < s.size() && s[i + 2] == '\n'))) {
      i += s[i + 1] == '\n' ? 2 : 3;
      out += ' ';
      continue;
    }
    if (c == '\n' || (c == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) break;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      break;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? s.size() : e + 2;
      out += ' ';
      continue;
    }
    out += c;
    ++i;
  }
  return {std::move(out), i};
}

struct DefTokens {
  std::string_view s;
  size_t i = 0;
  void blanks() {
    while (i < s.size() && def_blank(s[i])) ++i;
  }
  std::string_view word() {
    blanks();
    const size_t b = i;
    if (i < s.size() && def_ident_start(s[i]))
      while (i < s.size() && def_ident_char(s[i])) ++i;
    return s.substr(b, i - b);
  }
  bool punct(std::string_view p) {
    blanks();
    if (s.substr(i, p.size()) != p) return false;
    i += p.size();
    return true;
  }
  bool end() {
    blanks();
    return i >= s.size();
  }
  // A balanced `( … )` from here, passed over; false when there is none or it never closes.
  bool skip_list() {
    blanks();
    if (i >= s.size() || s[i] != '(') return false;
    size_t depth = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '(') ++depth;
      if (s[i] == ')' && --depth == 0) {
        ++i;
        return true;
      }
    }
    return false;
  }
};

// The arguments of the list `( … )` as written, split at its top-level commas and trimmed.
std::vector<std::string> def_args(std::string_view list) {
  std::vector<std::string> out;
  if (list.size() < 2) return out;
  list = list.substr(1, list.size() - 2);
  auto trimmed = [](std::string_view a) {
    while (!a.empty() && def_blank(a.front())) a.remove_prefix(1);
    while (!a.empty() && def_blank(a.back())) a.remove_suffix(1);
    return std::string(a);
  };
  size_t depth = 0, from = 0;
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k] == '(') ++depth;
    if (list[k] == ')' && depth > 0) --depth;
    if (list[k] == ',' && depth == 0) {
      out.push_back(trimmed(list.substr(from, k - from)));
      from = k + 1;
    }
  }
  std::string last = trimmed(list.substr(from));
  if (!out.empty() || !last.empty()) out.push_back(std::move(last));
  return out;
}

std::optional<NamespaceMacro> def_read_body(std::string_view body, const std::vector<std::string>& params, bool function_like) {
  NamespaceMacro m;
  m.function_like = function_like;
  m.params = params;
  DefTokens t{body};
  auto param_of = [&](std::string_view w) -> int32_t {
    for (size_t k = 0; k < params.size(); ++k)
      if (params[k] == w) return static_cast<int32_t>(k);
    return -1;
  };
  // A name and attributes only: a name macro.
  {
    DefTokens n{body};
    const std::string_view w = n.word();
    bool rest = !w.empty() && w != "namespace" && w != "inline" && param_of(w) < 0 && !function_like;
    while (rest && !n.end()) {
      const std::string_view a = n.word();
      rest = (a == "__attribute__" || a == "__declspec") && n.skip_list();
    }
    if (rest) {
      m.name_value = std::string(w);
      return m;
    }
  }
  while (!t.end()) {
    if (t.punct("}")) {
      m.steps.push_back(NamespaceStep{});
      continue;
    }
    if (t.punct("{")) {
      NamespaceStep brace;
      brace.brace = true;
      m.steps.push_back(std::move(brace));
      continue;
    }
    if (t.punct(";")) continue;
    std::string_view w = t.word();
    if (w.empty()) return std::nullopt;
    bool is_inline = false;
    if (w == "inline") {
      is_inline = true;
      w = t.word();
    }
    if (w == "namespace") {
      NamespaceStep step;
      step.open = true;
      step.is_inline = is_inline;
      std::string_view name = t.word();
      if (name.empty()) return std::nullopt;  // an anonymous namespace from a macro: left alone
      if (const int32_t p = param_of(name); p >= 0) {
        step.param = p;
      } else if (is_inline && def_macro_spelling(name) && (t.blanks(), t.i < t.s.size() && t.s[t.i] == '(')) {
        // `inline namespace ABI_TAG(a, b) {`: the inline namespace's name matters to no one.
        if (!t.skip_list()) return std::nullopt;
      } else {
        step.name = std::string(name);
        while (t.punct("::")) {
          std::string_view part = t.word();
          if (part == "inline") part = t.word();
          if (part.empty() || param_of(part) >= 0) return std::nullopt;
          step.name += "::";
          step.name += part;
        }
      }
      // Attributes between the name and the brace.
      for (;;) {
        const size_t at = t.i;
        const std::string_view a = t.word();
        if (a.empty()) break;
        if ((a != "__attribute__" && a != "__declspec") || !t.skip_list()) {
          t.i = at;
          break;
        }
      }
      if (!t.punct("{")) {
        // The last head of the body, its `{` written after the use.
        if (!t.end()) return std::nullopt;
        step.braced = false;
      }
      m.steps.push_back(std::move(step));
      continue;
    }
    if (is_inline) return std::nullopt;
    if (w == "__attribute__" || w == "__declspec" || w == "static_assert") {
      const size_t at = t.i;
      t.blanks();
      const bool listed = t.i < t.s.size() && t.s[t.i] == '(';
      t.i = at;
      if (listed ? !t.skip_list() : w == "static_assert") return std::nullopt;
      continue;
    }
    if (!def_macro_spelling(w)) return std::nullopt;
    // Another macro's use: what it opens or closes counts where it names a namespace macro.
    NamespaceStep use;
    use.use = std::string(w);
    const size_t at = t.i;
    t.blanks();
    if (t.i < t.s.size() && t.s[t.i] == '(') {
      const size_t open = t.i;
      if (!t.skip_list()) return std::nullopt;
      use.listed = true;
      use.args = def_args(t.s.substr(open, t.i - open));
    } else {
      t.i = at;
    }
    m.steps.push_back(std::move(use));
  }
  if (m.steps.empty()) return std::nullopt;
  return m;
}

uint64_t def_mix(uint64_t h, std::string_view s) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return (h ^ 0xff) * 1099511628211ull;
}

// What a namespace macro opens, as placing code goes: the named namespaces (a parameter by its
// place) and the other macros it uses; inline namespaces name nothing.
std::vector<std::string> def_named_opens(const NamespaceMacro& m) {
  std::vector<std::string> out;
  for (const NamespaceStep& st : m.steps) {
    if (st.open && !st.is_inline) out.push_back(st.param >= 0 ? "$" + std::to_string(st.param) : st.name);
    if (!st.use.empty()) out.push_back("@" + st.use);
  }
  return out;
}

// The definitions of one `#if` group's branches as the group gives them: where some name is a
// namespace macro in two branches or more and every such name opens the same named namespaces
// in each, one of them opens a namespace, and the first branch to define a name gives it
// alone; otherwise every definition stands, and names defined two ways are no one thing.
std::vector<std::pair<std::string, NamespaceMacro>> agreed_defines(
    const std::vector<std::vector<std::pair<std::string, NamespaceMacro>>>& branches) {
  std::vector<std::pair<std::string, NamespaceMacro>> all;
  for (const auto& b : branches) all.insert(all.end(), b.begin(), b.end());
  if (branches.size() < 2) return all;
  // Per name: the first definition of each branch that defines it.
  std::map<std::string_view, std::vector<const NamespaceMacro*>> by_name;
  for (const auto& b : branches) {
    std::map<std::string_view, const NamespaceMacro*> first;
    for (const auto& [name, m] : b) first.try_emplace(name, &m);
    for (const auto& [name, m] : first) by_name[name].push_back(m);
  }
  std::map<std::string_view, bool> shared;  // the names the group settles to one definition
  bool opens = false;
  for (const auto& [name, defs] : by_name) {
    if (defs.size() < 2) continue;
    if (std::none_of(defs.begin(), defs.end(), [](const NamespaceMacro* m) { return !m->steps.empty(); })) continue;
    const std::vector<std::string> want = def_named_opens(*defs.front());
    for (const NamespaceMacro* m : defs)
      if (m->function_like != defs.front()->function_like || m->params != defs.front()->params ||
          def_named_opens(*m) != want)
        return all;
    opens = opens || !want.empty();
    shared.emplace(name, false);
  }
  if (!opens) return all;
  std::vector<std::pair<std::string, NamespaceMacro>> kept;
  for (auto& d : all) {
    auto it = shared.find(d.first);
    if (it != shared.end()) {
      if (it->second) continue;
      it->second = true;
    }
    kept.push_back(std::move(d));
  }
  return kept;
}

}  // namespace

std::vector<std::pair<std::string, NamespaceMacro>> namespace_macro_defines(std::string_view s) {
  using Define = std::pair<std::string, NamespaceMacro>;
  std::vector<Define> out;
  // The `#if` groups open around the scan, each a list of branches and their definitions (a
  // nested group's already settled).
  std::vector<std::vector<std::vector<Define>>> groups;
  auto into = [&]() -> std::vector<Define>& { return groups.empty() ? out : groups.back().back(); };
  auto settle = [&]() {
    std::vector<std::vector<Define>> branches = std::move(groups.back());
    groups.pop_back();
    std::vector<Define>& to = into();
    for (const Define& d : agreed_defines(branches)) to.push_back(d);
  };
  bool line_start = true;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (def_blank(c)) {
      ++i;
      continue;
    }
    if (c != '#' || !line_start) {
      line_start = false;
      // A comment or literal is passed over whole: a `#define` in a documentation example
      // defines nothing.
      if (c == '"' || c == '\'' || (c == '/' && i + 1 < s.size() && (s[i + 1] == '/' || s[i + 1] == '*'))) {
        i = std::max(i + 1, literal_end(s, i, ConditionalSyntax::C));
        continue;
      }
      ++i;
      continue;
    }
    size_t at = i + 1;
    while (at < s.size() && def_blank(s[at])) ++at;
    auto [line, end] = def_logical_line(s, at);
    i = end;
    DefTokens d{line};
    const std::string_view directive = d.word();
    if (directive == "if" || directive == "ifdef" || directive == "ifndef") {
      groups.emplace_back(1);
      continue;
    }
    if (directive == "elif" || directive == "elifdef" || directive == "elifndef" || directive == "else") {
      if (!groups.empty()) groups.back().emplace_back();
      continue;
    }
    if (directive == "endif") {
      if (!groups.empty()) settle();
      continue;
    }
    if (directive != "define") continue;
    DefTokens t{std::string_view(line).substr(d.i)};
    if (t.i >= t.s.size() || !def_blank(t.s[0])) continue;
    const std::string_view name = t.word();
    if (name.empty()) continue;
    std::vector<std::string> params;
    bool function_like = false;
    if (t.i < t.s.size() && t.s[t.i] == '(') {
      function_like = true;
      ++t.i;
      bool ok = true;
      while (ok && !t.punct(")")) {
        const std::string_view p = t.word();
        ok = !p.empty();
        if (ok) params.emplace_back(p);
        ok = ok && (t.punct(",") || (t.blanks(), t.i < t.s.size() && t.s[t.i] == ')'));
      }
      if (!ok) continue;
    }
    // Any other body is kept as a blank entry: a name defined so in some branch (an empty
    // `QT_END_NAMESPACE` where the build sets no namespace) means no one thing.
    NamespaceMacro other;
    other.function_like = function_like;
    into().emplace_back(std::string(name),
                        def_read_body(t.s.substr(t.i), params, function_like).value_or(std::move(other)));
  }
  while (!groups.empty()) settle();
  return out;
}

NamespaceMacros merge_namespace_macros(const std::vector<std::vector<std::pair<std::string, NamespaceMacro>>>& files) {
  NamespaceMacros out;
  std::vector<std::string> conflicting;
  for (const auto& defines : files)
    for (const auto& [name, m] : defines) {
      auto [it, fresh] = out.macros.try_emplace(name, m);
      if (!fresh && !(it->second == m)) conflicting.push_back(name);
    }
  for (const std::string& name : conflicting) out.macros.erase(name);
  std::erase_if(out.macros, [](const auto& e) { return e.second.steps.empty() && e.second.name_value.empty(); });
  uint64_t h = 1469598103934665603ull;
  for (const auto& [name, m] : out.macros) {
    h = def_mix(h, name);
    h = def_mix(h, m.name_value);
    for (const std::string& p : m.params) h = def_mix(h, p);
    for (const NamespaceStep& st : m.steps) {
      h = def_mix(def_mix(h, st.name), std::string{static_cast<char>(st.open), static_cast<char>(st.is_inline),
                                            static_cast<char>(st.param + 1), static_cast<char>(st.braced),
                                            static_cast<char>(st.brace), static_cast<char>(st.listed)});
      h = def_mix(h, st.use);
      for (const std::string& a : st.args) h = def_mix(h, a);
    }
  }
  out.digest = out.macros.empty() ? 0 : h;
  return out;
}

namespace {

struct Expansion {
  const NamespaceMacros* file = nullptr;
  const NamespaceMacros* repo = nullptr;
  std::vector<NamespaceStep> out;

  const NamespaceMacro* find(std::string_view w) const {
    for (const NamespaceMacros* t : {file, repo}) {
      if (t == nullptr) continue;
      if (auto it = t->macros.find(w); it != t->macros.end()) return &it->second;
    }
    return nullptr;
  }
  // A name part as the compiler reads it: a name macro's value, or the name itself. A part
  // spelt as a macro that no file defines (`namespace QT_NAMESPACE {`, set by the build's
  // flags or never) leaves the macro unread, as the namespace it opens is not known.
  std::optional<std::string> part(std::string_view a) const {
    while (!a.empty() && def_blank(a.front())) a.remove_prefix(1);
    while (!a.empty() && def_blank(a.back())) a.remove_suffix(1);
    if (const NamespaceMacro* n = find(a); n != nullptr && !n->name_value.empty()) a = n->name_value;
    if (a.empty() || !def_ident_start(a.front()) || !std::all_of(a.begin(), a.end(), def_ident_char)) return std::nullopt;
    if (def_macro_spelling(a) && a.find('_') != std::string_view::npos) return std::nullopt;
    return std::string(a);
  }
  bool pending() const { return !out.empty() && !out.back().braced; }

  // Appends what `m`, used with `args`, opens and closes; false where it cannot be read.
  bool expand(const NamespaceMacro& m, std::span<const std::string_view> args, int depth) {
    if (m.function_like && args.size() != m.params.size()) return false;
    for (const NamespaceStep& step : m.steps) {
      // A head whose `{` the body leaves out takes the next brace, and nothing else.
      if (step.brace) {
        if (!pending()) return false;
        out.back().braced = true;
        continue;
      }
      if (pending()) return false;
      if (!step.use.empty()) {
        const NamespaceMacro* used = find(step.use);
        if (used == nullptr || used->steps.empty()) continue;  // no namespace macro: passed over
        if (used->function_like != step.listed || depth >= 8) return false;
        std::vector<std::string_view> inner;
        for (const std::string& a : step.args) {
          std::string_view v = a;
          for (size_t k = 0; k < m.params.size() && k < args.size(); ++k)
            if (m.params[k] == a) v = args[k];
          inner.push_back(v);
        }
        if (!expand(*used, inner, depth + 1)) return false;
        continue;
      }
      NamespaceStep s;
      s.open = step.open;
      s.is_inline = step.is_inline;
      s.braced = step.braced;
      s.name = step.name;
      if (s.open && !s.is_inline) {
        std::string_view written = s.name;
        if (step.param >= 0) {
          if (static_cast<size_t>(step.param) >= args.size()) return false;
          written = args[static_cast<size_t>(step.param)];
        }
        std::string name;
        for (size_t from = 0;;) {
          const size_t cut = written.find("::", from);
          auto p = part(written.substr(from, cut == std::string_view::npos ? cut : cut - from));
          if (!p) return false;
          if (!name.empty()) name += "::";
          name += *p;
          if (cut == std::string_view::npos) break;
          from = cut + 2;
        }
        s.name = std::move(name);
      }
      out.push_back(std::move(s));
    }
    return true;
  }
};

}  // namespace

std::optional<std::vector<NamespaceStep>> expand_namespace_macro(const NamespaceMacro& m,
                                                                 std::span<const std::string_view> args,
                                                                 const NamespaceMacros* file,
                                                                 const NamespaceMacros* repo) {
  Expansion e{file, repo, {}};
  if (!e.expand(m, args, 0) || e.out.empty()) return std::nullopt;
  return std::move(e.out);
}

}  // namespace vesk::parsers::code
