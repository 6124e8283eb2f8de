// The one list of linked language parsers. Dispatch, the build's routing and the Python
// surface all enumerate this list; a language whose parser is not built is absent.
//
// Adding a language: its folder parsers/code/<lang>/ exports, from a header
// "vesk/parsers/code/<lang>/language.hpp", one
//
//     inline constexpr LanguageDef LANGUAGE{
//         .name = "<lang>", .dispatch = kDispatchNames, .extensions = kExtensions,
//         .grammar = &tree_sitter_<lang>, .parse = &parse_file};
//
// (kDispatchNames/kExtensions being `inline constexpr std::string_view x[] = {...}` in the
// same namespace), and this file gets one row inside the language's guard:
//
//     #if VESK_REGISTER_<LANG>
//         &<lang>::LANGUAGE,
//     #endif
//
// registry/CMakeLists.txt links vesk_parser_<lang> and defines VESK_HAVE_PARSER_<LANG> when
// that target exists (add the language to its foreach); registry.hpp includes the header and
// defines VESK_REGISTER_<LANG> once both are there (TypeScript and Python already wired).
#include "registry.hpp"  // includes each language.hpp that exists, setting VESK_REGISTER_<LANG>

namespace vesk::parsers::code {
namespace {

constexpr const LanguageDef* kLanguages[] = {
#if VESK_REGISTER_TYPESCRIPT
    &typescript::LANGUAGE,
    &react::LANGUAGE,
    &vue::LANGUAGE,
#endif
#if VESK_REGISTER_PYTHON
    &python::LANGUAGE,
#endif
#if VESK_REGISTER_GO
    &go::LANGUAGE,
#endif
#if VESK_REGISTER_CSHARP
    &csharp::LANGUAGE,
#endif
#if VESK_REGISTER_JAVA
    &java::LANGUAGE,
#endif
#if VESK_REGISTER_SCALA
    &scala::LANGUAGE,
#endif
#if VESK_REGISTER_KOTLIN
    &kotlin::LANGUAGE,
#endif
#if VESK_REGISTER_PHP
    &php::LANGUAGE,
#endif
#if VESK_REGISTER_RUBY
    &ruby::LANGUAGE,
#endif
#if VESK_REGISTER_RUST
    &rust::LANGUAGE,
#endif
#if VESK_REGISTER_SWIFT
    &swift::LANGUAGE,
#endif
#if VESK_REGISTER_C_CPP
    &c_cpp::LANGUAGE,
#endif
#if VESK_REGISTER_ELIXIR
    &elixir::LANGUAGE,
#endif
#if VESK_REGISTER_CLOJURE
    &clojure::LANGUAGE,
#endif
#if VESK_REGISTER_DART
    &dart::LANGUAGE,
#endif
#if VESK_REGISTER_SOLIDITY
    &solidity::LANGUAGE,
#endif
#if VESK_REGISTER_TERRAFORM
    &terraform::LANGUAGE,
#endif
    nullptr,  // keeps the array non-empty while no parser is linked; never listed
};

}  // namespace

std::span<const LanguageDef* const> languages() {
  return std::span<const LanguageDef* const>(kLanguages, std::size(kLanguages) - 1);
}

}  // namespace vesk::parsers::code
