// The languages a file can be routed to, as one enumeration with a row table. Files, caches,
// groups and stderr lines carry the language's name ("c_cpp", "typescript"); code that
// branches on a language converts the name once (language_from_name) and dispatches on the
// enumeration or on a column of its row, never on the text. The table is constant data:
// every lookup is pure and safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::graph {

// Not persisted: only the names are.
enum class Language : uint8_t {
  C_CPP, PYTHON, GO, TYPESCRIPT, ANGULAR, REACT, VUE, RUST, KOTLIN, CSHARP, RUBY, ELIXIR,
  TERRAFORM, CLOJURE, SOLIDITY, PHP, JAVA, DART, SWIFT, SCALA, PROTO, AVRO, GRAPHQL,
};
inline constexpr size_t kLanguageCount = 23;

struct LanguageRow {
  Language language{};
  std::string_view name;     // "c_cpp", "vue"
  Language graph_language{};  // whose graph build takes its files: VUE -> TYPESCRIPT
  Language family{};          // graph_language, with KOTLIN -> JAVA
};

// Row i describes Language(i).
extern const std::array<LanguageRow, kLanguageCount> LANGUAGE_TABLE;

inline const LanguageRow& language_row(Language l) {
  return LANGUAGE_TABLE[static_cast<size_t>(l)];
}
inline std::string_view language_name(Language l) { return language_row(l).name; }
// Exact, case-sensitive; none for any other text (document labels such as "yaml" included).
std::optional<Language> language_from_name(std::string_view name);
// The front-end family (TypeScript with JavaScript, React, Angular, Vue), built as one graph.
inline bool is_front_end(Language l) { return language_row(l).graph_language == Language::TYPESCRIPT; }

}  // namespace vesk::graph
