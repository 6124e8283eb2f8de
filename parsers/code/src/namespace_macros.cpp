// Reading `#define` lines into namespace macros: a body of nothing but namespace heads
// (`namespace a {`, `inline namespace v1 {`, `namespace a::b {`), closing braces and other
// macros' uses (`PYBIND11_WARNING_PUSH`, `__attribute__((…))`) opens and closes those
// namespaces; any other body is no namespace macro. A body of one name (and attributes) is a
// name macro, which may stand for a namespace in another macro's argument.
#include "vesk/parsers/code/namespace_macros.hpp"

#include <algorithm>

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

// Another macro's use or an attribute in a body (`PYBIND11_WARNING_PUSH`, `FOO(x)`,
// `__attribute__((visibility("hidden")))`): passed over. False for any other word.
bool def_skippable(std::string_view w, DefTokens& t) {
  if (w != "__attribute__" && w != "__declspec" && !def_macro_spelling(w)) return false;
  const size_t at = t.i;
  t.blanks();
  if (t.i < t.s.size() && t.s[t.i] == '(') return t.skip_list();
  t.i = at;
  return true;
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
      m.steps.push_back(NamespaceStep{false, false, {}, -1});
      continue;
    }
    std::string_view w = t.word();
    if (w.empty()) return std::nullopt;
    bool is_inline = false;
    if (w == "inline") {
      is_inline = true;
      w = t.word();
    }
    if (w == "namespace") {
      NamespaceStep step{true, is_inline, {}, -1};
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
      if (!t.punct("{")) return std::nullopt;
      m.steps.push_back(std::move(step));
      continue;
    }
    if (is_inline || !def_skippable(w, t)) return std::nullopt;
  }
  if (m.steps.empty()) return std::nullopt;
  return m;
}

uint64_t def_mix(uint64_t h, std::string_view s) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return (h ^ 0xff) * 1099511628211ull;
}

}  // namespace

std::vector<std::pair<std::string, NamespaceMacro>> namespace_macro_defines(std::string_view s) {
  std::vector<std::pair<std::string, NamespaceMacro>> out;
  for (size_t hash = s.find('#'); hash != std::string_view::npos; hash = s.find('#', hash + 1)) {
    // `#`, blanks, `define` at the start of a line.
    size_t k = hash;
    while (k > 0 && def_blank(s[k - 1])) --k;
    if (k > 0 && s[k - 1] != '\n' && s[k - 1] != '\r') continue;
    size_t at = hash + 1;
    while (at < s.size() && def_blank(s[at])) ++at;
    if (s.substr(at, 6) != "define") continue;
    auto [line, end] = def_logical_line(s, at + 6);
    DefTokens t{line};
    if (t.i >= line.size() || !def_blank(line[0])) continue;
    const std::string_view name = t.word();
    if (name.empty()) continue;
    std::vector<std::string> params;
    bool function_like = false;
    if (t.i < line.size() && line[t.i] == '(') {
      function_like = true;
      ++t.i;
      bool ok = true;
      while (ok && !t.punct(")")) {
        const std::string_view p = t.word();
        ok = !p.empty();
        if (ok) params.emplace_back(p);
        ok = ok && (t.punct(",") || (t.blanks(), t.i < line.size() && line[t.i] == ')'));
      }
      if (!ok) continue;
    }
    // Any other body is kept as a blank entry: a name defined so in some branch (an empty
    // `QT_END_NAMESPACE` where the build sets no namespace) means no one thing.
    NamespaceMacro other;
    other.function_like = function_like;
    out.emplace_back(std::string(name),
                     def_read_body(std::string_view(line).substr(t.i), params, function_like).value_or(std::move(other)));
    hash = std::max(hash, end > 0 ? end - 1 : hash);
  }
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
    for (const NamespaceStep& st : m.steps)
      h = def_mix(def_mix(h, st.name), std::string{static_cast<char>(st.open), static_cast<char>(st.is_inline),
                                            static_cast<char>(st.param + 1)});
  }
  out.digest = out.macros.empty() ? 0 : h;
  return out;
}

std::optional<std::vector<NamespaceStep>> expand_namespace_macro(const NamespaceMacro& m,
                                                                 std::span<const std::string_view> args,
                                                                 const NamespaceMacros* file,
                                                                 const NamespaceMacros* repo) {
  auto find = [&](std::string_view w) -> const NamespaceMacro* {
    for (const NamespaceMacros* t : {file, repo}) {
      if (t == nullptr) continue;
      if (auto it = t->macros.find(w); it != t->macros.end()) return &it->second;
    }
    return nullptr;
  };
  if (m.function_like && args.size() != m.params.size()) return std::nullopt;
  // A name part as the compiler reads it: a name macro's value, or the name itself. A part
  // spelt as a macro that no file defines (`namespace QT_NAMESPACE {`, set by the build's
  // flags or never) leaves the macro unread, as the namespace it opens is not known.
  auto part = [&](std::string_view a) -> std::optional<std::string> {
    while (!a.empty() && def_blank(a.front())) a.remove_prefix(1);
    while (!a.empty() && def_blank(a.back())) a.remove_suffix(1);
    if (const NamespaceMacro* n = find(a); n != nullptr && !n->name_value.empty()) a = n->name_value;
    if (a.empty() || !def_ident_start(a.front()) || !std::all_of(a.begin(), a.end(), def_ident_char)) return std::nullopt;
    if (def_macro_spelling(a) && a.find('_') != std::string_view::npos) return std::nullopt;
    return std::string(a);
  };
  std::vector<NamespaceStep> out;
  for (const NamespaceStep& step : m.steps) {
    NamespaceStep s = step;
    if (s.open && !s.is_inline) {
      std::string_view written = s.name;
      if (s.param >= 0) {
        if (static_cast<size_t>(s.param) >= args.size()) return std::nullopt;
        written = args[static_cast<size_t>(s.param)];
      }
      std::string name;
      for (size_t from = 0;;) {
        const size_t cut = written.find("::", from);
        auto p = part(written.substr(from, cut == std::string_view::npos ? cut : cut - from));
        if (!p) return std::nullopt;
        if (!name.empty()) name += "::";
        name += *p;
        if (cut == std::string_view::npos) break;
        from = cut + 2;
      }
      s.name = std::move(name);
    }
    s.param = -1;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vesk::parsers::code
