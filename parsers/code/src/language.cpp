// The language table: which language name a file's extension gives.
#include "vesk/parsers/code/language.hpp"

#include "vesk/code_domain/script_files.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code {
namespace {

struct ExtRow {
  std::string_view ext;
  std::string_view language;
};

// Script files are not here: they are the TypeScript parser's (code_domain::kScriptExtensions),
// "ts"/"tsx" picking "angular" or "typescript" by the whole path.
constexpr ExtRow kExtensions[] = {
    {"c", "c_cpp"},      {"h", "c_cpp"},         {"cc", "c_cpp"},      {"hh", "c_cpp"},
    {"cpp", "c_cpp"},    {"cxx", "c_cpp"},       {"hpp", "c_cpp"},     {"hxx", "c_cpp"},
    {"inl", "c_cpp"},    {"ipp", "c_cpp"},       {"tpp", "c_cpp"},     {"py", "python"},
    {"go", "go"},        {"rs", "rust"},
    {"kt", "kotlin"},    {"cs", "csharp"},       {"rb", "ruby"},       {"ex", "elixir"},
    {"exs", "elixir"},   {"tf", "terraform"},    {"hcl", "terraform"}, {"clj", "clojure"},
    {"cljs", "clojure"}, {"cljc", "clojure"},    {"sol", "solidity"},  {"vue", "vue"},
    {"php", "php"},      {"java", "java"},       {"dart", "dart"},     {"swift", "swift"},
    {"scala", "scala"},  {"proto", "proto"},     {"avsc", "avro"},     {"graphql", "graphql"},
    {"graphqls", "graphql"}, {"gql", "graphql"},
};

bool is_sep(char c) { return c == '/' || c == '\\'; }

// The extension of the path's last component, or none (".vue", "..", "Makefile").
std::optional<std::string_view> extension_of(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && is_sep(path[end - 1])) --end;  // "a/b.ts/" names b.ts
  size_t start = end;
  while (start > 0 && !is_sep(path[start - 1])) --start;
  std::string_view name = path.substr(start, end - start);
  if (name == "..") return std::nullopt;
  // Only the last dot counts, so `a.tar.gz` gives `gz`. A dot at position 0 marks a hidden file,
  // not an extension, and a name that ends in a dot gives an empty extension.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

// Script extensions are settled before the table is searched. The table comparison is
// case-sensitive, so `a.cpp` is found there but `a.CPP` is not.
std::optional<std::string_view> language_for_path(std::string_view path) {
  auto ext = extension_of(path);
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  if (code_domain::is_script_extension(*ext)) {
    // The search covers the whole path and also matches `.component.tsx`, of which the pattern is
    // a prefix. The same mark on a `.js` file has no effect.
    const bool angular = (*ext == "ts" || *ext == "tsx") &&
                         path.find(".component.ts") != std::string_view::npos;
    return angular ? "angular" : "typescript";
  }
  for (const ExtRow& row : kExtensions) {
    if (row.ext == *ext) return row.language;
  }
  return std::nullopt;
}

// `by_path` holds positions in `list`, so reordering or erasing entries of `list` would make it
// point at the wrong modules. A module path listed twice keeps both positions, in list order. The
// loop reads `list` because `modules` has already been moved from.
GoModules::GoModules(std::vector<GoModule> modules) : list(std::move(modules)) {
  by_path.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) by_path[list[i].module].push_back(uint32_t(i));
}

}  // namespace vesk::parsers::code
