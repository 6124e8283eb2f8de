// The language rows, in enumeration order; the static_asserts keep them in step.
#include "vesk/graph/language.hpp"

namespace vesk::graph {
namespace {

using L = Language;

// A row's position equals its enumerator's value. The last two columns map a language to another
// one: ANGULAR, REACT and VUE give TYPESCRIPT in both, while KOTLIN stays itself in the first and
// gives JAVA in the second.
constexpr std::array<LanguageRow, kLanguageCount> kRows = {{
    {L::C_CPP, "c_cpp", L::C_CPP, L::C_CPP},
    {L::PYTHON, "python", L::PYTHON, L::PYTHON},
    {L::GO, "go", L::GO, L::GO},
    {L::TYPESCRIPT, "typescript", L::TYPESCRIPT, L::TYPESCRIPT},
    {L::ANGULAR, "angular", L::TYPESCRIPT, L::TYPESCRIPT},
    {L::REACT, "react", L::TYPESCRIPT, L::TYPESCRIPT},
    {L::VUE, "vue", L::TYPESCRIPT, L::TYPESCRIPT},
    {L::RUST, "rust", L::RUST, L::RUST},
    {L::KOTLIN, "kotlin", L::KOTLIN, L::JAVA},
    {L::CSHARP, "csharp", L::CSHARP, L::CSHARP},
    {L::RUBY, "ruby", L::RUBY, L::RUBY},
    {L::ELIXIR, "elixir", L::ELIXIR, L::ELIXIR},
    {L::TERRAFORM, "terraform", L::TERRAFORM, L::TERRAFORM},
    {L::CLOJURE, "clojure", L::CLOJURE, L::CLOJURE},
    {L::SOLIDITY, "solidity", L::SOLIDITY, L::SOLIDITY},
    {L::PHP, "php", L::PHP, L::PHP},
    {L::JAVA, "java", L::JAVA, L::JAVA},
    {L::DART, "dart", L::DART, L::DART},
    {L::SWIFT, "swift", L::SWIFT, L::SWIFT},
    {L::SCALA, "scala", L::SCALA, L::SCALA},
    {L::PROTO, "proto", L::PROTO, L::PROTO},
    {L::AVRO, "avro", L::AVRO, L::AVRO},
    {L::GRAPHQL, "graphql", L::GRAPHQL, L::GRAPHQL},
}};

// Evaluated at compile time, so a misplaced row stops the build.
constexpr bool rows_in_order() {
  for (size_t i = 0; i < kRows.size(); ++i)
    if (static_cast<size_t>(kRows[i].language) != i) return false;
  return true;
}
static_assert(rows_in_order());
// Ties the count to the last enumerator; a language appended after GRAPHQL has to be named here
// instead.
static_assert(static_cast<size_t>(L::GRAPHQL) + 1 == kLanguageCount);

}  // namespace

// constinit rules out run-time initialisation, so static initialisers elsewhere can already read
// the table.
constinit const std::array<LanguageRow, kLanguageCount> LANGUAGE_TABLE = kRows;

// The match is exact and case-sensitive: "python" is found, "Python" gives nothing.
std::optional<Language> language_from_name(std::string_view name) {
  for (const LanguageRow& r : kRows)
    if (r.name == name) return r.language;
  return std::nullopt;
}

}  // namespace vesk::graph
