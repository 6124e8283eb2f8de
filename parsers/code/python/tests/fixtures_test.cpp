// Fixture trees under tests/fixtures/python/<case>/: every .py file is parsed with the module
// qname its path gives, and a sorted text dump of the records is compared with the case's
// expected.txt. VESK_UPDATE_FIXTURES=1 rewrites expected.txt (review the diff before keeping).
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "support.hpp"
#include "vesk/parsers/code/module_path.hpp"

using namespace pytest;
namespace fs = std::filesystem;

namespace {

std::string position_line(const graph::Node& n) {
  const graph::Cell* c = graph::find_cell(n.cells, graph::CellType::POSITION);
  if (c == nullptr) return "";
  size_t p = c->payload.data.find("\"start_line\":");
  if (p == std::string::npos) return "";
  p += 13;
  size_t e = c->payload.data.find(',', p);
  return " @" + c->payload.data.substr(p, e - p);
}

// Table entities are referenced by id only (their node belongs to the schema side): name the
// ids of the tables the file declares so the dump reads data_entity:sql:<table>.
void name_table_entities(FileParse& fp, std::string_view src) {
  const std::string_view key = "__tablename__";
  for (size_t p = src.find(key); p != std::string_view::npos; p = src.find(key, p + 1)) {
    size_t open = src.find_first_of("'\"", p);
    if (open == std::string_view::npos) break;
    size_t close = src.find(src[open], open + 1);
    if (close == std::string_view::npos) break;
    std::string qname = fmt::format("data_entity:sql:{}", src.substr(open + 1, close - open - 1));
    fp.nav.qnames.try_emplace(id_of(NodeKind::DATA_ENTITY, qname), qname);
  }
}

void dump_file(const FileParse& fp, const std::string& file, std::vector<std::string>& out) {
  const std::string pre = fmt::format("{} | ", file);
  for (const graph::Node& n : fp.nodes) {
    std::string kind = kind_name(fp, n.id);
    std::string line = fmt::format("{}NODE {} {} ({}){}", pre, kind, qname_of(fp, n.id),
                                   graph::confidence_name(n.confidence), position_line(n));
    if (kind == "ROUTE" || kind == "ENDPOINT" || kind == "DATA_ENTITY") {
      for (const graph::Cell& c : n.cells) {
        line += fmt::format(" {}={}", graph::cell_type_name(c.kind), c.payload.data);
      }
    }
    if (kind == "STATE_VAR") line += " CODE=" + cell_text(&n, graph::CellType::CODE);
    out.push_back(line);
  }
  for (const graph::Edge& e : fp.edges) {
    std::string line = fmt::format("{}EDGE {} {} -> {}", pre, graph::category_name(e.category),
                                   qname_of(fp, e.from), qname_of(fp, e.to));
    if (!e.cells.empty()) line += " " + e.cells[0].payload.data;
    out.push_back(line);
  }
  for (const graph::ImportStmt& s : fp.imports) {
    std::string t;
    if (const auto* m = std::get_if<graph::ImportModule>(&s.target)) {
      t = fmt::format("module {}{}", m->path, m->alias ? " as " + *m->alias : "");
    } else {
      const auto& y = std::get<graph::ImportSymbol>(s.target);
      t = fmt::format("symbol {}{} : {}{}", std::string(y.level, '.'), y.module, y.name,
                      y.alias ? " as " + *y.alias : "");
    }
    out.push_back(fmt::format("{}IMPORT {} {} @{}", pre, s.from_module, t, s.line));
  }
  for (const std::string& c : calls(fp)) out.push_back(fmt::format("{}CALL {}", pre, c));
  for (const std::string& r : refs(fp)) out.push_back(fmt::format("{}REF {}", pre, r));
  for (const auto& [owner, members] : fp.nav.member_types) {
    for (const auto& [m, t] : members) {
      out.push_back(fmt::format("{}MEMBER {}.{}: {}", pre, qname_of(fp, owner), m, t));
    }
  }
  for (NodeId a : fp.accessors) out.push_back(fmt::format("{}ACCESSOR {}", pre, qname_of(fp, a)));
}

std::string dump_case(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".py") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const fs::path& f : files) {
    std::string rel = fs::relative(f, dir).generic_string();
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    FileParse fp = parse(ss.str(), parsers::code::module_path_of_file(rel), rel);
    name_table_entities(fp, ss.str());
    std::string err = report_text(fp);
    dump_file(fp, rel, lines);
    std::istringstream el(err);
    for (std::string l; std::getline(el, l);)
      lines.push_back(fmt::format("{} | STDERR {}", rel, l));
  }
  std::sort(lines.begin(), lines.end());
  return join(lines);
}

}  // namespace

TEST(PythonFixtures, ExpectedDumps) {
  const fs::path root = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/python";
  const char* update = std::getenv("VESK_UPDATE_FIXTURES");
  size_t cases = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    if (!e.is_directory()) continue;
    ++cases;
    SCOPED_TRACE(e.path().filename().string());
    std::string got = dump_case(e.path());
    const fs::path expected = e.path() / "expected.txt";
    if (update != nullptr && std::string_view(update) == "1") {
      std::ofstream(expected, std::ios::binary) << got;
      continue;
    }
    std::ifstream in(expected, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing " << expected;
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(got, ss.str());
  }
  EXPECT_GE(cases, 5u);
}

// Every prefix of every fixture file is a file with broken syntax somewhere: each parses
// into a record (tree-sitter recovers), and nothing reads past a node's bytes.
TEST(PythonFixtures, TruncatedFilesStillParse) {
  const fs::path root = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/python";
  size_t parsed = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".py") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string src = ss.str();
    testing::internal::CaptureStderr();
    for (size_t n = 0; n <= src.size(); n += 13) {
      // An exact-size copy, so a sanitizer build catches any read past the end.
      std::unique_ptr<char[]> buf(new char[n == 0 ? 1 : n]);
      std::memcpy(buf.get(), src.data(), n);
      auto r =
          parsers::code::python::parse_file(std::string_view(buf.get(), n), "t.py", "t", kRepo);
      ASSERT_TRUE(r.has_value()) << e.path() << " cut at " << n;
      ASSERT_FALSE(r->nodes.empty());
      ++parsed;
    }
    testing::internal::GetCapturedStderr();
  }
  EXPECT_GT(parsed, 100u);
}
