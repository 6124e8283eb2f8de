// Throughput of the data-entity readers, single-threaded: `extract_sql_file` over a folder's
// `.sql` files named as migrations under db/migrations/, the code extractor over the same
// texts held in one literal each, and generated hostile texts (10,000 unterminated heredoc
// openers, a 1 MB run of joined literals, deep Prisma braces) as a cost per MB against the
// plain files.
//   vesk_data_entities_bench SQL_DIR   (e.g. postgresql-15 src/test/regress/sql)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text_rate.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"
#include "vesk/parsers/code/extractors/migrations.hpp"
#include "vesk/parsers/code/extractors/prisma.hpp"

namespace de = vesk::parsers::code::extractors::data_entities;
namespace prisma = vesk::parsers::code::extractors::prisma;
using vesk::bench::repeat;
using vesk::bench::seconds_per_mb;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_data_entities_bench SQL_DIR\n");
    return 2;
  }
  std::vector<std::string> sql, as_code;
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!e.is_regular_file() || e.path().extension() != ".sql") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    sql.push_back(ss.str());
    paths.push_back("db/migrations/" + e.path().filename().string());
    // The same statements as a Python module of one triple-quoted literal per file.
    as_code.push_back("Q = \"\"\"" + sql.back() + "\"\"\"\n");
  }
  size_t bytes = 0, tables = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    bytes += sql[i].size();
    tables += de::extract_sql_file(sql[i], paths[i], 1, 2).nodes.size();
  }
  size_t k = 0;
  double sql_s = seconds_per_mb(sql, [&](const std::string& t) {
    return de::extract_sql_file(t, paths[k++ % paths.size()], 1, 2).nodes.size();
  });
  double code_s = seconds_per_mb(as_code, [](const std::string& t) {
    return de::extract(t, 1, 2).nodes.size();
  });
  std::printf("sql_files=%zu bytes=%zu tables=%zu extract_sql_file_mb_s=%.1f code_literals_mb_s=%.1f\n",
              sql.size(), bytes, tables, sql_s > 0 ? 1 / sql_s : 0, code_s > 0 ? 1 / code_s : 0);

  struct Hostile {
    const char* name;
    std::string text;
    bool prisma;
  };
  const Hostile hostile[] = {
      {"heredoc_openers", repeat("x = <<EOT\n", 10000) + repeat("y = 'SELECT 1 FROM t'\n", 1000), false},
      {"literal_run", "q = " + repeat("\"SELECT a FROM t JOIN u ON 1 \" + ", 30000) + "\"x\"\n", false},
      {"unterminated_quotes", repeat("'a \"b `c ''' \"\"\" r#\"d @\"e ", 40000), false},
      {"regex_classes_one_line", repeat("x =/[a ", 20000), false},
      {"deep_prisma", repeat("model M {\n", 4) + repeat("{", 100000) + "\n" + repeat("}\n", 1000), true},
      {"many_prisma_models", repeat("model User {\n  id Int @id\n  @@map(\"users\")\n}\n", 20000), true},
  };
  for (const auto& h : hostile) {
    std::vector<std::string> one = {h.text};
    double s = h.prisma ? seconds_per_mb(one, [](const std::string& t) {
      return prisma::extract(t, 1, 2, std::nullopt).nodes.size();
    })
                        : seconds_per_mb(one, [](const std::string& t) { return de::extract(t, 1, 2).nodes.size(); });
    std::printf("hostile=%s bytes=%zu mb_s=%.1f cost_over_plain_code=%.2f\n", h.name, h.text.size(),
                s > 0 ? 1 / s : 0, code_s > 0 ? s / code_s : 0);
  }
  return 0;
}
