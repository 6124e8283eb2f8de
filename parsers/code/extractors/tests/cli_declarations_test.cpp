/*
 * Runs the command-line declaration extractor over short sources in several languages and compares
 * the command nodes, the references to their handlers and the report line with expected strings. A
 * second table feeds the extractor's output to bind_own_named_handlers together with hand-made
 * parser symbols, to see which commands get a direct edge to their function. The last tests call
 * the scanning helpers on their own and compare the bracket index with the plain search it must
 * agree with.
 */
#include <gtest/gtest.h>

#include <array>

#include "cli/cli_scan.hpp"
#include "vesk/code_domain/evidence.hpp"

namespace vesk::parsers::code::extractors::cli {
namespace cli_declarations_test {

constexpr graph::NodeId kModule = 4;
constexpr graph::RepoId kRepo = 2;

// Writes a qualifier in the notation of the tables: Bare(run) for a plain name, cmds.serve for a
// name with a base. Another alternative prints as "?", which matches no expected string and so
// fails the case.
std::string describe(const graph::CallQualifier& q) {
  if (const auto* b = std::get_if<graph::QBare>(&q)) return "Bare(" + b->name + ")";
  if (const auto* a = std::get_if<graph::QAttribute>(&q)) return a->base + "." + a->name;
  return "?";
}

// One source text with the three results expected from it. An empty string means that nothing of
// that sort is produced.
struct Case {
  const char* name;
  // Selects the extractor's rules. A language it does not handle gives no commands, as the
  // javascript case shows with text that the typescript rules would accept.
  const char* language;
  const char* text;
  // Compared in node order, which need not be source order: the clap derive case expects x before
  // tool, although tool is written first.
  const char* commands;  // node names joined by " "
  const char* refs;      // "qualifier@line" joined by ";"
  // handler_refs counts references and not commands. The thor case has six commands but five
  // references, because subcommand 'raw' is given a string and not a class.
  const char* report;
};

// Many texts mix accepted forms with near misses, so a change that widens a rule shows up as an
// extra name. In the first case "serve [flags]" is cut to its first word, the second declaration
// repeats serve and adds no node, and the third is ignored because its Use stands on a later line,
// which leaves cobra:1. One declaration may also give several commands: 'app:serve|serve' in the
// symfony case yields two nodes that both refer to ServeCommand.
constexpr Case kCases[] = {
    {"cobra use on one line", "go",
     "var serve = &cobra.Command{Use: \"serve [flags]\", Short: \"x\"}\n"
     "var again = &cobra.Command{Use: \"serve\"}\nvar next = &cobra.Command{\n  Use: \"later\",\n}\n",
     "serve", "", "[cli-decl] go=cobra:1 handler_refs=0 path=p"},
    {"commander takes the first word", "typescript",
     "program.command('deploy <env>').action(run)\nprogram.command('')\n", "deploy", "",
     "[cli-decl] typescript=commander:1 handler_refs=0 path=p"},
    {"clap attribute without clap", "rust", "#[command(name = \"tool\")]\nstruct Cli;\n", "tool", "",
     "[cli-decl] rust=clap:1 handler_refs=0 path=p"},
    {"clap derive struct and subcommand enum", "rust",
     "use clap::{Parser, Subcommand};\n#[derive(Parser)]\n#[command(version, name = \"tool\")]\n"
     "pub(crate) struct Cli {}\n#[derive(Debug, clap::Subcommand)]\nenum Cmd {\n  /// Build it\n"
     "  BuildAll { all: bool },\n  #[command(name = \"x\")]\n  Other(Args),\n"
     "  #[command(flatten)]\n  Shared(S),\n  #[clap(skip)]\n  Hidden,\n"
     "  #[command(flatten = true)]\n  Kept,\n  HTTPServer = 3,\n}\n"
     "#[derive(Debug)]\nenum Plain { One }\n#[derive(Parser)]\nstruct NoName;\n",
     "x tool build-all kept http-server", "",
     "[cli-decl] rust=clap:5 handler_refs=0 path=p"},
    {"clap builder calls", "rust",
     "use clap::Command;\nfn cli() { Command::new(\"serve\"); clap::builder::Command::new(\"b\");\n"
     "std::process::Command::new(\"ls\"); my_App::new(\"no\"); SubCommand::with_name(\"sub\");\n"
     "App::new(\"app\"); // Command::new(\"gone\")\n}\n",
     "serve b sub", "", "[cli-decl] rust=clap:3 handler_refs=0 path=p"},
    {"clap Command beside the process Command", "rust",
     "use clap::*;\nuse std::process::Command;\nfn f() { Command::new(\"ls\"); App::new(\"app\"); }\n",
     "app", "", "[cli-decl] rust=clap:1 handler_refs=0 path=p"},
    {"thor commands and subcommands", "ruby",
     "class Cli < Thor\n  desc \"hello NAME\", \"say hello\"\n  def hello(name)\n    desc = 1\n  end\n\n"
     "  desc 'build-all', 'all'\n  def build_all; end\n  desc 'make', 'x'\n  def build; end\n"
     "  def undocumented; end\n  desc 'init', 'x'\n  def initialize; end\n  desc 'q', 'x'\n"
     "  def ready?; end\n  private\n  desc 'hidden', 'x'\n  def hidden; end\n  public\n"
     "  subcommand \"db\", Cli::Db\n  subcommand 'raw', \"x\"\n  no_commands\n=begin\n  desc 'c', 'x'\n=end\n"
     "  def c; end\nend\nclass G < Thor::Group\n  desc 'g', 'x'\n  def g; end\nend\n"
     "module Tools\n  class Cli2 < ::Thor\n    desc('up', 'x')\n    def up; end\n  end\nend\n",
     "hello build-all build db raw up", "Cli.hello@2;Cli.build_all@7;Cli.build@9;Bare(Db)@19;Cli2.up@34",
     "[cli-decl] ruby=thor:6 handler_refs=5 path=p"},
    {"symfony attributes", "php",
     "<?php\n#[AsCommand(name: 'app:create-user', description: 'x')]\nfinal class CreateUserCommand "
     "extends Command {}\n#[\\Symfony\\Component\\Console\\Attribute\\AsCommand('app:serve|serve')]\n"
     "/** doc */\nclass ServeCommand extends Command {}\n// #[AsCommand('old')]\n#[X, AsCommand('no')]\n",
     "app:create-user app:serve serve",
     "Bare(CreateUserCommand)@1;Bare(ServeCommand)@3;Bare(ServeCommand)@3",
     "[cli-decl] php=symfony:3 handler_refs=3 path=p"},
    {"symfony and laravel properties", "php",
     "<?php\nclass CleanCommand extends Command {\n  protected static $defaultName = 'app:clean';\n"
     "  protected function configure() { $this->setName('app:x'); $this->setName('a' . $b);"
     " $o->setName('app:y'); $name = 'local'; }\n}\n"
     "class Page extends Controller { protected static $defaultName = 'app:page'; }\n"
     "class SendMail extends Console\\Command {\n  protected $signature = 'mail:send {user} {--queue}';\n"
     "  protected $name = 'mail:send';\n}\n",
     "app:clean app:x mail:send",
     "Bare(CleanCommand)@2;Bare(CleanCommand)@3;Bare(SendMail)@7",
     "[cli-decl] php=symfony:2,laravel:1 handler_refs=3 path=p"},
    {"an unclosed php class ends at the next class", "php",
     "<?php\nclass A extends Command {\n  protected $name = 'a';\n"
     "class B extends Command {\n  protected $name = 'b';\n",
     "a b", "Bare(A)@2;Bare(B)@4", "[cli-decl] php=laravel:2 handler_refs=2 path=p"},
    {"javascript is not dispatched", "javascript", "program.command('x')", "", "", ""},
    {"typer derives the name", "python",
     "import typer\napp = typer.Typer()\n\n@app.command()\ndef show_stats(n: int):\n    pass\n",
     "show-stats", "Bare(show_stats)@3", "[cli-decl] python=typer:1 handler_refs=1 path=p"},
    // A Bare handler of a command's own name is dropped (it would bind the command to itself).
    {"typer refuses another top-level name, never the function's own", "python",
     "import typer\napp = typer.Typer()\n@app.command()\ndef hello():\n    pass\n"
     "@app.command(\"hi\")\ndef hello2():\n    pass\n@app.command(name=\"hello\")\ndef x():\n    pass\n",
     "hello hi", "Bare(hello2)@5", "[cli-decl] python=typer:2 handler_refs=1 path=p"},
    {"single-word commands named after their function", "python",
     "import typer\napp = typer.Typer()\n@app.command()\ndef prepare():\n    pass\n"
     "@app.command()\ndef release_notes():\n    pass\n",
     "prepare release-notes", "Bare(release_notes)@5",
     "[cli-decl] python=typer:2 handler_refs=1 path=p"},
    {"click over its own function, refused over another's", "python",
     "import click\n@cli.command()\ndef build():\n    pass\n@cli.command(name='build')\ndef other():\n    pass\n",
     "build", "", "[cli-decl] python=click:1 handler_refs=0 path=p"},
    {"click bare decorator cuts the suffix", "python",
     "import click\n@cli.command\n@click.option('--x')\nasync def init_db_cmd():\n    pass\n",
     "init-db", "Bare(init_db_cmd)@1", "[cli-decl] python=click:1 handler_refs=1 path=p"},
    {"bare decorator needs click", "python",
     "import typer\n@app.command\ndef go_now():\n    pass\n", "", "", ""},
    {"decorator in a string is no decorator", "python",
     "import click\nprint('@cli.command()')\nx = 1 @cli.command()\n", "", "", ""},
    {"call form and sub-application", "python",
     "import typer\napp = typer.Typer()\napp.command(\"serve\")(serve_impl)\n"
     "app.command()(cmds.serve)\napp.add_typer(users.app, name=\"users\")\napp.command()(a, b)\n",
     "serve users", "Bare(serve_impl)@2;cmds.serve@3",
     "[cli-decl] python=typer:2 handler_refs=2 path=p"},
    {"argparse program and subcommands", "python",
     "import argparse\np = argparse.ArgumentParser(prog=\"tool\")\nq = ArgumentParser(description='d')\n"
     "subs = p.add_subparsers()\nsub = subs.add_parser('serve', help='x')\n"
     "subs.add_parser('init').set_defaults(func=cmd_init)\n"
     "subs.add_parser('up') .set_defaults(func=up)\nb = subs.add_parser(name='build')\n"
     "sub.set_defaults(func=lambda a: 1)\nsub.set_defaults(func=cmds.serve)\n"
     "m = subs.add_parser('main')\nm.set_defaults(func=main)\ndef main():\n    pass\n",
     "tool serve init up build", "cmds.serve@9;Bare(cmd_init)@5",
     "[cli-decl] python=argparse:5 handler_refs=2 path=p"},
    {"argparse latest subparser of a name", "python",
     "import argparse\nsub = s.add_parser('a')\nsub = s.add_parser('b')\n"
     "sub.set_defaults(handler=run_b)\nx = s.add_parser\n",
     "a b", "Bare(run_b)@3", "[cli-decl] python=argparse:2 handler_refs=1 path=p"},
    {"argparse needs its import", "python",
     "# import argparse\nsub = s.add_parser('a')\n", "", "", ""},
    {"setup.py keyed console_scripts", "python",
     "setup(entry_points={\"console_scripts\": [\"tool = pkg.cli:main\", 'tool-gui=pkg.gui:run',"
     " helper, \"b = m:g\", \"-x = m:f\", \"c == d\", \"tool = again:x\"]})\n",
     "tool tool-gui b", "", "[cli-decl] manifest bins=3 (pyproject=0 setup=3 npm=0 cargo=0) path=p"},
    {"console_scripts keyword and comparison", "python",
     "setup(entry_points=dict(console_scripts=['a = m:f']))\nif console_scripts == x: pass\n"
     "# console_scripts = ['z = m:f']\nx = {'console_scripts': 'a = m:f\\nb = m:g'}\n",
     "a", "", "[cli-decl] manifest bins=1 (pyproject=0 setup=1 npm=0 cargo=0) path=p"},
    {"console_scripts INI section", "python",
     "setup(entry_points=\"\"\"\n[console_scripts]\nfirst = a:b\r\n  second=a:c\n[gui_scripts]\n"
     "third = a:d\n\"\"\")\n[console_scripts]\n",
     "first second", "", "[cli-decl] manifest bins=2 (pyproject=0 setup=2 npm=0 cargo=0) path=p"},
    {"console_scripts next to click", "python",
     "import click\n@cli.command()\ndef go_on():\n    pass\nx = {'console_scripts': ['g = m:f']}\n",
     "go-on g", "Bare(go_on)@1", "[cli-decl] python=click:1,manifest:1 handler_refs=1 path=p"},
    {"picocli classes and methods", "java",
     "import picocli.CommandLine;\n@Command(name = \"serve\", mixinStandardHelpOptions = true)\n"
     "public class ServeCmd implements Callable<Integer> {}\n"
     "@CommandLine.Command(name=\"sync\") @Deprecated(since = \"1\")\nstatic final class Sync {}\n"
     "class Root {\n  void f() { use(Other.class); }\n"
     "  @Command(name = \"stop\") public int stop(@Option(names = \"-f\") boolean f) {}\n}\n"
     "@Command(description = \"d\") class NoName {}\n@Command(name = NAME) class Constant {}\n"
     "// @Command(name = \"old\") class Old {}\n@Commands(name = \"no\") class No {}\n"
     "@Command(name = \"ls\") record Ls() {}\n",
     "serve sync stop ls", "Bare(ServeCmd)@1;Bare(Sync)@3;Root.stop@7;Bare(Ls)@13",
     "[cli-decl] java=picocli:4 handler_refs=4 path=p"},
    {"picocli kotlin object and function", "java",
     "import picocli.CommandLine.Command\n@Command(name = \"up\")\nobject Up\n"
     "class App {\n  @Command(name = \"go\")\n  fun go() {}\n}\n"
     "@Command(name = \"far\") public static final synchronized native strictfp transient "
     "volatile a b c d e f g h i j k\n",
     "up go far", "Bare(Up)@1;App.go@4", "[cli-decl] java=picocli:3 handler_refs=2 path=p"},
    {"picocli needs its name in the text", "java", "@Command(name = \"x\") class X {}\n", "", "",
     ""},
    {"spectre commands and branches", "csharp",
     "using Spectre.Console.Cli;\napp.Configure(config => {\n"
     "  config.AddCommand<Cmds.ServeCommand>(\"serve\");\n"
     "  config.AddBranch(\"db\", db => db.AddCommand<MigrateCommand>(\"migrate\"));\n"
     "  // config.AddCommand<Old>(\"old\");\n  config.AddCommand(\"bare\");\n});\n",
     "serve migrate db", "Bare(ServeCommand)@2;Bare(MigrateCommand)@3",
     "[cli-decl] csharp=spectre:3 handler_refs=2 path=p"},
    {"system command line with its handler", "csharp",
     "using System.CommandLine;\nvar serve = new Command(\"serve\", \"Run it\");\n"
     "var root = new RootCommand(\"r\");\nvar sync = new Command(name: \"sync\");\n"
     "var s = \"new Command(\\\"fake\\\")\";\nserve.SetHandler(async () => 1);\n"
     "serve.SetHandler(ServeHandler.Run, port);\nsync.SetAction(Sync);\nother.SetHandler(Nope);\n"
     "this.sync.SetHandler(Late);\nsync.SetHandler(Later);\n",
     "serve sync", "ServeHandler.Run@1;Bare(Sync)@3",
     "[cli-decl] csharp=syscmd:2 handler_refs=2 path=p"},
    {"c# without a command library", "csharp",
     "var serve = new Command(\"serve\");\nconfig.AddCommand<X>(\"x\");\n", "", "", ""},
};

// Joins the names and references into single strings, so a missing, extra or reordered entry shows
// in one comparison.
TEST(CliDeclarations, Cases) {
  for (const auto& c : kCases) {
    // Adds the case's name to each failure below, as the assertions themselves do not say which
    // row they are on.
    SCOPED_TRACE(c.name);
    auto out = extract_declarations(c.text, c.language, kModule, kRepo);
    std::string names, refs;
    for (const auto& n : out.nodes) {
      if (!names.empty()) names += ' ';
      names += *graph::name_of(out.nav, n.id);
      // Commands hang directly under the module, including subcommands such as migrate below the
      // db branch.
      EXPECT_EQ(graph::parent_of(out.nav, n.id), kModule);
    }
    for (const auto& r : out.unresolved) {
      if (!refs.empty()) refs += ';';
      refs += describe(r.qualifier) + "@" + std::to_string(r.line);
      // Even a reference that cannot be resolved here already has the category its edge would get.
      EXPECT_EQ(r.category, graph::EdgeCategory::HANDLED_BY);
    }
    EXPECT_EQ(names, c.commands);
    EXPECT_EQ(refs, c.refs);
    // No report at all and an empty expected string are treated alike. "p" is the path that
    // appears at the end of the expected lines.
    EXPECT_EQ(report_declarations(c.language, out, "p").value_or(""), c.report);
  }
}

// A command named after its own handler binds to the parser's symbol of that name, never to
// itself; a differently named one keeps its reference for the graph pass.
TEST(CliDeclarations, OwnNamedHandlersBindToTheFilesSymbol) {
  // One python text plus the symbols a parser would have found in it. The symbols are listed by
  // hand, so a case can leave one out or give two the same name.
  struct OwnCase {
    const char* name;
    const char* text;
    // The kind matters as much as the name: the last case has an ATTRIBUTE called build, and no
    // edge may lead to it.
    std::vector<std::pair<const char*, graph::NodeKind>> symbols;  // the parser's, under the module
    // The line again counts from 0 and is the one where the command is declared.
    const char* edges;  // "command>symbol@line" joined by ";"
    const char* refs;
  };
  const OwnCase cases[] = {
      {"typer command over def prepare",
       "import typer\napp = typer.Typer()\n@app.command()\ndef prepare():\n    pass\n",
       {{"prepare", graph::NodeKind::FUNCTION}}, "prepare>prepare@2", ""},
      {"click command over def build",
       "import click\n@click.command()\ndef build():\n    pass\n",
       {{"build", graph::NodeKind::FUNCTION}}, "build>build@1", ""},
      {"a differently named command keeps its reference",
       "import typer\napp = typer.Typer()\n@app.command()\ndef prepare():\n    pass\n"
       "@app.command()\ndef release_notes():\n    pass\n",
       {{"prepare", graph::NodeKind::FUNCTION}, {"release_notes", graph::NodeKind::FUNCTION}},
       "prepare>prepare@2", "Bare(release_notes)@5"},
      {"a handler named like another command binds to its function",
       "import typer\napp = typer.Typer()\n@app.command()\ndef build():\n    pass\n"
       "app.command('ship')(build)\n",
       {{"build", graph::NodeKind::FUNCTION}}, "build>build@2;ship>build@5", ""},
      {"no parser symbol: no edge, never one to the command itself",
       "import click\n@click.command()\ndef build():\n    pass\n", {}, "", ""},
      {"two symbols of the name: none",
       "import click\n@click.command()\ndef build():\n    pass\n",
       {{"build", graph::NodeKind::FUNCTION}, {"build", graph::NodeKind::CLASS}}, "", ""},
      {"a variable of the name is no handler",
       "import click\n@click.command()\ndef build():\n    pass\n",
       {{"build", graph::NodeKind::ATTRIBUTE}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = extract_declarations(c.text, "python", kModule, kRepo);
    graph::CodeNav file;
    // The module comes first, as the parent under which the symbols are then defined.
    graph::define(file, kModule, "m", "m", graph::NodeKind::MODULE, std::nullopt);
    // Parser symbols are numbered from 100, clear of the module's id 4.
    graph::NodeId next = 100;
    for (const auto& [name, kind] : c.symbols) graph::define(file, next++, name, name, kind, kModule);
    // The commands already in the file's table, as a later reader would see them.
    for (const auto& n : out.nodes)
      graph::define(file, n.id, *graph::name_of(out.nav, n.id), "cli", graph::NodeKind::CLI_COMMAND, kModule);
    std::string edges, refs;
    // Takes the extractor's output and the file's table, and returns the edges for commands whose
    // handler is a symbol of that file.
    for (const auto& e : bind_own_named_handlers(out, file, "p.py")) {
      if (!edges.empty()) edges += ';';
      // The command is in the same table under the same name as its function, so a lookup by name
      // alone could return the command itself.
      EXPECT_NE(e.from, e.to);
      EXPECT_EQ(e.category, graph::EdgeCategory::HANDLED_BY);
      EXPECT_EQ(e.confidence, graph::Confidence::Strong);
      auto ev = code_domain::evidence_of(e.cells);
      // Stops the test before ev is dereferenced below if an edge came without evidence.
      ASSERT_TRUE(ev);
      EXPECT_EQ(ev->basis, code_domain::EvidenceBasis::site);
      EXPECT_EQ(ev->file, "p.py");
      edges += *graph::name_of(out.nav, e.from) + ">" + *graph::name_of(file, e.to) + "@" +
               std::to_string(ev->line.value_or(0));
    }
    // Read after the binding, so the check covers what is left for later: prepare has its edge and
    // must not appear here, while release_notes, whose command is release-notes, must.
    for (const auto& r : out.unresolved) {
      if (!refs.empty()) refs += ';';
      refs += describe(r.qualifier) + "@" + std::to_string(r.line);
    }
    EXPECT_EQ(edges, c.edges);
    EXPECT_EQ(refs, c.refs);
  }
}

// Calls the scanning helpers directly. Offsets and ranges are written out by hand, so editing one
// of the texts means counting them again.
TEST(CliDeclarations, Helpers) {
  std::string_view t = "name rename name_x \"name\" $name";
  // The range is half open: the quoted "name" takes offsets 19 to 24, and 25 is the blank behind
  // it.
  Spans spans{{19, 25}};
  // Only offset 0 is a free-standing word. The others are part of rename, part of name_x, inside
  // the given span, or preceded by "$", which counts as part of a word here.
  EXPECT_EQ(find_word_outside_spans(t, spans, 0, t.size(), "name"), std::vector<size_t>{0});
  // A closer of the wrong kind ends the search without a result.
  EXPECT_FALSE(matching_bracket("(a]", {}, 0, 100));
  // The ")" at offset 2 lies in the string span and is ignored, so the match is the one at 4. The
  // result covers the content between the brackets, from 1 up to but not including 4.
  EXPECT_EQ(matching_bracket("(\")\")", {{1, 4}}, 0, 100), (ArgRange{1, 4}));
  // The second member is the last segment of the dotted name, read up to the parenthesis.
  EXPECT_EQ(dotted_name_at("app.cli.command(", 0).second, "command");
  EXPECT_TRUE(is_plain_command_name("deploy:all"));
  // The bytes C2 A0 are a no-break space, which a plain name may not contain. The literal is split
  // because "b" is a hexadecimal digit and would otherwise be read as part of the \xa0 escape.
  EXPECT_FALSE(is_plain_command_name("a\xc2\xa0" "b"));
  EXPECT_EQ(first_literal_argument("'serve', help='x'", 0, 17), "serve");
  // An expression that merely begins with a literal is no literal argument, since its value is not
  // known from the text.
  EXPECT_FALSE(first_literal_argument("'a' + b", 0, 7));
  EXPECT_EQ(keyword_literal_argument("x=1, name = 'run'", {}, 0, 17, "name", '='), "run");
  // "==" compares and does not pass a keyword, so nothing is returned.
  EXPECT_FALSE(keyword_literal_argument("name == 'run'", {}, 0, 13, "name", '='));
  // The module may be one of several in the list and may have an alias.
  EXPECT_TRUE(python_imports_module("import os, typer as t\n", "typer"));
  EXPECT_TRUE(python_imports_module("from typer.testing import X\n", "typer"));
  // The leading dot makes this a relative import of a sibling module that happens to share the
  // name.
  EXPECT_FALSE(python_imports_module("from .typer import X\n", "typer"));
  // The occurrences in the string, in the comment, after the dot in a.new and inside renew are
  // passed over, which leaves offsets 0 and 35.
  EXPECT_EQ(find_word_in_code("new x; \"new\" /* new */ a.new renew new", "new"),
            (std::vector<size_t>{0, 35}));
  // Offset 12 is the start of "new"; the search goes backwards over the "=" to the name.
  EXPECT_EQ(assigned_name_before("var serve = new", 12), "serve");
  // A single "=" is required: neither the comparison here nor the compound "+=" below assigns a
  // fresh name.
  EXPECT_FALSE(assigned_name_before("if (a == new", 9));
  EXPECT_FALSE(assigned_name_before("x += new", 5));
  // Holds the comment shapes that skip has to step over: a line comment, a closed block comment,
  // one that contains a second opener, and one that is never closed.
  std::string_view g = " // a\n /* b */ x /* c /*/ y /*";
  CLikeGap gap{g};
  // From 0 it passes the line comment, the line break and the block comment, and stops on x at 15.
  EXPECT_EQ(gap.skip(0), 15u);
  EXPECT_EQ(gap.skip(16), 26u);
  // An unclosed block comment runs to the end of the text.
  EXPECT_EQ(gap.skip(27), g.size());
  EXPECT_EQ(CLikeGap{"/*/"}.skip(0), 3u);
  auto lit = first_quoted_literal(" ( 'up\\'s', 'x')");
  ASSERT_TRUE(lit);
  // The content is returned raw, with the backslash still in front of the quote.
  EXPECT_EQ(lit->first, "up\\'s");
  // The second member is the text behind the closing quote, from which a caller can read on.
  EXPECT_EQ(lit->second, ", 'x')");
  // Content of up to 4096 characters is accepted; one more and no literal is found. The next line
  // checks the limit itself.
  EXPECT_FALSE(first_quoted_literal("'" + std::string(4097, 'a') + "'"));
  EXPECT_TRUE(first_quoted_literal("'" + std::string(4096, 'a') + "'"));
}

// Each row holds an identifier, a rename rule and the expected name. An empty rule and the unknown
// "Title Case" both give kebab-case. A run of capitals is one word up to the capital that starts
// the next, so HTTPServer splits into http and server, and V2Api breaks after the digit into v2
// and api.
TEST(CliDeclarations, ClapCase) {
  const std::array<std::array<const char*, 3>, 13> cases{{
      {"BuildAll", "kebab-case", "build-all"},
      {"BuildAll", "snake_case", "build_all"},
      {"BuildAll", "lowercase", "buildall"},
      {"BuildAll", "UPPERCASE", "BUILDALL"},
      {"BuildAll", "camelCase", "buildAll"},
      {"BuildAll", "PascalCase", "BuildAll"},
      {"BuildAll", "verbatim", "BuildAll"},
      {"BuildAll", "SCREAMING_SNAKE_CASE", "BUILD_ALL"},
      {"BuildAll", "Title Case", "build-all"},
      {"HTTPServer", "", "http-server"},
      {"V2Api", "", "v2-api"},
      {"run_tests", "PascalCase", "RunTests"},
      {"HTTPServer", "camelCase", "httpServer"},
  }};
  for (const auto& [id, rule, want] : cases) EXPECT_EQ(clap_case(id, rule), want) << id << " " << rule;
}

// Compares the index with matching_bracket, which serves as the reference, on generated texts with
// many unbalanced and wrongly paired brackets.
TEST(CliDeclarations, BracketIndexAnswersAsTheSearch) {
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  uint32_t seed = 7;
  for (int round = 0; round < 300; ++round) {
    std::string t;
    for (int i = 0; i < 40; ++i) {
      // The arithmetic is unsigned, so overflow wraps by definition and the sequence does not
      // depend on the platform.
      seed = seed * 1103515245u + 12345u;
      // Picks one of the eight characters in the literal: six brackets, a quote and a letter. The
      // higher bits are used because the low bits of such a generator repeat after a short cycle.
      t += "([{)]}\"a"[(seed >> 16) % 8];
    }
    // The random quotes open strings, so many brackets fall inside non-code spans. The index and
    // the search are given the same spans.
    auto spans = python_non_code_spans(t, HashDialect::Python);
    // Built once per text and then asked with different limits, so a limit must not be fixed at
    // construction.
    BracketIndex index(t, spans);
    // Tries every offset, including those of closers, letters and characters in strings. Limits 3
    // and 9 can cut a search short, whereas 64 exceeds the 40 characters of the text and never
    // does.
    for (size_t pos = 0; pos < t.size(); ++pos)
      for (size_t limit : {3u, 9u, 64u})
        EXPECT_EQ(index.at(pos, limit), matching_bracket(t, spans, pos, limit)) << t << " " << pos;
  }
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::cli
