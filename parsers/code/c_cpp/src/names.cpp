// Naming rules of the C/C++ walk: declared names, template-argument stripping, type texts and
// the qnames of top-level types. Every descent is a loop: declarators and qualified names nest
// as deep as the input writes them.
#include <algorithm>
#include <array>

#include "c_cpp.hpp"
#include "vesk/parsers/code/text.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code::c_cpp {
namespace {

// No type text is recorded for these words.
constexpr std::array<std::string_view, 28> kBuiltinTypeNames = {
    "int",      "void",     "bool",      "char",      "long",     "auto",     "short",
    "float",    "double",   "signed",    "size_t",    "int8_t",   "ssize_t",  "wchar_t",
    "char8_t",  "int16_t",  "int32_t",   "int64_t",   "uint8_t",  "unsigned", "intptr_t",
    "char16_t", "char32_t", "uint16_t",  "uint32_t",  "uint64_t", "ptrdiff_t", "uintptr_t"};

bool cc_is_builtin_type(std::string_view t) {
  return std::find(kBuiltinTypeNames.begin(), kBuiltinTypeNames.end(), t) != kBuiltinTypeNames.end();
}

bool cc_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text from the word after its last run of blanks, looking only outside template arguments
// and before any "operator" (`T operator *` keeps `operator *`), and never at blanks that touch
// a "::" (`Cls:: Cls` stays whole).
std::string_view cc_after_macro_word(std::string_view t) {
  const size_t end = std::min(t.find("operator"), t.size());
  size_t depth = 0, cut = std::string_view::npos;
  for (size_t i = 0; i < end; ++i) {
    const char c = t[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (depth == 0 && cc_blank(c) && i > 0 && !cc_blank(t[i - 1]) && t[i - 1] != ':') {
      size_t next = i;
      while (next < t.size() && cc_blank(t[next])) ++next;
      if (next < t.size() && t[next] != ':') cut = next;
    }
  }
  return cut == std::string_view::npos ? t : t.substr(cut);
}

// Blanks beside a "::" dropped (`Cls:: Cls` is `Cls::Cls`); other blanks (`operator new`) stay.
std::string cc_tight_scopes(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (cc_blank(t[i])) {
      size_t next = i;
      while (next < t.size() && cc_blank(t[next])) ++next;
      const bool after = out.ends_with("::");
      const bool before = t.substr(next).starts_with("::");
      if (!after && !before) out.append(t.substr(i, next - i));
      i = next - 1;
    } else {
      out += t[i];
    }
  }
  return out;
}

}  // namespace

std::string_view cc_text(TSNode n, const CppParseState& st) { return node_utf8(n, st.source); }

TSNode cc_field(TSNode n, TSFieldId f) {
  if (ts_node_is_null(n) || f == 0) return TSNode{};
  return ts_node_child_by_field_id(n, f);
}

TSNode cc_first_named(TSNode n) {
  if (ts_node_is_null(n) || ts_node_named_child_count(n) == 0) return TSNode{};
  return ts_node_named_child(n, 0);
}

TSNode misread_return_type(TSNode n, const CppParseState& st) {
  if (!is_kind(n, "qualified_identifier") || !ts_node_has_error(n)) return TSNode{};
  TSNode name = cc_field(n, st.f.name);
  while (is_kind(name, "qualified_identifier")) name = cc_field(name, st.f.name);
  std::string_view k = kind(name);
  if (k == "pointer_type_declarator" || k == "reference_type_declarator" ||
      k == "function_declarator")
    return name;
  return TSNode{};
}

std::string strip_template_args(std::string_view text) {
  if (text.find('<') == std::string_view::npos) return std::string(text);
  size_t cut = text.find("operator");
  if (cut == std::string_view::npos) cut = text.size();
  std::string out;
  out.reserve(text.size());
  size_t depth = 0;
  for (char c : text.substr(0, cut)) {
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth == 0) return std::string(text);  // unbalanced
      --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  if (depth > 0) return std::string(text);
  out.append(text.substr(cut));
  return out;
}

std::string declared_type_name(TSNode name_node, const CppParseState& st) {
  if (is_kind(name_node, "template_type")) return std::string(cc_text(cc_field(name_node, st.f.name), st));
  return strip_template_args(cc_text(name_node, st));
}

namespace {

// `void ZLIB_INTERNAL z_error (m)`: the grammar can read a macro between the type and the name
// as the declarator, with the name in an error just before the parameter list. The name is
// that error's last word.
TSNode misread_function_name(TSNode function_declarator) {
  if (!is_kind(function_declarator, "function_declarator")) return TSNode{};
  const uint32_t n = ts_node_named_child_count(function_declarator);
  for (uint32_t i = 1; i + 1 < n; ++i) {
    TSNode c = ts_node_named_child(function_declarator, i);
    if (!is_kind(c, "ERROR")) continue;
    const uint32_t m = ts_node_named_child_count(c);
    TSNode last = m == 0 ? TSNode{} : ts_node_named_child(c, m - 1);
    return is_kind(last, "identifier") ? last : TSNode{};
  }
  return TSNode{};
}

// `operator const char *() const` is named `operator const char *`: its text up to the
// parameter list.
std::string conversion_name(TSNode operator_cast, const CppParseState& st) {
  TSNode params{};
  // Down the abstract declarators (`&`, `*`), whose inner one is not always a field.
  for (TSNode d = cc_field(operator_cast, st.f.declarator); !ts_node_is_null(d) && ts_node_is_null(params);) {
    params = cc_field(d, st.f.parameters);
    TSNode next = cc_field(d, st.f.declarator);
    d = ts_node_is_null(next) ? cc_first_named(d) : next;
  }
  if (ts_node_is_null(params)) return {};
  std::string_view t = cc_text(operator_cast, st);
  const size_t len = ts_node_start_byte(params) - ts_node_start_byte(operator_cast);
  if (t.empty() || len > t.size()) return {};
  return std::string(trim_ws(t.substr(0, len)));
}

}  // namespace

std::string declarator_name(TSNode declarator, const CppParseState& st) {
  TSNode n = declarator;
  for (;;) {
    if (TSNode misread = misread_function_name(n); !ts_node_is_null(misread)) {
      n = misread;
      break;
    }
    // A conversion operator is named by its type: `operator int`.
    if (is_kind(n, "operator_cast")) return conversion_name(n, st);
    TSNode next = cc_field(n, st.f.declarator);
    if (!ts_node_is_null(next)) {
      n = next;
    } else if (is_kind(n, "reference_declarator")) {
      n = cc_first_named(n);
      if (ts_node_is_null(n)) return {};
    } else if (TSNode inner = misread_return_type(n, st); !ts_node_is_null(inner)) {
      n = inner;
    } else {
      break;
    }
  }
  std::string_view k = kind(n);
  std::string_view t = cc_text(n, st);
  if (k == "qualified_identifier") {
    TSNode inner = cc_field(n, st.f.name);
    while (is_kind(inner, "qualified_identifier")) inner = cc_field(inner, st.f.name);
    if (is_kind(inner, "operator_cast")) {
      std::string op = conversion_name(inner, st);
      if (op.empty()) return {};
      const uint32_t scope_len = ts_node_start_byte(inner) - ts_node_start_byte(n);
      return cc_tight_scopes(t.substr(0, std::min<size_t>(scope_len, t.size()))) + op;
    }
  }
  // An operator's name keeps its own "()" (`operator()`).
  if (k != "identifier" && k != "destructor_name" && k != "field_identifier" &&
      k != "qualified_identifier" && k != "operator_name") {
    if (size_t p = t.find('('); p != std::string_view::npos) t = t.substr(0, p);
    t = trim_ws(t);
  }
  // The grammar reads a calling-convention macro before a name (`void APIENTRY f()`,
  // `int CALLBACK Cls::g()`) as a scope with a missing "::" or an error inside it.
  if (ts_node_has_error(n)) t = cc_after_macro_word(t);
  if (t.find("::") != std::string_view::npos) return cc_tight_scopes(t);
  return std::string(t);
}

std::string definition_name(TSNode definition, TSNode declarator, const CppParseState& st) {
  // `constexpr Vector2<T>::operator Vector2<U>() const`: after a specifier the grammar reads
  // an out-of-line conversion operator as a return type `Vector2<T>::operator` and a function
  // named by the target type. It is the member `operator Vector2<U>`, never a function named
  // after its class.
  TSNode type = cc_field(definition, st.f.type);
  TSNode word = type;
  while (is_kind(word, "qualified_identifier")) word = cc_field(word, st.f.name);
  TSNode target = is_kind(declarator, "function_declarator") ? cc_field(declarator, st.f.declarator) : TSNode{};
  if (is_kind(word, "type_identifier") && cc_text(word, st) == "operator" && !ts_node_is_null(target)) {
    const std::string_view t = cc_text(type, st);
    const size_t len = ts_node_start_byte(word) - ts_node_start_byte(type);
    return strip_template_args(cc_tight_scopes(t.substr(0, std::min(len, t.size())))) + "operator " +
           cc_tight_scopes(cc_text(target, st));
  }
  return strip_template_args(declarator_name(declarator, st));
}

TSNode function_declarator_below(TSNode d, const CppParseState& st) {
  while (!ts_node_is_null(d) && !is_kind(d, "function_declarator")) {
    std::string_view k = kind(d);
    if (k == "pointer_declarator" || k == "attributed_declarator") {
      TSNode next = cc_field(d, st.f.declarator);
      d = ts_node_is_null(next) ? cc_first_named(d) : next;
    } else if (k == "reference_declarator") {
      d = cc_first_named(d);
    } else {
      d = TSNode{};
    }
  }
  return d;
}

std::optional<std::string_view> declarator_identifier(TSNode declarator, const CppParseState& st) {
  TSNode n = declarator;
  for (;;) {
    if (ts_node_is_null(n)) return std::nullopt;
    std::string_view k = kind(n);
    if (k == "identifier" || k == "field_identifier") return cc_text(n, st);
    if (k == "init_declarator" || k == "array_declarator" || k == "pointer_declarator" ||
        k == "attributed_declarator") {
      TSNode next = cc_field(n, st.f.declarator);
      n = ts_node_is_null(next) ? cc_first_named(n) : next;
    } else if (k == "reference_declarator" || k == "parenthesized_declarator") {
      n = cc_first_named(n);
    } else {
      return std::nullopt;
    }
  }
}

std::optional<std::string_view> function_pointer_name(TSNode d, const CppParseState& st) {
  if (is_kind(d, "init_declarator")) d = cc_field(d, st.f.declarator);
  if (!is_kind(d, "function_declarator")) return std::nullopt;
  TSNode inner = cc_field(d, st.f.declarator);
  if (!is_kind(inner, "parenthesized_declarator")) return std::nullopt;
  return declarator_identifier(inner, st);
}

namespace {

bool cc_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == ':';
}

// A qualified type keeps its path, template arguments left out (`RE2::Set`, `ns::Box<int>` is
// `ns::Box`, `::Foo` stays rooted): the path decides the class, never its last name alone. A
// path through a template parameter (`T::Node`) or a computed scope has no known type.
std::optional<std::string> qualified_type_text(TSNode outer, const CppParseState& st) {
  TSNode q = outer;
  for (TSNode inner = cc_field(q, st.f.name); is_kind(inner, "qualified_identifier"); inner = cc_field(q, st.f.name))
    q = inner;
  TSNode name = cc_field(q, st.f.name);
  if (ts_node_is_null(name) || is_kind(name, "qualified_identifier")) return std::nullopt;
  std::optional<std::string> last = type_text(name, st);
  if (!last || last->empty()) return last;
  const std::string_view t = cc_text(outer, st);
  const size_t len = ts_node_start_byte(name) - ts_node_start_byte(outer);
  std::string scope = cc_tight_scopes(strip_template_args(t.substr(0, std::min(len, t.size()))));
  if (!scope.ends_with("::")) return std::string();
  scope.resize(scope.size() - 2);
  if (!std::all_of(scope.begin(), scope.end(), cc_path_char)) return std::string();
  const std::string_view first = std::string_view(scope).substr(0, scope.find("::"));
  for (const std::string& p : st.template_params)
    if (p == first) return std::string();
  return scope.empty() ? "::" + *last : scope + "::" + *last;
}

}  // namespace

std::optional<std::string> type_text(TSNode type, const CppParseState& st) {
  TSNode n = type;
  for (;;) {
    std::string_view k = kind(n);
    if (k == "primitive_type" || k == "sized_type_specifier" || k == "placeholder_type_specifier")
      return std::nullopt;
    if (k == "qualified_identifier") return qualified_type_text(n, st);
    if (k == "template_type" || k == "enum_specifier" ||
        k == "class_specifier" || k == "union_specifier" || k == "struct_specifier") {
      n = cc_field(n, st.f.name);
      if (ts_node_is_null(n)) return std::nullopt;
      continue;
    }
    if (k == "identifier" || k == "type_identifier" || k == "namespace_identifier") {
      std::string_view t = trim_ws(cc_text(n, st));
      if (cc_is_builtin_type(t)) return std::nullopt;
      for (const std::string& p : st.template_params)
        if (p == t) return std::string();
      return std::string(t);
    }
    return std::string();
  }
}

std::string join_path(std::string_view prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  std::string out;
  out.reserve(prefix.size() + 2 + name.size());
  out.append(prefix).append("::").append(name);
  return out;
}

std::string scoped_type_qname(const CppParseState& st, const CppScope& scope, std::string_view name) {
  if (st.is_header) {
    // A header's types are named by namespace or directory, never by the header's file name.
    if (!scope.ns.empty()) return join_path(scope.ns, name);
    return join_path(st.dir_prefix, name);
  }
  return join_path(scope.file_prefix, name);
}

bool has_static_storage(TSNode decl, const CppParseState& st) {
  bool found = false;
  for_each_child(decl, [&](TSNode c, TSFieldId) {
    found = ts_node_is_named(c) && is_kind(c, "storage_class_specifier") &&
            trim_ws(cc_text(c, st)) == "static";
    return !found;
  });
  return found;
}

}  // namespace vesk::parsers::code::c_cpp
