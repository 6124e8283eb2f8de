// Migration files by path and migrations written in code: one constexpr table of framework
// rows run by one matcher. A framework's rules run only when one of its markers is in the file.
#include "vesk/parsers/code/extractors/migrations.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"

namespace vesk::parsers::code::extractors::migrations {
namespace {

using vesk::text::ascii_lowered;

// How the table name is found after a needle: first_string wants a quoted literal right after
// optional blanks, ruby also takes a symbol and an optional parenthesis, named searches the call
// for a keyword argument.
enum class ArgKind : uint8_t { first_string = 0, ruby = 1, named = 2 };

// Argument reading starts at the byte just after the needle, so the needle's last character
// matters. The follow and arg_name fields are read only for ArgKind::named.
struct MigrationRule {
  std::string_view needle;
  ArgKind arg_kind = ArgKind::first_string;
  char follow = 0;
  std::string_view arg_name;
};

// The name is more than a label: scan_framework compares it with "rails" and "knex", and
// scan_migration_dsls with "django", so renaming a row changes how it is scanned.
struct MigrationFramework {
  std::string_view name;
  std::span<const std::string_view> markers;
  std::span<const MigrationRule> rules;
};

constexpr MigrationRule first(std::string_view n) { return {n, ArgKind::first_string, 0, {}}; }
constexpr MigrationRule ruby(std::string_view n) { return {n, ArgKind::ruby, 0, {}}; }
constexpr MigrationRule named(std::string_view n, char follow, std::string_view arg) {
  return {n, ArgKind::named, follow, arg};
}

constexpr std::string_view kAlembicMarkers[] = {"alembic"};
constexpr MigrationRule kAlembic[] = {
    first("op.create_table("), first("op.drop_table("),   first("op.rename_table("),     first("op.add_column("),
    first("op.drop_column("),  first("op.alter_column("), first("op.batch_alter_table(")};
constexpr std::string_view kDjangoMarkers[] = {"migrations."};
// The field, index and constraint operations read model_name, because their own name argument
// holds the field or index and not the model.
constexpr MigrationRule kDjango[] = {
    named("migrations.CreateModel(", '=', "name"),
    named("migrations.DeleteModel(", '=', "name"),
    named("migrations.AddField(", '=', "model_name"),
    named("migrations.RemoveField(", '=', "model_name"),
    named("migrations.AlterField(", '=', "model_name"),
    named("migrations.RenameField(", '=', "model_name"),
    named("migrations.AddIndex(", '=', "model_name"),
    named("migrations.AddConstraint(", '=', "model_name")};
constexpr std::string_view kRailsMarkers[] = {"ActiveRecord::"};
// Ruby calls may drop the parenthesis, so these needles are bare names and scan_framework checks
// the bytes on both sides of each hit.
constexpr MigrationRule kRails[] = {
    ruby("create_table"),   ruby("change_table"),
    ruby("drop_table"),     ruby("rename_table"),
    ruby("add_column"),     ruby("remove_column"),
    ruby("change_column"),  ruby("rename_column"),
    ruby("add_index"),      ruby("remove_index"),
    ruby("add_reference"),  ruby("remove_reference"),
    ruby("add_timestamps"), ruby("add_foreign_key")};
// "Table" is matched with case and sits in each of the dotted needles below; schema.table( has a
// lower-case t and so needs its own marker.
constexpr std::string_view kKnexMarkers[] = {"Table", "schema.table("};
constexpr MigrationRule kKnex[] = {
    first(".createTable("), first(".createTableIfNotExists("), first(".alterTable("), first(".dropTable("),
    first(".dropTableIfExists("), first(".renameTable("), first("schema.table(")};
constexpr std::string_view kSequelizeMarkers[] = {"queryInterface."};
constexpr MigrationRule kSequelize[] = {
    first("queryInterface.addColumn("), first("queryInterface.removeColumn("),
    first("queryInterface.changeColumn("), first("queryInterface.renameColumn("),
    first("queryInterface.addIndex("), first("queryInterface.addConstraint(")};
constexpr std::string_view kLaravelMarkers[] = {"Schema::"};
constexpr MigrationRule kLaravel[] = {first("Schema::create("), first("Schema::table("), first("Schema::drop("),
                                      first("Schema::dropIfExists("), first("Schema::rename(")};
constexpr std::string_view kEfMarkers[] = {"migrationBuilder."};
// The two needles ending in '<' stop before a type argument, which find_call_string_arg jumps
// over. Column operations read table, since name there is the column.
constexpr MigrationRule kEfCore[] = {
    named("migrationBuilder.CreateTable(", ':', "name"),
    named("migrationBuilder.DropTable(", ':', "name"),
    named("migrationBuilder.RenameTable(", ':', "name"),
    named("migrationBuilder.AddColumn<", ':', "table"),
    named("migrationBuilder.AlterColumn<", ':', "table"),
    named("migrationBuilder.DropColumn(", ':', "table"),
    named("migrationBuilder.RenameColumn(", ':', "table"),
    named("migrationBuilder.CreateIndex(", ':', "table"),
    named("migrationBuilder.AddForeignKey(", ':', "table"),
    named("migrationBuilder.InsertData(", ':', "table")};

// Row order is the order of the results. A text can carry markers of several rows:
// queryInterface.createTable( is matched by the knex row and then labelled sequelize by
// knex_framework.
constexpr MigrationFramework kFrameworks[] = {
    {"alembic", kAlembicMarkers, kAlembic},       {"django", kDjangoMarkers, kDjango},
    {"rails", kRailsMarkers, kRails},             {"knex", kKnexMarkers, kKnex},
    {"sequelize", kSequelizeMarkers, kSequelize}, {"laravel", kLaravelMarkers, kLaravel},
    {"efcore", kEfMarkers, kEfCore}};

// Bytes after the needle in which a named argument is searched, so an unclosed call costs at most
// this much. Only the argument's name must lie inside; its value may run past the end.
constexpr size_t kArgWindow = 4096;
constexpr size_t kLiteralCap = 128;

size_t skip_ws(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

// A quoted name closing within 128 bytes on its line; no escapes.
std::optional<std::string> quoted_at(std::string_view s, size_t i) {
  if (i >= s.size() || !is_quote(s[i])) return std::nullopt;
  char q = s[i];
  // Room for the opening quote, 128 bytes of name and the closing quote: with the opening quote at
  // 0, the closing one may stand at 129 at the latest.
  size_t limit = std::min(s.size(), i + 1 + kLiteralCap + 1);
  for (size_t j = i + 1; j < limit; ++j) {
    // A newline ends the attempt, so a stray apostrophe does not pair up with a quote on a later
    // line.
    if (s[j] == '\n') return std::nullopt;
    if (s[j] == q) {
      if (j - i - 1 > kLiteralCap) return std::nullopt;
      return std::string(s.substr(i + 1, j - i - 1));
    }
  }
  return std::nullopt;
}

// Reads the first argument of a Ruby call: create_table :users, create_table "users" and
// create_table(:users) all give users. Before the parenthesis only spaces and tabs are skipped, so
// a bare call with its argument on the next line gives nothing.
std::optional<std::string> ruby_arg(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && s[i] == '(') i = skip_ws(s, i + 1);
  if (i < s.size() && is_quote(s[i])) return quoted_at(s, i);
  // A letter or underscore must follow the colon, which keeps a scoped constant such as ::Users
  // from being read as a symbol.
  if (i + 1 < s.size() && s[i] == ':' &&
      (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '_')) {
    size_t j = i + 1;
    while (j < s.size() && is_word(s[j])) ++j;
    return std::string(s.substr(i + 1, j - i - 1));
  }
  return std::nullopt;
}

// Walks back over word characters from u. For a needle that starts with a dot this is the name the
// method is called on; it is empty when a bracket stands there, as in a chained call.
std::string_view receiver_before(std::string_view s, size_t u) {
  size_t k = u;
  while (k > 0 && is_word(s[k - 1])) --k;
  return s.substr(k, u - k);
}

// TypeORM and Sequelize share method names with Knex, so the receiver decides:
// queryRunner.createTable( is typeorm, while knex.schema.createTable( has the receiver schema and
// stays knex.
std::string_view knex_framework(std::string_view s, size_t u) {
  std::string_view r = receiver_before(s, u);
  if (r == "queryRunner") return "typeorm";
  if (r == "queryInterface") return "sequelize";
  return "knex";
}

// Appends one entry per accepted hit, repeats included, ordered by rule first and by position
// second. Existing entries in out are left alone, which scan_migration_dsls relies on.
void scan_framework(std::string_view s, const MigrationFramework& fw,
                    std::vector<MigrationDslEntry>& out) {
  bool ruby_rules = fw.name == "rails", knex = fw.name == "knex";
  for (const auto& rule : fw.rules) {
    // A rejected hit still goes through the loop's step, which resumes one byte further on, so
    // each continue below makes progress.
    for (size_t u = s.find(rule.needle); u != std::string_view::npos;
         u = s.find(rule.needle, u + 1)) {
      size_t e = u + rule.needle.size();
      // Needles that do not start with a dot must begin a word: shop.create_table( contains
      // op.create_table( but is refused for the h before it. Dotted needles are exempt, since a
      // receiver normally precedes them.
      if (!rule.needle.starts_with('.') && u > 0) {
        char b = s[u - 1];
        if (is_word(b)) continue;
        // In Ruby these prefixes make the word a global, a method of some other object, a symbol
        // or an instance variable, not a bare migration call.
        if (ruby_rules && (b == '$' || b == '.' || b == ':' || b == '@')) continue;
      }
      // A bare Ruby needle can be the start of a longer name: add_reference also matches inside
      // add_references, where the next byte is an s and the hit is dropped.
      if (ruby_rules && !(e < s.size() && (s[e] == ' ' || s[e] == '\t' || s[e] == '('))) continue;
      std::optional<std::string> name;
      switch (rule.arg_kind) {
        case ArgKind::first_string: name = quoted_at(s, skip_ws(s, e)); break;
        case ArgKind::ruby: name = ruby_arg(s, e); break;
        case ArgKind::named: name = find_call_string_arg(s, e, rule.arg_name, rule.follow); break;
      }
      if (!name) continue;
      // The stored table is what sql_table_name returns, not the raw literal; a name it gives no
      // table for produces no entry.
      auto table = data_entities::sql_table_name(*name);
      if (!table) continue;
      out.push_back({std::move(*table), knex ? knex_framework(s, u) : fw.name});
    }
  }
}

}  // namespace

// Takes only a literal that comes first after blanks at the offset; a variable or call there gives
// nothing.
std::optional<std::string> find_string_arg(std::string_view s, size_t offset) {
  return quoted_at(s, skip_ws(s, offset));
}

// Searches the call's own arguments for name followed by follow and returns the quoted value. The
// start must be just past the opening '(' or '<'. In migrations.AddField(model_name='order',
// name='total') a search for model_name with '=' gives order. The result is empty when the call
// closes first, the window ends, or the value is not a quoted literal.
std::optional<std::string> find_call_string_arg(std::string_view s, size_t start,
                                                std::string_view name, char follow) {
  size_t end = std::min(s.size(), start + kArgWindow);
  size_t i = start;
  // After a needle such as AddColumn< the type argument comes first, so the scan moves to just
  // past the next '('. Without this the type's text would be searched as arguments.
  if (start > 0 && start <= s.size() && s[start - 1] == '<') {
    size_t open = s.substr(0, end).find('(', start);
    if (open == std::string_view::npos) return std::nullopt;
    i = open + 1;
  }
  // The scan starts inside the call, so depth 0 means the call's own arguments, and names in
  // nested calls, lists or blocks are ignored.
  int depth = 0;
  while (i < end) {
    char c = s[i];
    // Strings are stepped over whole, so brackets and argument names in their text do not count.
    // An escape moves two bytes and may pass the end, which simply ends the outer loop.
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < end && s[j] != c) j += s[j] == '\\' ? 2 : 1;
      i = j + 1;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') { ++depth; ++i; continue; }
    if (c == ')' || c == ']' || c == '}') {
      // This bracket closes the call itself; reading on would pick up arguments of the next
      // statement.
      if (depth == 0) return std::nullopt;
      --depth;
      ++i;
      continue;
    }
    if (depth == 0 && s.substr(i, name.size()) == name && i + name.size() < end) {
      size_t after = i + name.size();
      // Both sides are checked so that a search for name does not stop inside filename or at
      // names.
      bool bounded = (i == 0 || !is_word(s[i - 1])) && after < s.size() && !is_word(s[after]);
      if (bounded) {
        size_t k = after;
        while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
        // A doubled sign is refused: name == 'x' is a comparison and not a keyword argument. The
        // search then goes on to later arguments.
        if (k < s.size() && s[k] == follow && !(k + 1 < s.size() && s[k + 1] == follow))
          return find_string_arg(s, k + 1);
      }
    }
    ++i;
  }
  return std::nullopt;
}

// Collects names from CreateModel and DeleteModel only, as they are written there and with repeats
// kept. These serve as the reference spelling for the other Django operations.
std::vector<std::string> django_model_names(std::string_view s) {
  std::vector<std::string> out;
  for (std::string_view needle : {std::string_view("migrations.CreateModel("),
                                  std::string_view("migrations.DeleteModel(")})
    for (size_t u = s.find(needle); u != std::string_view::npos; u = s.find(needle, u + 1))
      if (auto v = find_call_string_arg(s, u + needle.size(), "name", '=')) out.push_back(std::move(*v));
  return out;
}

// Appends without clearing, so one list can gather the needles of several extractors. The views
// point at constants and stay valid for the whole run.
void append_marker_needles(std::vector<std::string_view>& out) {
  for (const auto& fw : kFrameworks) out.insert(out.end(), fw.markers.begin(), fw.markers.end());
}

std::vector<MigrationDslEntry> scan_migration_dsls(std::string_view s, const NeedlePresence* needles) {
  std::vector<MigrationDslEntry> out;
  for (const auto& fw : kFrameworks) {
    bool marked = std::any_of(fw.markers.begin(), fw.markers.end(),
                              [&](std::string_view m) { return holds(needles, s, m); });
    if (!marked) continue;
    // Marks where this framework's entries begin, so the spelling pass below leaves entries of
    // earlier frameworks untouched.
    size_t first = out.size();
    scan_framework(s, fw, out);
    if (fw.name != "django" || out.size() == first) continue;
    // AddField and the like name the model in lower case; the declared spelling wins.
    auto models = django_model_names(s);
    // With OrderItem declared, an entry orderitem becomes OrderItem, and report_dsl_lines then
    // counts one table instead of two.
    for (size_t k = first; k < out.size(); ++k)
      for (const auto& m : models)
        if (m != out[k].table && vesk::text::iequals(m, out[k].table)) {
          out[k].table = m;
          break;
        }
  }
  return out;
}

std::string report_dsl(std::string_view framework, size_t tables) {
  return fmt::format("[migrations] dsl framework={} tables={}", framework, tables);
}

// One line per framework in order of first appearance, with each table counted once by exact
// spelling. Two knex entries for users and one typeorm entry for orders give tables=1 on both
// lines; no entries give no lines.
std::vector<std::string> report_dsl_lines(const std::vector<MigrationDslEntry>& entries) {
  std::vector<std::string_view> order;
  for (const auto& e : entries)
    if (std::find(order.begin(), order.end(), e.framework) == order.end()) order.push_back(e.framework);
  std::vector<std::string> lines;
  for (auto fw : order) {
    std::vector<std::string_view> tables;
    for (const auto& e : entries)
      if (e.framework == fw && std::find(tables.begin(), tables.end(), e.table) == tables.end())
        tables.push_back(e.table);
    lines.push_back(report_dsl(fw, tables.size()));
  }
  return lines;
}

// Judges by the path alone. File name patterns are tried before directories, so
// db/migrations/V1__init.sql is flyway although its directory would make it raw. The results are
// views of literals and do not depend on the local copy of the path.
std::optional<std::string_view> sql_migration_framework(std::string_view path) {
  if (path.size() < 4 || !vesk::text::iequals(path.substr(path.size() - 4), ".sql"))
    return std::nullopt;
  std::string p(path);
  // Windows separators are turned into slashes first, since all splitting below looks for '/'
  // only.
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t slash = p.rfind('/');
  std::string_view file = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
  std::string_view dir = slash == std::string::npos ? std::string_view() : std::string_view(p).substr(0, slash);
  std::string low = ascii_lowered(file);
  if (file != ".sql") {
    // The seven bytes are R__ plus the extension, so R__.sql has no description and falls through
    // to the directory tests, while R__views.sql is flyway.
    if (file.size() >= 7 && file.starts_with("R__")) {
      if (file.size() > 7) return "flyway";
    } else if (!file.empty() && (file[0] == 'U' || file[0] == 'V')) {
      // Drops the leading letter and the four bytes of the extension: V2_1__add_users.sql leaves
      // 2_1__add_users. The subtraction cannot wrap, because the letter and the extension make at
      // least five bytes.
      std::string_view mid = file.substr(1, file.size() - 5);
      // The first double underscore ends the version, so single underscores may stay in it: here
      // the version is 2_1 and the description add_users. The version must start with a digit.
      size_t sep = mid.find("__");
      if (sep != std::string_view::npos) {
        std::string_view version = mid.substr(0, sep), desc = mid.substr(sep + 2);
        bool ok = !version.empty() && version[0] >= '0' && version[0] <= '9' && !desc.empty() &&
                  std::all_of(version.begin(), version.end(), [](char c) {
                    return (c >= '0' && c <= '9') || c == '.' || c == '_';
                  });
        if (ok) return "flyway";
      }
    }
    // Tested on the lowered name, unlike the case-sensitive flyway prefixes above.
    if ((low.size() >= 7 && low.ends_with(".up.sql")) || (low.size() >= 9 && low.ends_with(".down.sql")))
      return "golang-migrate";
  }
  std::vector<std::string> segs;
  // Splits the directory into lowered segments. Empty ones from a leading or doubled slash are
  // dropped, so /srv//db/migrate gives srv, db and migrate; an empty directory gives none.
  for (size_t i = 0; i <= dir.size();) {
    size_t j = dir.find('/', i);
    if (j == std::string_view::npos) j = dir.size();
    if (j > i) segs.push_back(ascii_lowered(dir.substr(i, j - i)));
    i = j + 1;
  }
  // Looks for db directly followed by a known folder, at any depth. The bound is written as k + 1
  // because size() - 1 would wrap on an empty list.
  for (size_t k = 0; k + 1 < segs.size(); ++k) {
    if (segs[k] != "db") continue;
    const auto& n = segs[k + 1];
    if (n == "sql" || n == "migrate" || n == "migration" || n == "migrations") return "raw";
    if (n == "changelog") return "liquibase";
  }
  if (std::find(segs.begin(), segs.end(), "migrations") != segs.end()) return "raw";
  // A schema dump counts only directly under db: app/db/schema.sql is raw, but schema.sql at the
  // root is not a migration.
  if ((low == "schema.sql" || low == "structure.sql") && !segs.empty() && segs.back() == "db")
    return "raw";
  return std::nullopt;
}

bool is_migration_file(std::string_view path) { return sql_migration_framework(path).has_value(); }

// The statement kinds are joined by commas in the order given; a dash stands in for an empty list
// so that the field keeps a value.
std::string report_file(const data_entities::SqlFileExtraction& x, std::string_view path) {
  std::string ddl;
  for (auto v : x.ddl) {
    if (!ddl.empty()) ddl.push_back(',');
    ddl.append(v);
  }
  return fmt::format("[migrations] file={} framework={} tables={} ddl={}", path, x.framework,
                     x.nodes.size(), ddl.empty() ? "-" : ddl);
}

}  // namespace vesk::parsers::code::extractors::migrations
