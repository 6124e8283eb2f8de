// Import texts turned into module qualified names, purely on texts (no file is opened): quoted
// C/C++ includes, relative file imports, and TypeScript/JavaScript specifiers with tsconfig
// path aliases. A result is only a candidate: import binding looks it up among the graph's
// modules. Module names are repository-relative paths joined with "::". Every function here
// is pure, never fails and may be called from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::engine {

namespace build {

struct TsPathAlias {
  std::string pattern;  // "~app/*"
  std::string target;   // "src/app/*"; only the first target of an alias is kept
  bool operator==(const TsPathAlias&) const = default;
};

// The path aliases one project root's tsconfig declares.
struct TsAliasGroup {
  std::string dir;       // "apps/web"; empty for the repository root
  std::string scope;     // "apps::web"; the group applies to the modules under it
  std::string base_url;  // compilerOptions.baseUrl trimmed, "." when missing or empty
  std::vector<TsPathAlias> patterns;  // sorted by tsconfig_pattern_order
  bool operator==(const TsAliasGroup&) const = default;
};

// "Less" means tried first: exact patterns, then the longer fixed prefix before the first
// '*', then bytewise.
bool tsconfig_pattern_order(std::string_view a, std::string_view b);

}  // namespace build

namespace parallel {

// `includer` is the including file's module ("src::net::socket.cc"), `text` the include as
// written between the quotes ("../util/log.h" -> "src::util::log.h"). Absolute includes and
// paths that climb above the repository give none.
std::optional<std::string> resolve_relative_include(std::string_view includer, std::string_view text);

// Dart, Solidity, Swift and plain script imports, always relative to the importer
// ("../models/user.dart" under "lib::screens::home" -> "lib::models::user"). Surplus ".."
// are ignored; texts without a known ending that do not begin with '.' give none.
std::optional<std::string> resolve_file_import(std::string_view importer, std::string_view text);

// A TypeScript/JavaScript specifier: relative ones from the importer's directory, others
// through the alias group whose scope holds the importer most closely.
std::optional<std::string> resolve_relative_import(std::string_view importer,
                                                   std::string_view specifier,
                                                   std::span<const build::TsAliasGroup> groups);

}  // namespace parallel
}  // namespace vesk::engine
