// The data-entity readers over outside bytes: the first byte picks the reader (a code file's
// literals, declarations, collections and Cypher; a migration `.sql` file; a Prisma schema;
// the migration DSLs and the literal gathering alone; the data-source needles of a C# file and
// of a Terraform file), the rest is the file text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/data_sources.hpp"
#include "vesk/parsers/code/extractors/migrations.hpp"
#include "vesk/parsers/code/extractors/prisma.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ex = vesk::parsers::code::extractors;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0: {
      auto x = ex::data_entities::extract(text, 1, 2);
      for (const auto& a : x.accesses)
        if (a.offset > text.size()) __builtin_trap();
      break;
    }
    case 1: {
      auto x = ex::data_entities::extract_sql_file(text, "db/migrations/1.sql", 1, 2);
      (void)ex::migrations::report_file(x, "db/migrations/1.sql");
      break;
    }
    case 2: {
      auto x = ex::prisma::extract(text, 1, 2, std::nullopt);
      (void)ex::prisma::report(x, "schema.prisma");
      break;
    }
    case 4:
    case 5: {
      std::string_view path = data[0] % 6 == 4 ? "src/Startup.cs" : "infra/main.tf";
      auto guard = ex::code_guard::make_file_guard(text, path);
      auto x = ex::data_sources::extract(text, path, 1, 2, guard, nullptr);
      if (x.nodes.size() != x.edges.size()) __builtin_trap();
      break;
    }
    default: {
      (void)ex::migrations::report_dsl_lines(ex::migrations::scan_migration_dsls(text));
      auto scan = ex::data_entities::gather_string_literals(text);
      for (const auto& s : scan.spans)
        if (s.body_start > s.body_end || s.body_end > s.end || s.end > text.size()) __builtin_trap();
      break;
    }
  }
  return 0;
}
