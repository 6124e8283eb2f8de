// Package names of imports, module qnames of paths, and code-span CODE cells.
#include "vesk/parsers/code/module_path.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <vector>

#include "vesk/graph/json.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code {
namespace {

std::string_view before(std::string_view s, std::string_view sep) {
  size_t at = s.find(sep);
  return at == std::string_view::npos ? s : s.substr(0, at);
}

// Non-empty pieces of `s` split at any of `seps`.
std::vector<std::string_view> pieces(std::string_view s, std::string_view seps) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
      if (i > start) out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string_view strip_chars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// Relative imports name no package. Otherwise `@scope/name/sub` gives `@scope/name`, and
// `lodash/fp` gives `lodash`.
std::optional<std::string> package_rule(std::string_view spec) {
  if (spec.starts_with(".")) return std::nullopt;
  return package_or_first_segment(scoped_package_name(spec), spec);
}

// A first piece without a dot is not a host name, so standard library imports such as `net/http`
// give none. At most three pieces are kept: `github.com/a/b/c` becomes `github.com/a/b`.
std::optional<std::string> go_rule(std::string_view spec) {
  auto parts = pieces(spec, ":/");
  if (parts.empty() || parts[0].find('.') == std::string_view::npos) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < parts.size() && i < 3; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

std::optional<std::string> rust_rule(std::string_view spec) {
  std::string_view head = before(spec, "::");
  constexpr std::string_view kLocal[] = {"std", "core", "alloc", "crate", "self", "super"};
  for (std::string_view w : kLocal) {
    if (head == w) return std::nullopt;
  }
  // By Rust naming convention a capital marks a type or an enum, not a crate, so `Shape::Circle`
  // gives none while `serde::de` gives `serde`.
  if (!head.empty() && head[0] >= 'A' && head[0] <= 'Z') return std::nullopt;
  return std::string(head);
}

// Keeps the first two dotted parts: `org.junit.Test` becomes `org.junit`. A name with fewer parts
// is returned whole.
std::optional<std::string> jvm_rule(std::string_view spec) {
  size_t first = spec.find('.');
  if (first == std::string_view::npos) return std::string(spec);
  size_t second = spec.find('.', first + 1);
  return std::string(second == std::string_view::npos ? spec : spec.substr(0, second));
}

// The last extension removed from the file name of `name`, by the usual rule.
std::string_view file_stem(std::string_view name) {
  // The two dots of the parent directory are not an extension mark; without this test the result
  // would be a single dot.
  if (name == "..") return name;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Reduces an import to the package it comes from, by a rule chosen from the language. None means
// that the import is empty or names no outside package, as with a relative path.
std::optional<std::string> import_to_module_path(std::string_view specifier,
                                                 std::string_view language) {
  std::string_view spec = strip_chars(trim_ws(specifier), "'\"");
  if (spec.empty()) return std::nullopt;
  using graph::Language;
  auto lang = graph::language_from_name(language);
  if (lang && (graph::is_front_end(*lang) || *lang == Language::SOLIDITY))
    return package_rule(spec);
  if (lang) {
    switch (*lang) {
      case Language::PYTHON:
        return std::string(before(spec, "."));
      case Language::GO:
        return go_rule(spec);
      case Language::RUST:
        return rust_rule(spec);
      case Language::DART:
        if (!spec.starts_with("package:")) return std::nullopt;
        // 8 is the length of `package:`, so `package:http/http.dart` gives `http`. Other Dart
        // imports were turned away above.
        return std::string(before(spec.substr(8), "/"));
      case Language::JAVA:
      case Language::SCALA:
      case Language::KOTLIN:
      case Language::CSHARP:
        return jvm_rule(spec);
      case Language::C_CPP: {
        // Drops the angle brackets of a system include: `<sys/types.h>` gives `sys`, and
        // `<vector>` gives `vector`.
        std::string_view inner = strip_chars(spec, "<>");
        if (inner.empty()) return std::nullopt;
        return std::string(before(inner, "/"));
      }
      default:
        break;
    }
  }
  // Reached by unknown language names and by languages without a case above; here `a:b/c` gives
  // `a`.
  if (spec.starts_with(".")) return std::nullopt;
  auto parts = pieces(spec, ":/");
  if (parts.empty()) return std::nullopt;
  return std::string(parts[0]);
}

// Needs a slash after the scope, so `@scope` alone gives none, and `package_or_first_segment` then
// returns it unchanged.
std::optional<std::string> scoped_package_name(std::string_view specifier) {
  if (!specifier.starts_with("@")) return std::nullopt;
  std::string_view rest = specifier.substr(1);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view scope = rest.substr(0, slash);
  std::string_view pkg = before(rest.substr(slash + 1), "/");
  return fmt::format("@{}/{}", scope, pkg);
}

std::string package_or_first_segment(const std::optional<std::string>& scoped,
                                     std::string_view specifier) {
  if (scoped) return *scoped;
  return std::string(before(specifier, "/"));
}

// Backslashes are turned into slashes first so that Windows and POSIX paths give the same qname:
// `src\a\b.ts` and `src/a/b.ts` both become `src::a::b`.
std::string path_to_module_qname(std::string_view rel_path) {
  std::string path(rel_path);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string(file_stem(path));
  std::string dir = path.substr(0, slash);
  std::string_view name = std::string_view(path).substr(slash + 1);
  std::string out;
  for (char c : dir) {
    if (c == '/') {
      out += "::";
    } else {
      out += c;
    }
  }
  out += "::";
  out += file_stem(name);
  return out;
}

std::string module_path_of_file(std::string_view path) {
  size_t name_start = path.find_last_of("/\\");
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  std::string_view name = path.substr(name_start);
  // The stem is a prefix of the file name, so its length is enough to cut the path. Dots in folder
  // names survive: `a.b/c.ts` becomes `a.b::c`.
  std::string_view kept = path.substr(0, name_start + file_stem(name).size());
  std::string out;
  out.reserve(kept.size() + 8);
  for (char c : kept) {
    if (c == '/' || c == '\\') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

// Unlike `module_path_of_file`, this keeps the extension, so `a/b.h` and `a/b.cpp` stay distinct
// as `a::b.h` and `a::b.cpp`.
std::string c_cpp_module_path_of_file(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 8);
  for (char c : path) {
    if (c == '/' || c == '\\') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

// The hash is written as a string of 16 zero-padded hex digits, the form `parse_code_span` insists
// on; the two must change together.
std::string code_span_json(const CodeSpan& span) {
  return fmt::format(R"({{"code_span":{{"file":{},"start":{},"end":{},"xxh64":"{:016x}"}}}})",
                     json::quote(span.file), span.start, span.end, span.xxh64);
}

std::optional<CodeSpan> parse_code_span(const graph::Cell& cell) {
  const graph::CellPayload& p = cell.payload;
  constexpr std::string_view kPrefix = R"({"code_span":)";
  // The prefix test turns away other JSON cells before the cost of a parse. It matches the exact
  // spacing and key order that `code_span_json` writes.
  if (p.kind != graph::PayloadKind::Json || p.data.size() <= 12 ||
      !p.data.view().starts_with(kPrefix)) {
    return std::nullopt;
  }
  nlohmann::json doc = nlohmann::json::parse(p.data, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
  // ends here.
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find("code_span");
  if (it == doc.end() || !it->is_object()) return std::nullopt;
  const nlohmann::json& s = *it;
  auto file = s.find("file");
  auto start = s.find("start");
  auto end = s.find("end");
  auto digest = s.find("xxh64");
  if (file == s.end() || start == s.end() || end == s.end() || digest == s.end()) {
    return std::nullopt;
  }
  // The types are checked before the `get` calls below, which throw on a mismatch. Negative and
  // fractional offsets are refused too.
  if (!file->is_string() || !start->is_number_unsigned() || !end->is_number_unsigned() ||
      !digest->is_string()) {
    return std::nullopt;
  }
  const std::string& hex = digest->get_ref<const std::string&>();
  if (hex.size() != 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : hex) {
    if (!is_hex(c)) return std::nullopt;
    int d = c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    // Each digit adds four bits, so the 16 digits checked above fill the 64-bit value exactly and
    // no bits are shifted out.
    value = (value << 4) | static_cast<uint64_t>(d);
  }
  CodeSpan span{file->get<std::string>(), start->get<uint64_t>(), end->get<uint64_t>(), value};
  // An empty span, with start equal to end, is accepted.
  if (span.end < span.start) return std::nullopt;
  return span;
}

// Folds only the ASCII letters and ignores the locale; all other bytes must match exactly.
bool eq_ignore_ascii_case_long(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace vesk::parsers::code
