// Fixture trees under tests/fixtures/kotlin/<case>/: every .kt file is parsed with the module
// qname its path gives, and a sorted text dump of the records is compared with the case's
// expected.txt. VESK_UPDATE_FIXTURES=1 rewrites expected.txt (review the diff before keeping).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/kotlin/kotlin.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace fixtures_test {

using namespace vesk;
using graph::FileParse;
using graph::NodeId;
namespace fs = std::filesystem;

// Turns each parsed file into text lines and compares them with a stored dump, one test run per
// fixture directory. The small helpers render names, call qualifiers and import targets, and
// dump_file joins them into one line per record, prefixed with the file. The test collects the
// lines of all files in a case before it sorts and compares them. Ids are printed as qualified
// names, so the repository number matters to the dump only where an id has no name.
constexpr graph::RepoId kRepo = 7;

// An id without a name in this file's records, such as the far end of an edge, prints as "?" and
// its number instead of failing the dump.
std::string name_of(const FileParse& fp, NodeId id) {
  if (auto it = fp.nav.qnames.find(id); it != fp.nav.qnames.end()) return it->second;
  return fmt::format("?{}", id);
}

std::string qualifier_text(const graph::CallQualifier& q) {
  // One overload for each qualifier form: std::visit needs them all, so a new form in the variant
  // will not compile until it has its text here.
  struct V {
    std::string operator()(const graph::QBare& b) { return "Bare(" + b.name + ")"; }
    std::string operator()(const graph::QSelfMethod& b) { return "Self(" + b.name + ")"; }
    std::string operator()(const graph::QSuperMethod& b) { return "Super(" + b.name + ")"; }
    std::string operator()(const graph::QAttribute& b) { return "Attr(" + b.base + "." + b.name + ")"; }
    std::string operator()(const graph::QComplexReceiver& b) {
      return "Complex(" + b.receiver + "." + b.name + ")";
    }
  };
  return std::visit(V{}, q);
}

std::string import_text(const graph::ImportTarget& t) {
  if (const auto* m = std::get_if<graph::ImportModule>(&t))
    return fmt::format("Module {} alias={}", m->path, m->alias.value_or("-"));
  // Whatever is not an ImportModule is taken to be an ImportSymbol; std::get throws on any other
  // alternative.
  const auto& s = std::get<graph::ImportSymbol>(t);
  return fmt::format("Symbol {} {} alias={}", s.module, s.name, s.alias.value_or("-"));
}

void dump_file(const FileParse& fp, const std::string& file, std::vector<std::string>& out) {
  const std::string pre = file + " | ";
  for (const graph::Node& n : fp.nodes) {
    auto k = fp.nav.kinds.find(n.id);
    std::string kind = k == fp.nav.kinds.end() ? "?" : std::string(graph::node_kind_name(k->second));
    std::string line = fmt::format("{}NODE {} {} ({})", pre, kind, name_of(fp, n.id),
                                   graph::confidence_name(n.confidence));
    for (const graph::Cell& c : n.cells) {
      std::string_view type = graph::cell_type_name(c.kind);
      // For these kinds the CODE payload is left out of the line; nodes of other kinds, endpoints
      // for one, still print theirs.
      if (type == "CODE" && (kind == "MODULE" || kind == "CLASS" || kind == "METHOD" ||
                             kind == "FUNCTION" || kind == "INTERFACE" || kind == "ENUM" ||
                             kind == "ATTRIBUTE" || kind == "STATE_VAR"))
        continue;
      if (type == "POSITION" && kind != "ROUTE") {
        // The key with its quotes and colon is 13 characters long, hence p + 13. A payload holding
        // "start_line":4, adds " @4" to the line. The key must be present and a comma must follow
        // the number. Routes skip this branch and print the whole payload.
        size_t p = c.payload.data.find("\"start_line\":");
        line += " @" + c.payload.data.substr(p + 13, c.payload.data.find(',', p) - p - 13);
        continue;
      }
      line += fmt::format(" {}={}", type, c.payload.data);
    }
    out.push_back(line);
  }
  for (const graph::Edge& e : fp.edges)
    out.push_back(fmt::format("{}EDGE {} {} -> {} ({})", pre, graph::category_name(e.category),
                              name_of(fp, e.from), name_of(fp, e.to),
                              graph::confidence_name(e.confidence)));
  for (const graph::UnresolvedRef& r : fp.unresolved)
    out.push_back(fmt::format("{}REF {} {} -> {} @{}", pre, graph::category_name(r.category),
                              name_of(fp, r.from), qualifier_text(r.qualifier), r.line));
  for (const graph::CallSite& c : fp.calls)
    out.push_back(fmt::format("{}CALL {}: {} @{}", pre, name_of(fp, c.from),
                              qualifier_text(c.qualifier), c.line));
  for (const graph::ImportStmt& i : fp.imports)
    out.push_back(fmt::format("{}IMPORT {} from {} @{}", pre, import_text(i.target), i.from_module,
                              i.line));
  // The type stands in quotes so that an empty one still shows in the dump.
  for (const auto& [id, types] : fp.nav.local_types)
    for (const auto& [name, type] : types)
      out.push_back(fmt::format("{}LOCAL {} {}: '{}'", pre, name_of(fp, id), name, type));
  for (const auto& [id, types] : fp.nav.member_types)
    for (const auto& [name, type] : types)
      out.push_back(fmt::format("{}MEMBER {} {}: {}", pre, name_of(fp, id), name, type));
  for (NodeId a : fp.accessors) out.push_back(fmt::format("{}GETTER {}", pre, name_of(fp, a)));
  const graph::KotlinCounts& c = fp.kotlin;
  // Written for every file, even with all counts at zero, so a count that starts or stops moving
  // shows up as a changed line.
  out.push_back(fmt::format(
      "{}COUNTS stereotypes={} spring_routes={} composed={} injects={} entities={} repos={} "
      "ktor_ast={} ktor_handled={} ktor_text={} retrofit={} components={} spring_clients={} "
      "ktor_clients={}",
      pre, c.stereotypes, c.spring_routes, c.composed, c.injects, c.entities, c.repos,
      c.ktor_ast_routes, c.ktor_handled_by, c.ktor_text_scan, c.retrofit_endpoints, c.components,
      c.spring_clients, c.ktor_client_endpoints));
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so a missing expected.txt fails the comparison and the failure shows the dump.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class KotlinFixtures : public ::testing::TestWithParam<std::string> {};

TEST_P(KotlinFixtures, MatchesExpected) {
  fs::path dir = fs::path(VESK_SOURCE_DIR) / "tests/fixtures/kotlin" / GetParam();
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".kt") files.push_back(e.path());
  // Directory iteration has no fixed order. The lines are sorted again later, so this order only
  // settles which file is parsed, and reported as failing, first.
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const fs::path& p : files) {
    // Forward slashes on every platform, since both the dump's prefix and the module name come
    // from this path.
    std::string rel = fs::relative(p, dir).generic_string();
    std::string src = read_file(p);
    auto r = parsers::code::kotlin::parse_file(src, rel, parsers::code::module_path_of_file(rel),
                                               kRepo);
    // Leaves the test at the first file that fails to parse, before the update step, so
    // expected.txt is never rewritten from part of a case.
    ASSERT_TRUE(r.has_value()) << rel;
    dump_file(*r, rel, lines);
  }
  // Makes the dump independent of the order of records and of map iteration; the order of a file's
  // nodes or calls is therefore not tested here.
  std::sort(lines.begin(), lines.end());
  std::string got;
  for (const auto& l : lines) got += l + "\n";
  fs::path expected = dir / "expected.txt";
  if (const char* u = std::getenv("VESK_UPDATE_FIXTURES"); u && std::string_view(u) == "1") {
    // The unnamed stream is closed at the end of this statement, so the read below already sees
    // the new text and an updating run compares equal.
    std::ofstream(expected, std::ios::binary) << got;
  }
  EXPECT_EQ(got, read_file(expected));
}

// Each name is a directory under tests/fixtures/kotlin; a new directory is not run until it is
// listed here.
INSTANTIATE_TEST_SUITE_P(Cases, KotlinFixtures,
                         ::testing::Values("declarations", "class_facts", "bodies", "spring",
                                           "ktor", "clients", "android"));

}  // namespace
