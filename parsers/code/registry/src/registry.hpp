// Definitions of the two thin entries that reuse the TypeScript parser.
#pragma once

#include "vesk/parsers/code/dispatch.hpp"

// A parser counts as registered once its target links and it exports its LanguageDef.
#if defined(VESK_HAVE_PARSER_TYPESCRIPT) && __has_include("vesk/parsers/code/typescript/language.hpp")
#include "vesk/parsers/code/typescript/language.hpp"
// Both conditions must hold: the build defines the VESK_HAVE macro and the header can be found.
// Otherwise this macro stays undefined, which `#if` reads as 0, and the rows it guards drop out of
// the language list, so dispatch_parse answers "unsupported language" for their names. The value 1
// matters because the guards use `#if`, which an empty macro would break. This one guards three
// rows, typescript, react and vue, since the latter two borrow its grammar and parser.
#define VESK_REGISTER_TYPESCRIPT 1
#endif
#if defined(VESK_HAVE_PARSER_KOTLIN) && __has_include("vesk/parsers/code/kotlin/language.hpp")
#include "vesk/parsers/code/kotlin/language.hpp"
#define VESK_REGISTER_KOTLIN 1
#endif
#if defined(VESK_HAVE_PARSER_PYTHON) && __has_include("vesk/parsers/code/python/language.hpp")
#include "vesk/parsers/code/python/language.hpp"
#define VESK_REGISTER_PYTHON 1
#endif
#if defined(VESK_HAVE_PARSER_GO) && __has_include("vesk/parsers/code/go/language.hpp")
#include "vesk/parsers/code/go/language.hpp"
#define VESK_REGISTER_GO 1
#endif
#if defined(VESK_HAVE_PARSER_CSHARP) && __has_include("vesk/parsers/code/csharp/language.hpp")
#include "vesk/parsers/code/csharp/language.hpp"
#define VESK_REGISTER_CSHARP 1
#endif
#if defined(VESK_HAVE_PARSER_JAVA) && __has_include("vesk/parsers/code/java/language.hpp")
#include "vesk/parsers/code/java/language.hpp"
#define VESK_REGISTER_JAVA 1
#endif
#if defined(VESK_HAVE_PARSER_C_CPP) && __has_include("vesk/parsers/code/c_cpp/language.hpp")
#include "vesk/parsers/code/c_cpp/language.hpp"
// The order of these blocks has no effect on registry order, which the rows of kLanguages in
// registry.cpp set.
#define VESK_REGISTER_C_CPP 1
#endif
#if defined(VESK_HAVE_PARSER_SCALA) && __has_include("vesk/parsers/code/scala/language.hpp")
#include "vesk/parsers/code/scala/language.hpp"
#define VESK_REGISTER_SCALA 1
#endif
#if defined(VESK_HAVE_PARSER_PHP) && __has_include("vesk/parsers/code/php/language.hpp")
#include "vesk/parsers/code/php/language.hpp"
#define VESK_REGISTER_PHP 1
#endif
#if defined(VESK_HAVE_PARSER_RUBY) && __has_include("vesk/parsers/code/ruby/language.hpp")
#include "vesk/parsers/code/ruby/language.hpp"
#define VESK_REGISTER_RUBY 1
#endif
#if defined(VESK_HAVE_PARSER_RUST) && __has_include("vesk/parsers/code/rust/language.hpp")
#include "vesk/parsers/code/rust/language.hpp"
#define VESK_REGISTER_RUST 1
#endif
#if defined(VESK_HAVE_PARSER_SWIFT) && __has_include("vesk/parsers/code/swift/language.hpp")
#include "vesk/parsers/code/swift/language.hpp"
#define VESK_REGISTER_SWIFT 1
#endif
#if defined(VESK_HAVE_PARSER_ELIXIR) && __has_include("vesk/parsers/code/elixir/language.hpp")
#include "vesk/parsers/code/elixir/language.hpp"
#define VESK_REGISTER_ELIXIR 1
#endif
#if defined(VESK_HAVE_PARSER_CLOJURE) && __has_include("vesk/parsers/code/clojure/language.hpp")
#include "vesk/parsers/code/clojure/language.hpp"
#define VESK_REGISTER_CLOJURE 1
#endif
#if defined(VESK_HAVE_PARSER_DART) && __has_include("vesk/parsers/code/dart/language.hpp")
#include "vesk/parsers/code/dart/language.hpp"
#define VESK_REGISTER_DART 1
#endif
#if defined(VESK_HAVE_PARSER_SOLIDITY) && __has_include("vesk/parsers/code/solidity/language.hpp")
#include "vesk/parsers/code/solidity/language.hpp"
#define VESK_REGISTER_SOLIDITY 1
#endif
#if defined(VESK_HAVE_PARSER_TERRAFORM) && __has_include("vesk/parsers/code/terraform/language.hpp")
#include "vesk/parsers/code/terraform/language.hpp"
// The macro alone registers nothing: kLanguages needs a row under the same guard.
#define VESK_REGISTER_TERRAFORM 1
#endif

namespace vesk::parsers::code {

#if VESK_REGISTER_TYPESCRIPT
namespace react {
// Both names reach one LanguageDef, so a throw while parsing as "angular" is reported as "react
// parser failed on ...".
inline constexpr std::string_view kDispatchNames[] = {"react", "angular"};
// No extension is claimed here; the entry is reached by its dispatch names. The grammar is the
// TypeScript one, so dispatch_parse checks the ABI of the grammar the parse will use. A null
// parse_go makes it call parse, as it tests parse_go first.
inline constexpr LanguageDef LANGUAGE{
    .name = "react", .dispatch = kDispatchNames, .extensions = {},
    .grammar = typescript::LANGUAGE.grammar,
    .parse = &parse_file, .parse_go = nullptr};
}  // namespace react

namespace vue {
inline constexpr std::string_view kDispatchNames[] = {"vue"};
// Written without the leading dot.
inline constexpr std::string_view kExtensions[] = {"vue"};
// Here `&parse_file` is vue::parse_file, found through the enclosing namespace, which blanks
// everything outside the script blocks before the TypeScript parser runs.
inline constexpr LanguageDef LANGUAGE{.name = "vue", .dispatch = kDispatchNames,
                                      .extensions = kExtensions,
                                      .grammar = typescript::LANGUAGE.grammar,
                                      .parse = &parse_file, .parse_go = nullptr};
}  // namespace vue
#endif

}  // namespace vesk::parsers::code
