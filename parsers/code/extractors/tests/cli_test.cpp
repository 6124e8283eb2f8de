/*
 * Runs two extractors on small inputs: one finds program launches in source text of several
 * languages, the other finds command names declared in package manifests. Both are driven by
 * tables whose rows are rendered to a short string and compared, so a new case is usually one more
 * row. A launch is read back in two places, the program name from nav and the argument lists from
 * the first cell of its node. The manifest test also feeds the extraction result to the report
 * function and compares that line.
 */
#include <gtest/gtest.h>

#include "vesk/code_domain/payload_cells.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/parsers/code/extractors/cli.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace cli_test {

// The two ids differ so that a mix-up shows in NodeIdentity: the module is expected back as the
// parent, while the repo goes into node_id.
constexpr graph::NodeId kModule = 9;
constexpr graph::RepoId kRepo = 3;

// "bin[a b][c]" per node, joined by ";".
std::string invocations(std::string_view text) {
  auto out = extract_invocations(text, kModule, kRepo);
  std::string s;
  for (const auto& n : out.nodes) {
    if (!s.empty()) s += ';';
    s += *graph::name_of(out.nav, n.id);
    // One node can carry several argument lists. Each list prints its own brackets, even an empty
    // one, so the bare "cargo" expected below means no list at all, not an empty list. at(0)
    // throws when a node has no cell, which fails the test.
    for (const auto& list : code_domain::argv_from_cell(n.cells.at(0))) {
      s += '[';
      // Borders between arguments are lost when an argument has spaces itself: in the curl row the
      // header is one argument but prints as three words.
      for (size_t i = 0; i < list.size(); ++i) s += (i ? " " : "") + list[i];
      s += ']';
    }
  }
  return s;
}

// An empty want stands for no node, since the helper then never appends anything.
struct Case {
  const char* name;
  const char* text;
  const char* want;
};
// Some rows carry a rule beyond their title. The limit of eight texts counts the program: of ten
// texts, "a" and seven arguments stay. Three make calls fold into one node, where the repeated
// list "test" appears once and the lists keep the order of first sight. Command::new is a launch
// or a declaration depending on whether clap is in the text. Masked values keep their flag or
// variable name, so the shape of the command stays readable.
constexpr Case kSpawns[] = {
    {"python list", "subprocess.run(['git', 'status'])", "git[status]"},
    {"python one string", "subprocess.run('git status')", "git[status]"},
    {"node spawn with an array", "child_process.spawn('ls', ['-l', '/tmp'])", "ls[-l /tmp]"},
    {"go string slice", "exec.Command(\"tar\", []string{\"-x\", \"-f\", \"a.tar\"}...)",
     "tar[-x -f a.tar]"},
    {"go context is skipped",
     "exec.CommandContext(ctx, \"kubectl\", \"apply\", \"-f\", \"x.yaml\")", "kubectl[apply -f x.yaml]"},
    {"go context call is skipped", "exec.CommandContext(context.WithTimeout(a, b), \"git\", \"gc\")",
     "git[gc]"},
    {"rust qualified path is one hit",
     "std::process::Command::new(\"cargo\").arg(\"build\"); std::process::Command::new(\"cargo\")",
     "cargo"},
    {"same program, two lists in file order",
     "os.system('make test'); subprocess.call(['make', 'lint']); subprocess.call(['make', 'test'])",
     "make[test][lint]"},
    {"variable program gives nothing", "subprocess.run(cmd)", ""},
    {"exe and path are dropped", "Process.Start(\"C:\\\\tools\\\\nuget.exe\", \"restore\")", "nuget[restore]"},
    {"templated program is dropped", "execSync('${bin} run')", ""},
    {"eight texts at most", "subprocess.run(['a','1','2','3','4','5','6','7','8','9'])",
     "a[1 2 3 4 5 6 7]"},
    {"no identifier byte before system(", "filesystem(\"x\"); my_execSync('y')", ""},
    {"clap builder is a declaration",
     "use clap::{Arg, Command};\nfn cli() -> Command { Command::new(\"serve\") }", ""},
    {"clap qualified builder is a declaration", "clap::Command::new(\"serve\")", ""},
    {"subcommand builder is a declaration", "SubCommand::new(\"serve\")", ""},
    {"std Command without clap", "use std::process::Command;\nCommand::new(\"git\").arg(\"x\")",
     "git"},
    {"secret flag value is masked",
     "child_process.spawn(\"psql\", [\"-h\", \"db\", \"--password\", \"s3cret\"])",
     "psql[-h db --password ***]"},
    {"glued mysql password is masked", "subprocess.run(['mysql', '-phunter2', 'shop'])",
     "mysql[-p*** shop]"},
    {"secret assignment is masked", "subprocess.run(['env', 'PGPASSWORD=x1', 'psql'])",
     "env[PGPASSWORD=*** psql]"},
    {"authorization header is redacted",
     "subprocess.run(['curl', '-H', 'Authorization: Bearer abcdef0123456789', 'x'])",
     "curl[-H Authorization: Bearer *** x]"},
    {"find keeps -print", "subprocess.run(['find', '.', '-print'])", "find[. -print]"},
    // Environment assignments before the program are no program; their values are masked.
    {"environment assignment before the program", "os.system(\"PGPASSWORD=x pg_dump db\")",
     "pg_dump[PGPASSWORD=*** db]"},
    {"every assignment is masked, whatever its name", "os.system('LANG=C TZ=UTC sort a')",
     "sort[LANG=*** TZ=*** a]"},
    {"assignments alone run no program", "os.system('A=1 B=2')", ""},
    {"assignments before a program alone", "execSync('NODE_ENV=production webpack')",
     "webpack[NODE_ENV=***]"},
};

TEST(Invocations, Spawns) {
  for (const auto& c : kSpawns) {
    // A failure in a loop reports the same source line for each row; the trace adds the row's
    // name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(invocations(c.text), c.want);
  }
}

// The id is built from repo, kind and qualified name, not from the module, so launches of one
// program from two modules of a repo share an id.
TEST(Invocations, NodeIdentity) {
  auto out = extract_invocations("execSync('fmt-check --all')", kModule, kRepo);
  // ASSERT stops here on a wrong count, because the lines below index nodes[0].
  ASSERT_EQ(out.nodes.size(), 1u);
  EXPECT_EQ(out.nodes[0].id, graph::node_id(kRepo, graph::NodeKind::CLI_INVOCATION, "cli_invoke:fmt-check"));
  EXPECT_EQ(*graph::qname_of(out.nav, out.nodes[0].id), "cli_invoke:fmt-check");
  EXPECT_EQ(graph::parent_of(out.nav, out.nodes[0].id), kModule);
  // Compared as raw text, so key order and spacing count. argv is a list of lists even for a
  // single call.
  EXPECT_EQ(out.nodes[0].cells[0].payload.data.view(), R"({"bin":"fmt-check","argv":[["--all"]]})");
}

struct Manifest {
  const char* name;
  const char* path;
  const char* text;
  const char* names;
  const char* report;  // "" when none
};
// In the first row fmt-check stands in two script tables but counts once, the name with a space is
// left out, and serve is read from a table that runs over two lines: bins=2. In the Cargo row the
// package name and the unquoted cli2 are not taken, leaving srv and cli. The npm object lists zeta
// first, yet the names come out sorted.
constexpr Manifest kManifests[] = {
    {"pyproject scripts", "tools/pyproject.toml",
     "[project]\nname = \"x\"\n[project.scripts]\nfmt-check = \"x.cli:main\"\n"
     "\"bad name\" = \"x:y\"\n[ tool . \"poetry\" . scripts ]\nfmt-check = \"x:z\"\nserve = { callable = \"x:s\",\n"
     "  extras = [\"a\"] }\n[tool.poetry.dependencies]\nrequests = \"^2\"\n",
     "fmt-check serve",
     "[cli-decl] manifest bins=2 (pyproject=2 setup=0 npm=0 cargo=0) path=tools/pyproject.toml"},
    {"pyproject array of tables is no scripts table", "pyproject.toml",
     "[[tool.poetry.scripts]]\na = \"b\"\n", "", ""},
    {"npm string bin takes the scoped name proper", "package.json",
     R"({"name":"@acme/deploy","bin":"cli.js"})", "deploy",
     "[cli-decl] manifest bins=1 (pyproject=0 setup=0 npm=1 cargo=0) path=package.json"},
    {"npm object bin", "web/package.json", R"({"name":"x","bin":{"zeta":"a","alpha":"b"}})",
     "alpha zeta",
     "[cli-decl] manifest bins=2 (pyproject=0 setup=0 npm=2 cargo=0) path=web/package.json"},
    {"npm array bin and bad json", "package.json", R"({"bin":["a"]})", "", ""},
    {"cargo bin targets", "Cargo.toml",
     "[package]\nname = \"pkg\"\n[[bin]]\nname = \"srv\"\n[[bin]]\nname = 'cli'\n[[bin]]\nname = cli2\n",
     "srv cli",
     "[cli-decl] manifest bins=2 (pyproject=0 setup=0 npm=0 cargo=2) path=Cargo.toml"},
    {"letter case of the file name counts", "Package.json", R"({"name":"x","bin":"a"})", "", ""},
};

TEST(ManifestBins, Cases) {
  for (const auto& c : kManifests) {
    SCOPED_TRACE(c.name);
    auto out = extract_manifest_bins(c.text, c.path, kModule, kRepo);
    std::string names;
    for (const auto& n : out.nodes) {
      if (!names.empty()) names += ' ';
      names += *graph::name_of(out.nav, n.id);
      // The prefix differs from the "cli_invoke:" of launches, so a declared and a launched
      // command of the same name remain separate nodes.
      EXPECT_EQ(*graph::qname_of(out.nav, n.id), "cli:" + *graph::name_of(out.nav, n.id));
    }
    EXPECT_EQ(names, c.names);
    // value_or turns a missing report into "", the table's mark for none.
    EXPECT_EQ(report_manifest_bins(c.path, out).value_or(""), c.report);
  }
}

// The key loses its quotes but the value keeps them, and a dotted key stays one string. A missing
// side or a double equals sign gives no pair.
TEST(ManifestBins, KeyValue) {
  using P = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(toml_key_value("a.b = 1"), (P{"a.b", "1"}));
  EXPECT_EQ(toml_key_value("'x y'= \"z\""), (P{"x y", "\"z\""}));
  EXPECT_FALSE(toml_key_value("a == b"));
  EXPECT_FALSE(toml_key_value("a ="));
  EXPECT_FALSE(toml_key_value("= a"));
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::cli
