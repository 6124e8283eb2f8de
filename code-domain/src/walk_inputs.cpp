// Name tests that decide which files a walk keeps as build inputs, and the built-in
// stand-ins of the extractors' name and text tests.
#include <array>

#include "text.hpp"
#include "vesk/code_domain/walk.hpp"

namespace vesk::code_domain {

namespace {

// With no slash the whole path is the name, and a path ending in a slash gives an empty one. The
// result is a view into the argument, so it must not outlive that text.
std::string_view file_name(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}
// Also cuts at a backslash, so "db\main.prisma" gives "main.prisma" where file_name would return
// the whole string.
std::string_view file_name_any_sep(std::string_view rel) {
  size_t slash = rel.find_last_of("/\\");
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// Byte order marks and whitespace may come mixed and repeated. Each pass removes something or
// returns, so the loop ends, on empty text too.
std::string_view skip_bom_ws(std::string_view t) {
  while (true) {
    if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
    else if (!t.empty() && text::is_ascii_ws(t[0])) t.remove_prefix(1);
    else return t;
  }
}

// A plain substring search, not a JSON parse: the key counts at any depth, and its quotes keep
// "paths" from matching inside "xpaths".
bool has(std::string_view t, std::string_view quoted_key) {
  return t.find(quoted_key) != std::string_view::npos;
}

}  // namespace

// Names match exactly and by case in any directory: "api/go.mod" passes, "gemfile" and
// "Gemfile.lock" do not.
bool builtin_is_dependency_manifest(std::string_view rel) {
  static constexpr std::string_view kNames[] = {"go.mod",        "Gemfile",        "Cargo.toml",
                                                "package.json",  "composer.json",  "pyproject.toml",
                                                "requirements.txt"};
  std::string_view name = file_name(rel);
  for (auto n : kNames)
    if (n == name) return true;
  return false;
}

// Works on a lowercased copy, so "db/V1__Init.SQL" passes as "db/v1__init.sql". The file name can
// decide alone; otherwise a directory on the path must.
bool builtin_is_migration_file(std::string_view rel) {
  std::string l = text::ascii_lower(rel);
  if (!l.ends_with(".sql")) return false;
  // This view and dirs below point into l, which has to stay alive and unchanged while they are
  // used.
  std::string_view name = file_name(l);
  // Flyway "V1__init.sql", golang-migrate "0001_init.up.sql".
  if (name.size() > 1 && name[0] == 'v' && text::is_digit(name[1]) &&
      name.find("__") != std::string_view::npos)
    return true;
  // A number alone is not enough: "0001_init.sql" falls through to the directory test.
  if (!name.empty() && text::is_digit(name[0]) &&
      (name.ends_with(".up.sql") || name.ends_with(".down.sql")))
    return true;
  // The trailing slash stays, so the last directory can match the patterns too: "db/migrate/x.sql"
  // leaves "db/migrate/".
  std::string_view dirs = std::string_view(l).substr(0, l.size() - name.size());
  for (std::string_view d : {"migrations/", "migration/", "migrate/", "changelog/", "liquibase/"}) {
    size_t at = dirs.find(d);
    // The match must start a path component: "app/migrations/" is found at 4 after a slash, while
    // "db_migrations/" is refused.
    if (at != std::string_view::npos && (at == 0 || dirs[at - 1] == '/')) return true;
  }
  return false;
}

bool builtin_is_prisma_schema(std::string_view rel) {
  std::string_view name = file_name_any_sep(rel);
  // The suffix is 7 characters long, so a bare ".prisma" is refused.
  return name.size() > 7 && name.ends_with(".prisma");
}

bool builtin_is_appsettings_file(std::string_view rel) {
  std::string name = text::ascii_lower(file_name_any_sep(rel));
  // 16 is the length of "appsettings.json": 11 for the prefix and 5 for the suffix.
  if (name.size() < 16 || !name.starts_with("appsettings") || !name.ends_with(".json"))
    return false;
  // Checks what stands between prefix and suffix, such as ".dev" at 11 to 14 in
  // "appsettings.dev.json". Plain "appsettings.json" has nothing there. Adding 5 to i avoids an
  // unsigned subtraction.
  for (size_t i = 11; i + 5 < name.size(); ++i) {
    char c = name[i];
    if (!(text::is_alnum(c) || c == '-' || c == '.' || c == '_')) return false;
  }
  return true;
}

// Text whose first character after marks and blanks is not an opening brace is refused, so YAML
// contracts answer false. Each kind then needs all its keys: "openapi" without "paths" does not
// count.
bool builtin_names_contract_kind(std::string_view t) {
  t = skip_bom_ws(t);
  if (!t.starts_with('{')) return false;
  if ((has(t, "\"openapi\"") || has(t, "\"swagger\"")) && has(t, "\"paths\"")) return true;
  if (has(t, "\"asyncapi\"") && has(t, "\"channels\"")) return true;
  return has(t, "\"interactions\"") && has(t, "\"consumer\"") && has(t, "\"provider\"");
}

// The "$schema" key is enough alone; without it both other keys must appear.
bool builtin_is_json_schema(std::string_view t) {
  return has(t, "\"$schema\"") || (has(t, "\"type\"") && has(t, "\"properties\""));
}

bool is_build_input(std::string_view rel, const WalkHooks& hooks) {
  std::string_view name = file_name(rel);
  size_t dot = name.rfind('.');
  // A leading dot does not start an extension, so a file named ".yml" is not taken as YAML here.
  if (dot != std::string_view::npos && dot > 0) {
    std::string_view ext = name.substr(dot + 1);
    if (ext == "yaml" || ext == "yml") return true;
    // A C# project's file, and the MSBuild files above it, give every source of the project
    // the global usings they list.
    if (ext == "csproj") return true;
  }
  if (name == "Directory.Build.props" || name == "Directory.Build.targets") return true;
  if (is_dockerfile(rel)) return true;
  // The second dot matters: ".env.local" passes, ".envrc" does not.
  if (name == ".env" || name.starts_with(".env.")) return true;
  if (name.size() > 15 && name.ends_with(".component.html")) return true;
  // A set hook replaces the built-in test rather than adding to it, so its false is not retried
  // with the built-in. Both get the whole path, since the migration test needs the directories.
  auto test = [&](PathTest hook, PathTest builtin) { return (hook ? hook : builtin)(rel); };
  return test(hooks.is_dependency_manifest, builtin_is_dependency_manifest) ||
         test(hooks.is_migration_file, builtin_is_migration_file) ||
         test(hooks.is_prisma_schema, builtin_is_prisma_schema);
}

}  // namespace vesk::code_domain
