#include <gtest/gtest.h>

#include <algorithm>

#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/dispatch.hpp"

namespace vesk::parsers::code {
namespace dispatch_test {

TEST(Dispatch, UnsupportedNames) {
  // Document kinds and names no parser serves are refused with the name in the text.
  for (const char* lang : {"javascript", "proto", "avro", "graphql", "", "TypeScript"}) {
    SCOPED_TRACE(lang);
    auto r = dispatch_parse("x", "a.x", lang, 1, {}, "a");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), std::string("unsupported language: ") + lang);
  }
}

TEST(Dispatch, RegistryListsEachNameOnce) {
  std::vector<std::string_view> names;
  for (const LanguageDef* def : languages()) {
    ASSERT_NE(def, nullptr);
    for (std::string_view n : def->dispatch) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(Dispatch, ExtensionsReachTheirLanguage) {
  // An extension a parser claims is one the walk's language table sends to that parser, so
  // no file kind is named here that a build never parses.
  for (const LanguageDef* def : languages()) {
    for (std::string_view ext : def->extensions) {
      std::string path = "src/file." + std::string(ext);
      SCOPED_TRACE(path);
      auto lang = language_for_path(path);
      ASSERT_TRUE(lang.has_value());
      EXPECT_EQ(find_language(*lang), def);
    }
  }
}

TEST(VueScriptView, BlanksAllButTheBlocksRead) {
  struct Case {
    const char* name;
    const char* source;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"no script", "<template>\n</template>\n", "<template>\n</template>\n"},
      {"no close", "<script>\nlet a = 1;\n", "<script>\nlet a = 1;\n"},
      {"open tag unterminated", "x <script", "x <script"},
      {"one block", "<t>\n</t>\n<script lang=\"ts\">let a;\n</script>\n<style>\n",
       "   \n    \n                  let a;\n         \n       \n"},
      {"two blocks", "<script>a</script><script>b</script>",
       "        a                           "},
      // The options and the setup block are both kept; sharing a line, a ';' parts them.
      {"options and setup", "<script>a</script><script setup>b</script>",
       "        a;" "        " "              " "b" "         "},
      {"setup and options", "<script setup>\nb\n</script>\n<script>\na\n</script>",
       "              \nb\n         \n        \na\n         "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string got = vue::script_view(c.source);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.size(), std::string_view(c.source).size());
  }
}

// The rows of every POSITION cell of a record.
std::vector<std::string> positions(const graph::FileParse& fp) {
  std::vector<std::string> out;
  for (const graph::Node& n : fp.nodes) {
    if (const graph::Cell* c = graph::find_cell(n.cells, graph::CellType::POSITION)) {
      out.push_back(c->payload.data);
    }
  }
  return out;
}

bool has_position(const graph::FileParse& fp, std::string_view needle) {
  for (const std::string& p : positions(fp)) {
    if (p.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(Dispatch, TypeScriptNamesAndVueRows) {
  if (find_language("typescript") == nullptr) GTEST_SKIP() << "typescript parser not linked";
  const char* ts = "export function hello() {\n  return 1;\n}\n";
  for (const char* lang : {"typescript", "js", "react", "angular"}) {
    SCOPED_TRACE(lang);
    auto r = dispatch_parse(ts, "src/a.ts", lang, 7, {}, "src::a");
    ASSERT_TRUE(r.has_value()) << r.error();
    graph::NodeId module = graph::node_id(7, graph::NodeKind::MODULE, "src::a");
    EXPECT_EQ(graph::kind_of(r->nav, module), graph::NodeKind::MODULE);
  }
  // The function sits on row 4 of the component file (0-based); the script block starts on
  // row 3. Its position must name the component's own rows.
  const char* vue =
      "<template>\n"
      "  <div>{{ msg }}</div>\n"
      "</template>\n"
      "<script lang=\"ts\">\n"
      "export function greet() {\n"
      "  return 'hi';\n"
      "}\n"
      "</script>\n";
  auto r = dispatch_parse(vue, "src/Hello.vue", "vue", 7, {}, "src::Hello");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(has_position(*r, R"("start_line":4,"end_line":6)"))
      << ::testing::PrintToString(positions(*r));
}

TEST(ParseStandalone, PythonModulePath) {
  if (find_language("python") == nullptr) GTEST_SKIP() << "python parser not linked";
  auto r = parse_standalone("def f():\n    return 1\n", "pkg/mod.py", "python");
  ASSERT_TRUE(r.has_value()) << r.error();
  graph::NodeId module = graph::node_id(1, graph::NodeKind::MODULE, "pkg::mod");
  EXPECT_EQ(graph::kind_of(r->nav, module), graph::NodeKind::MODULE);
  for (const graph::Node& n : r->nodes) EXPECT_EQ(n.repo, 1u);
}

TEST(ParseStandalone, ModulePathForm) {
  // Unsupported names still report through the same entry.
  auto r = parse_standalone("x", "include/x.hpp", "proto");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "unsupported language: proto");
}

// A quote of a file's lines masks what its cells mask, each line where it was: Terraform's
// sensitive and secret-named defaults and its configuration values, code literals of secret
// names and read defaults, secret values of files no parser reads. A private-key block would
// collapse its lines: such a file gives no quote.
TEST(QuotableSource, MasksWhatTheCellsMaskAndKeepsEachLine) {
  struct Case {
    const char* name;
    const char* path;
    const char* source;
    const char* want;  // nullptr: no quote
  };
  const Case kCases[] = {
      {"terraform sensitive default", "infra/v.tf",
       "variable \"master\" {\n  sensitive = true\n  default   = \"hunter2\"\n}\n",
       "variable \"master\" {\n  sensitive = true\n  default   = \"***\"\n}\n"},
      {"terraform secret-named heredoc", "v.tf",
       "variable \"db_password\" {\n  default = <<EOT\nhunter2\nmore\nEOT\n}\nlocals {\n  a = 1\n}\n",
       "variable \"db_password\" {\n  default = <<EOT\n***\n\nEOT\n}\nlocals {\n  a = 1\n}\n"},
      {"terraform clean variable", "v.tf", "variable \"region\" {\n  default = \"eu\"\n}\n",
       "variable \"region\" {\n  default = \"eu\"\n}\n"},
      {"terraform configuration value", "main.tf", "resource \"x\" \"y\" {\n  password = \"hunter2\"\n}\n",
       "resource \"x\" \"y\" {\n  password = \"***\"\n}\n"},
      {"terraform reference", "main.tf", "resource \"x\" \"y\" {\n  password = var.db_password\n}\n",
       "resource \"x\" \"y\" {\n  password = var.db_password\n}\n"},
      {"python read default", "app/s.py", "import os\nPW = os.getenv(\"DB_PASSWORD\", \"hunter2\")\nx = password\n",
       "import os\nPW = os.getenv(\"DB_PASSWORD\", \"***\")\nx = password\n"},
      {"yaml value", "conf/app.yml", "db:\n  password: hunter2\n", "db:\n  password: ***\n"},
      {"private key block", "k.yml",
       "key: |\n  -----BEGIN RSA PRIVATE KEY-----\n  MIIabc\n  -----END RSA PRIVATE KEY-----\nnext: 1\n", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto got = quotable_source(c.path, c.source);
    if (!c.want) {
      EXPECT_EQ(got, std::nullopt);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
}

}  // namespace
}  // namespace vesk::parsers::code
