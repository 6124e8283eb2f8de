// Schema migrations: which `.sql` files are migration files and of which framework, and the
// table-naming calls of migrations written in code (Alembic, Django, Rails, Knex with TypeORM
// and Sequelize, Laravel, EF Core). Pure byte scans; never fail; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/parsers/code/extractors/data_entities.hpp"

namespace vesk::parsers::code::extractors::migrations {

// "flyway", "golang-migrate", "liquibase" or "raw" from the path alone; none for a `.sql`
// file outside every migration layout and for any other file.
std::optional<std::string_view> sql_migration_framework(std::string_view path);
bool is_migration_file(std::string_view path);
// "[migrations] file={} framework={} tables={} ddl={}".
std::string report_file(const data_entities::SqlFileExtraction& x, std::string_view path);

struct MigrationDslEntry {
  std::string table;
  std::string_view framework;  // a framework name, or "typeorm"/"sequelize" for Knex rows
  bool operator==(const MigrationDslEntry&) const = default;
};
// Framework by framework in table order, rule by rule, text order within a rule.
// `needles`: the file's presence pass, which answers the framework markers (none: searched).
std::vector<MigrationDslEntry> scan_migration_dsls(std::string_view text,
                                                   const NeedlePresence* needles = nullptr);
// Every framework's markers, for the presence pass.
void append_marker_needles(std::vector<std::string_view>& out);
// The string value of the named argument `name` followed by `follow` at depth 0 of the call
// starting at `start` (a generic <...> list first skipped), within 4096 bytes.
std::optional<std::string> find_call_string_arg(std::string_view text, size_t start,
                                                std::string_view name, char follow);
// The content of the quoted literal at `offset` after white space: at most 128 bytes, one line.
std::optional<std::string> find_string_arg(std::string_view text, size_t offset);
// The name= values of every migrations.CreateModel( and then migrations.DeleteModel( call.
std::vector<std::string> django_model_names(std::string_view text);
// One "[migrations] dsl framework={} tables={}" line per framework, in first-seen order.
std::vector<std::string> report_dsl_lines(const std::vector<MigrationDslEntry>& entries);
std::string report_dsl(std::string_view framework, size_t tables);

}  // namespace vesk::parsers::code::extractors::migrations
