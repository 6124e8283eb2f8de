// The Ruby parser over small sources: declarations, requires, call sites, methods and member
// types, Rails and Sinatra routes, ActiveRecord, HTTP clients, deep nesting.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "state.hpp"
#include "support.hpp"

namespace rbtest {
namespace parse_test {

using graph::Confidence;
using graph::EdgeCategory;

// Returns the import paths in the order of fp.imports, so callers compare order as well as
// content. It also checks the importing module on the way, so it only fits sources parsed as
// module app::models::user; a file parsed under another module name would fail here for each
// import it has.
std::vector<std::string> import_paths(const FileParse& fp) {
  V out;
  for (const graph::ImportStmt& i : fp.imports) {
    EXPECT_EQ(i.from_module, "app::models::user");
    // std::get throws std::bad_variant_access if the target holds another alternative, so an
    // import that is not a plain module import ends the test instead of being passed over.
    out.push_back(std::get<graph::ImportModule>(i.target).path);
  }
  return out;
}

// One source holds a module, a class, a method and a top-level def, so the kind of each and the
// edge that ties it to its parent can be checked together. The file itself is the MODULE node,
// while a Ruby module becomes a PACKAGE.
TEST(RubyDeclarations, ModulesClassesMethodsFunctions) {
  FileParse fp = parse("module Jobs; class Sweep; def run; end; end; end\ndef cleanup; end\n",
                       "lib/tasks.rb", "lib::tasks");
  EXPECT_EQ(qnames(fp, NodeKind::MODULE), (V{"lib::tasks"}));
  EXPECT_EQ(qnames(fp, NodeKind::PACKAGE), (V{"lib::tasks::Jobs"}));
  EXPECT_EQ(qnames(fp, NodeKind::CLASS), (V{"lib::tasks::Jobs::Sweep"}));
  EXPECT_EQ(qnames(fp, NodeKind::METHOD), (V{"lib::tasks::Jobs::Sweep::run"}));
  EXPECT_EQ(qnames(fp, NodeKind::FUNCTION), (V{"lib::tasks::cleanup"}));
  for (const graph::Node& n : fp.nodes) EXPECT_EQ(n.confidence, Confidence::Strong);
  // Only the step from file to Ruby module is a CONTAINS edge. Classes, methods and functions hang
  // from their owner by DEFINES, so a consumer that wants the full tree has to follow both
  // categories.
  EXPECT_EQ(edges(fp, EdgeCategory::CONTAINS), (V{"lib::tasks -> lib::tasks::Jobs"}));
  EXPECT_EQ(edges(fp, EdgeCategory::DEFINES),
            (V{"lib::tasks::Jobs -> lib::tasks::Jobs::Sweep",
               "lib::tasks::Jobs::Sweep -> lib::tasks::Jobs::Sweep::run",
               "lib::tasks -> lib::tasks::cleanup"}));
  // The navigation name is the last segment of the file's module path: lib::tasks gives tasks.
  EXPECT_EQ(fp.nav.names.at(id_of(NodeKind::MODULE, "lib::tasks")), "tasks");
  EXPECT_EQ(fp.nav.parents.at(id_of(NodeKind::METHOD, "lib::tasks::Jobs::Sweep::run")),
            id_of(NodeKind::CLASS, "lib::tasks::Jobs::Sweep"));
  EXPECT_TRUE(fp.report.lines.empty());

  const graph::Node* cls = find_node(fp, NodeKind::CLASS, "lib::tasks::Jobs::Sweep");
  ASSERT_NE(cls, nullptr);
  // The CODE cell holds the whole source of the class, from its keyword to its matching end,
  // nested method included.
  EXPECT_EQ(cell_text(*cls, graph::CellType::CODE), "class Sweep; def run; end; end");
}

// Declarations under class << self and included do must leave no node, while those beside them in
// the same body are still found. Hence hidden and also_hidden appear in none of the lists below.
TEST(RubyDeclarations, QualifiedNamesDocsAndSkippedScopes) {
  FileParse fp = parse(
      "# An admin.\nclass Admin::User; end\nmodule Billing\n  class Invoice\n    def self.find; end\n"
      "    class << self\n      def hidden; end\n    end\n    included do\n      def also_hidden; end\n"
      "    end\n  end\n  def helper; end\nend\n",
      "app/admin.rb", "app::admin");
  EXPECT_EQ(qnames(fp, NodeKind::CLASS), (V{"app::admin::Admin::User", "app::admin::Billing::Invoice"}));
  // A class declared with a scoped name keeps that scope in its short name: Admin::User stays
  // whole and is not cut down to User.
  EXPECT_EQ(fp.nav.names.at(id_of(NodeKind::CLASS, "app::admin::Admin::User")), "Admin::User");
  // self.find is listed as plain find because no instance method of that name stands beside it.
  // helper sits directly in a Ruby module and is a METHOD too; FUNCTION is kept for a def at the
  // top of the file.
  EXPECT_EQ(qnames(fp, NodeKind::METHOD),
            (V{"app::admin::Billing::Invoice::find", "app::admin::Billing::helper"}));
  EXPECT_TRUE(qnames(fp, NodeKind::FUNCTION).empty());
  const graph::Node* user = find_node(fp, NodeKind::CLASS, "app::admin::Admin::User");
  ASSERT_NE(user, nullptr);
  // The comment right above the class becomes its DOC cell, without the hash sign and the space
  // after it.
  EXPECT_EQ(cell_text(*user, graph::CellType::DOC), "An admin.");
}

// Declarations a file or body makes under a `begin` (any of its clauses) or a condition are
// its own; a block's and a condition's test are not walked.
TEST(RubyDeclarations, BeginAndConditionBodiesAreRead) {
  // The classes and methods lists must be written in sorted order, because the parsed names are
  // sorted before the comparison. The imports list is compared unsorted and must follow the order
  // of the walk.
  struct Case {
    const char* name;
    const char* src;
    V classes, methods, imports;
  };
  // All clauses count, not just the one Ruby would run: Fallback from rescue and Native from else
  // both appear, as do the defs of if, elsif, else and unless. The module Done in the ensure
  // clause makes no entry, since a Ruby module is a PACKAGE and this table compares classes and
  // methods only.
  const Case kCases[] = {
      {"begin rescue LoadError",
       "require 'x'\nbegin\n  require 'kramdown'\n  class MarkdownTest < Minitest::Test\n"
       "    def test_a; helper; end\n  end\nrescue LoadError\nend\n",
       {"app::models::user::MarkdownTest"}, {"app::models::user::MarkdownTest::test_a"}, {"x", "kramdown"}},
      {"rescue, else and ensure clauses",
       "begin\n  require 'a'\nrescue LoadError => e\n  class Fallback; def f; end; end\nelse\n"
       "  class Native; end\nensure\n  module Done; end\nend\n",
       {"app::models::user::Fallback", "app::models::user::Native"}, {"app::models::user::Fallback::f"}, {"a"}},
      {"if, elsif, else and unless in a class body",
       "class Conf\n  if defined?(Rails)\n    def rails; end\n  elsif ENV['X']\n    def env; end\n  else\n"
       "    def plain; end\n  end\n  unless $quiet\n    def loud; end\n  end\nend\n",
       {"app::models::user::Conf"},
       {"app::models::user::Conf::env", "app::models::user::Conf::loud", "app::models::user::Conf::plain",
        "app::models::user::Conf::rails"},
       {}},
      {"a block is still not a body", "task :x do\n  class Hidden; end\nend\n", {}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Path and module are spelled out here because import_paths checks the importing module
    // against this name.
    FileParse fp = parse(c.src, "app/models/user.rb", "app::models::user");
    V classes = qnames(fp, NodeKind::CLASS), methods = qnames(fp, NodeKind::METHOD);
    std::sort(classes.begin(), classes.end());
    std::sort(methods.begin(), methods.end());
    EXPECT_EQ(classes, c.classes);
    EXPECT_EQ(methods, c.methods);
    EXPECT_EQ(import_paths(fp), c.imports);
  }
}

// What the walk does not enter (a block's body, `class << self`) makes no node: the file names
// the loss with its count, so the build lists it among its parse errors.
TEST(RubyDeclarations, DeclarationsTheWalkSkipsAreCounted) {
  struct Case {
    const char* name;
    const char* src;
    const char* loss;  // "" for none
  };
  // The count takes in declarations only, not the blocks that hold them. In the second case a and
  // b sit in class << self and c in the included block, which makes 3, while d is an ordinary
  // method of M and is not counted. The last case has two blocks with no declaration inside, so no
  // loss is written at all.
  const Case kCases[] = {
      {"a spec's block", "describe X do\n  class AError < StandardError; end\n  def helper; end\nend\n",
       "app/models/user.rb: 2 class(es), module(s) or method(s) inside blocks or class << self skipped (ruby)"},
      {"class << self and a concern's included block",
       "module M\n  class << self\n    def a; end\n    def b; end\n  end\n  included do\n    def c; end\n  end\n"
       "  def d; end\nend\n",
       "app/models/user.rb: 3 class(es), module(s) or method(s) inside blocks or class << self skipped (ruby)"},
      {"a class built by a call", "Point = Struct.new(:x) do\n  def len; x; end\nend\n",
       "app/models/user.rb: 1 class(es), module(s) or method(s) inside blocks or class << self skipped (ruby)"},
      {"blocks of calls alone lose nothing", "get '/' do\n  erb :index\nend\nitems.each { |i| puts i }\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    // The string_view makes this a test of the text; comparing the bare pointer with a literal
    // would compare addresses.
    if (std::string_view(c.loss).empty()) {
      EXPECT_TRUE(fp.report.losses.empty());
    } else {
      // One loss line covers the whole file however many declarations were skipped. The size has
      // to be asserted, not just expected, before the first element is read.
      ASSERT_EQ(fp.report.losses.size(), 1u);
      EXPECT_EQ(fp.report.losses[0], c.loss);
    }
  }
}

// A def given to a call in a body (`private def x`) is defined in that body: a method of it,
// its cells showing the call, its calls its own, and no loss counted.
TEST(RubyDeclarations, DefsGivenToVisibilityCallsAreMethods) {
  // methods and calls are compared after sorting, so the last method listed, whose CODE cell is
  // checked, is the last by name and not by position in the source. In the controller case
  // set_topic sorts before show, so the cell checked is that of the plain def.
  struct Case {
    const char* name;
    const char* src;
    V methods, calls;
    const char* code;  // the CODE cell of the last method listed
  };
  // When a class has both build and self.build, the singleton one keeps its self. prefix so that
  // the two qualified names differ; without such a clash the prefix is dropped. In the chain case
  // private is recorded as a call but memoize, which is only its argument, is not, while total
  // from the body of cost is.
  const Case kCases[] = {
      {"private def in a controller",
       "class TopicsController\n  before_action :set_topic\n  def show; end\n\n  private def set_topic\n"
       "    @topic = Topic.find(params[:id])\n  end\nend\n",
       {"app::models::user::TopicsController::set_topic", "app::models::user::TopicsController::show"},
       {"attr:Topic.find", "bare:before_action", "bare:params", "bare:private"}, "def show; end"},
      {"protected and public defs", "class A\n  protected def p; q(); end\n  public def r; end\nend\n",
       {"app::models::user::A::p", "app::models::user::A::r"}, {"bare:protected", "bare:public", "bare:q"},
       "public def r; end"},
      {"private_class_method def self.x beside def x",
       "class A\n  def build; end\n  private_class_method def self.build; make(); end\nend\n",
       {"app::models::user::A::build", "app::models::user::A::self.build"},
       {"bare:make", "bare:private_class_method"}, "private_class_method def self.build; make(); end"},
      {"module_function def in a module", "module Util\n  module_function def slug(s); s; end\nend\n",
       {"app::models::user::Util::slug"}, {"bare:module_function"}, "module_function def slug(s); s; end"},
      {"a chain of calls before the def", "class A\n  private memoize def cost; total(); end\nend\n",
       {"app::models::user::A::cost"}, {"bare:private", "bare:total"}, "private memoize def cost; total(); end"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    V methods = qnames(fp, NodeKind::METHOD), got = calls(fp);
    std::sort(methods.begin(), methods.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(methods, c.methods);
    EXPECT_EQ(got, c.calls);
    EXPECT_TRUE(fp.report.losses.empty());
    // back() needs a non-empty list, so every row here has to name at least one method.
    const graph::Node* m = find_node(fp, NodeKind::METHOD, c.methods.back());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cell_text(*m, graph::CellType::CODE), c.code);
  }
  // A def given to a call with a receiver, or to a call with a block, is no definition of the
  // body; one in a block stays counted as skipped.
  FileParse fp = parse("class A\n  obj.private def x; end\n  helper do\n    private def y; end\n  end\nend\n");
  EXPECT_TRUE(qnames(fp, NodeKind::METHOD).empty());
  ASSERT_EQ(fp.report.losses.size(), 1u);
  // Two declarations are lost: x, because private is called on obj, and y, because its private
  // call stands inside the block given to helper.
  EXPECT_EQ(fp.report.losses[0],
            "app/models/user.rb: 2 class(es), module(s) or method(s) inside blocks or class << self skipped (ruby)");
}

// The file's module node does not depend on any content, so even empty text yields exactly one
// node that other files can refer to.
TEST(RubyDeclarations, EmptyFileIsItsModuleAlone) {
  FileParse fp = parse("");
  ASSERT_EQ(fp.nodes.size(), 1u);
  EXPECT_EQ(node_kind(fp, fp.nodes[0]), NodeKind::MODULE);
  EXPECT_TRUE(fp.edges.empty() && fp.calls.empty() && fp.report.lines.empty());
}

// Imports and call sites are recorded independently: a require is a call whether or not an import
// can be read from its arguments.
TEST(RubyRequires, ImportsPerStringArgument) {
  struct Case {
    const char* src;
    V imports;
    V calls;
  };
  // Two string arguments give two imports but still one call. An argument that is computed, such
  // as File.join(a, b), gives no import. A require in a class body counts as an import of the
  // file, while one inside a def is only a call, since it runs when the method does.
  const Case kCases[] = {
      {"require 'json'", {"json"}, {"bare:require"}},
      {"require_relative \"../lib/util\"", {"../lib/util"}, {"bare:require_relative"}},
      {"require File.join(a, b)", {}, {"bare:require"}},
      {"require 'a', 'b'", {"a", "b"}, {"bare:require"}},
      {"class A\n  require 'inside'\nend", {"inside"}, {"bare:require"}},
      {"def f\n  require 'lazy'\nend", {}, {"bare:require"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    FileParse fp = parse(c.src);
    EXPECT_EQ(import_paths(fp), c.imports);
    EXPECT_EQ(calls(fp), c.calls);
  }
}

// The expected text puts the shape of the receiver before the colon: bare for none, self for self,
// attr for a name or constant path, complex for an instance variable.
TEST(RubyCalls, StatementAndMethodCallSites) {
  struct Case {
    const char* src;
    V calls;
  };
  // At file level a longer chain such as Rails.logger.info and a call inside an if are left out.
  // In class S the same @client.fetch stands in an instance method and in self.make, and only the
  // first is recorded. In outer, deep belongs to inner and is missing from the list, so just
  // shallow remains.
  const Case kCases[] = {
      {"class Post\n  has_many :posts\nend", {"bare:has_many"}},
      {"Foo.bar", {"attr:Foo.bar"}},
      {"self.configure", {"self:configure"}},
      {"Rails.logger.info 'x'", {}},
      {"Admin::User.find(1)", {"attr:Admin::User.find"}},
      {"if x\n  hidden_call\nend", {}},
      // Calls in a method body, blocks included; instance-variable receivers only in
      // instance methods; nested defs keep theirs.
      {"class S\n  def go\n    items.each do |i| process(i) end\n  end\nend",
       {"attr:items.each", "bare:items", "bare:process"}},
      {"class S\n  def go; @client.fetch; end\n  def self.make; @client.fetch; end\nend",
       {"complex:@client.fetch"}},
      {"def outer\n  def inner; deep(); end\n  shallow()\nend", {"bare:shallow"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    FileParse fp = parse(c.src);
    V got = calls(fp);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.calls);
  }
  // A call in a class body starts from the class and one at the top of the file from the module.
  // Lines count from 0: Foo.bar stands on the sixth line, which is 5.
  FileParse fp = parse("class Post\n  has_many :posts\nend\n\n\nFoo.bar\n");
  ASSERT_EQ(fp.calls.size(), 2u);
  EXPECT_EQ(fp.calls[0].from, id_of(NodeKind::CLASS, "app::models::user::Post"));
  EXPECT_EQ(fp.calls[1].from, id_of(NodeKind::MODULE, "app::models::user"));
  EXPECT_EQ(fp.calls[1].line, 5u);
}

// A bare identifier in a method body that no assignment, parameter, rescue or pattern made a
// local is a call of that method with no arguments.
TEST(RubyCalls, BareIdentifiersAreCalls) {
  // The calls are compared sorted, so each row lists them alphabetically by their full text, with
  // attr entries before bare ones.
  struct Case {
    const char* src;
    V calls;
  };
  // Whether a name is a local depends on what precedes it: x read before x = 1 is a call, x read
  // after it is not. A receiver counts on its own as well, so gravatar_client.get(1) gives two
  // calls, but resp.body gives one, since resp was assigned. In build(id:, value:, Key:, n: 1) the
  // shorthand id: reads the name id and is a call; value is a parameter, Key a constant, and n has
  // its own value.
  const Case kCases[] = {
      {"class A\n  def show\n    @repos = valid_params\n  end\nend", {"bare:valid_params"}},
      {"def due; total + fee; end", {"bare:fee", "bare:total"}},
      {"def f\n  redirect_to default_avatar_url\nend", {"bare:default_avatar_url", "bare:redirect_to"}},
      {"def f\n  resp = gravatar_client\n  resp.body\nend", {"attr:resp.body", "bare:gravatar_client"}},
      {"def f\n  gravatar_client.get(1)\nend", {"attr:gravatar_client.get", "bare:gravatar_client"}},
      {"def f\n  \"#{name} #{1}\"\nend", {"bare:name"}},
      {"def f\n  obj.name = value\nend", {"attr:obj.name", "bare:obj", "bare:value"}},
      {"def f(value)\n  build(id:, value:, Key:, n: 1)\nend", {"bare:build", "bare:id"}},
      // Parameters of every shape, earlier locals and multiple assignment are no calls.
      {"def f(a, b = a, *c, d:, e: a, **g, &h)\n  a; b; c; d; e; g; h\nend", {}},
      {"def f\n  x = 1\n  x\nend", {}},
      {"def f\n  x\n  x = 1\nend", {"bare:x"}},
      {"def f\n  a, (b, *c) = pair\n  a; b; c\nend", {"bare:pair"}},
      {"def f\n  @x ||= compute\n  y ||= 1\n  y\nend", {"bare:compute"}},
      // Block and lambda parameters; a block's own locals end with it, the outer ones reach in.
      {"def f\n  items.each { |i, (j, k); l| i; j; k; l }\nend", {"attr:items.each", "bare:items"}},
      {"def f\n  [1].each { y = 1; y }\n  y\nend", {"bare:y"}},
      {"def f\n  y = 1\n  [1].each do y end\nend", {}},
      {"def f\n  ->(x) { x }\n  -> { it }\nend", {}},
      {"def f\n  list.map { it + _1 }\n  it\nend", {"attr:list.map", "bare:it", "bare:list"}},
      {"def f\n  for i in list do i end\nend", {"bare:list"}},
      // Rescue variables and pattern variables bind; a pinned name is read.
      {"def f\n  go()\nrescue StandardError => e\n  log(e)\nend", {"bare:go", "bare:log"}},
      {"def f(v)\n  case v\n  in {name:} then name\n  in [a, b] then a + b\n"
       "  in Integer => n if n > 1 then n\n  in ^v then v\n  end\n  v => {id:}\n  id\nend",
       {}},
      // Keywords, constants, symbols, `super`, `defined?`, `alias` and class-body names.
      {"def f\n  super\n  self\n  nil\n  Foo\n  true\n  __method__\nend", {"bare:__method__"}},
      {"def f\n  send(:foo)\n  defined?(bar)\nend", {"bare:send"}},
      {"class A\n  private\n  alias_method :a, :b\n  def f; end\nend", {"bare:alias_method"}},
      {"class A\n  def f\n    def g; inner; end\n    outer\n  end\nend", {"bare:outer"}},
  };
  // Scope runs one way in the block rows: a y set inside a block is unknown after it, so the later
  // y is a call, while a y set before the block is still a local within it. The name it is a
  // parameter only inside a block or lambda; in the same method but outside the block it is a call
  // again.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    FileParse fp = parse(c.src);
    V got = calls(fp);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.calls);
  }
  // The bare call is the method's own and sits at the identifier's line.
  FileParse fp = parse("class A\n  def show\n    x = 1\n    valid_params\n  end\nend");
  // The local x adds no call, so the single entry has to be valid_params. It stands on the fourth
  // line, hence 3 when counting from 0.
  ASSERT_EQ(fp.calls.size(), 1u);
  EXPECT_EQ(fp.calls[0].from, id_of(NodeKind::METHOD, "app::models::user::A::show"));
  EXPECT_EQ(fp.calls[0].line, 3u);
}

// A member type is taken from a constructor call, either assigned to the instance variable
// directly or reached through the default value of the parameter assigned to it.
TEST(RubyMembers, InstanceVariableTypes) {
  struct Case {
    const char* name;
    const char* src;
    V types;  // "@name Type"
  };
  // Only the last segment of a scoped constant is kept, so Api::Http.new gives Http. All
  // assignments in the class must agree: with Cache in a and c but Store in b, the variable has no
  // type at all, not the more frequent one. Instance variables set in a Ruby module or in a self.
  // method give nothing.
  const Case kCases[] = {
      {"parameter default", "class Service\n  def initialize(client = HttpClient.new)\n    @client = client\n  end\nend",
       {"@client HttpClient"}},
      {"keyword default", "class Service\n  def initialize(client: Api::Http.new)\n    @client = client\n  end\nend",
       {"@client Http"}},
      {"or-assign of a scoped constructor", "class Service\n  def repo\n    @repo ||= Repos::UserRepo.new\n  end\nend",
       {"@repo UserRepo"}},
      {"plain method call", "class Service\n  def x\n    @x = build_x\n  end\nend", {}},
      {"nested in a conditional", "class Service\n  def x\n    if a\n      @c = Cache.new\n    end\n  end\nend",
       {"@c Cache"}},
      {"disagreeing methods", "class Service\n  def a; @cache = Cache.new; end\n  def b; @cache = Store.new; end\n  def c; @cache = Cache.new; end\nend",
       {}},
      {"agreeing methods", "class Service\n  def a; @cache = Cache.new; end\n  def b; @cache = Cache.new; end\nend",
       {"@cache Cache"}},
      {"module method", "module Util\n  def a; @c = Cache.new; end\nend", {}},
      {"singleton method", "class Service\n  def self.a; @c = Cache.new; end\nend", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    V got;
    // member_types maps an owner's id to its members and their types. The loop flattens all owners
    // into one list, so an entry under the wrong owner would go unseen without the ownership check
    // further down.
    for (const auto& [owner, members] : fp.nav.member_types)
      for (const auto& [name, type] : members) got.push_back(name + " " + type);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.types);
    if (!got.empty()) {
      // A row that expects any type has to name its class Service, or this lookup fails.
      EXPECT_TRUE(fp.nav.member_types.contains(id_of(NodeKind::CLASS, "app::models::user::Service")));
    }
  }
}

// Each row is parsed as config/routes.rb, and its routes are compared in source order without
// sorting. The arrow and what follows it appear only when a handler could be worked out.
TEST(RubyRails, RoutesFileDeclarations) {
  struct Case {
    const char* src;
    V routes;
  };
  // A handler path is turned into constants: admin/user_profiles#show becomes
  // Admin::UserProfilesController.show. A target that lacks its controller or its action, as in
  // users# or #index, leaves the route without a handler. Under resources, a member block adds
  // /:id, a verb directly in the block adds the id named after the parent, such as /:story_id, and
  // on: :collection adds none. The verbs head and options make no route here.
  const Case kCases[] = {
      {"get 'about', to: 'pages#about'", {"GET /about -> PagesController.about"}},
      {"post '/login' => 'auth#create'", {"POST /login -> AuthController.create"}},
      {"get :about", {}},
      {"match 'legacy', to: 'pages#legacy', via: [:get, :post]", {"ANY /legacy -> PagesController.legacy"}},
      {"root 'pages#home'", {"GET / -> PagesController.home"}},
      {"root to: 'pages#home'", {"GET / -> PagesController.home"}},
      {"namespace :admin do\n  root 'dashboard#show'\nend", {"GET /admin -> Admin::DashboardController.show"}},
      {"resources :photos, only: [:index, :show]", {"ANY /photos"}},
      {"resource :profile", {"ANY /profile"}},
      {"resources :magazines do\n  resources :ads\nend", {"ANY /magazines", "ANY /magazines/:magazine_id/ads"}},
      {"resources :photos do\n  member do\n    get 'preview'\n  end\nend", {"ANY /photos", "GET /photos/:id/preview -> PhotosController.preview"}},
      {"namespace :api do\n  namespace :mobile do\n    get 'status', to: 'status#show'\n  end\nend",
       {"GET /api/mobile/status -> Api::Mobile::StatusController.show"}},
      {"scope module: 'admin' do\n  get 'x', to: 'a#b'\nend", {"GET /x -> Admin::AController.b"}},
      {"namespace :admin, path: 'backoffice' do\n  get 'x'\nend", {"GET /backoffice/x"}},
      {"scope path: '/x/' do\n  get 'y'\nend", {"GET /x/y"}},
      {"get 'a', to: 'users#'\nget 'b', to: '#index'\nget 'c', to: 'users'", {"GET /a", "GET /b", "GET /c"}},
      {"get 'photos/:id', to: 'photos#show'", {"GET /photos/:id -> PhotosController.show"}},
      {"get 'p', to: 'admin/user_profiles#show'", {"GET /p -> Admin::UserProfilesController.show"}},
      {"head 'h'\noptions 'o'", {}},
      {"resources 'meetings'", {"ANY /meetings"}},
      {"resources :stories do\n  post :upvote\n  get :top, on: :collection\nend\nget 'x', to: '/home#x'",
       {"ANY /stories", "POST /stories/:story_id/upvote -> StoriesController.upvote",
        "GET /stories/top -> StoriesController.top", "GET /x -> HomeController.x"}},
      {"get '(projects/:id)/search', :controller => 'search', :action => 'index'",
       {"GET /(projects/:id)/search -> SearchController.index"}},
      // A singular resource: its controller is named by its plural, its paths carry no id.
      {"resource :activity do\n  get :latest\nend",
       {"ANY /activity", "GET /activity/latest -> ActivitiesController.latest"}},
      {"resource :address do\n  get :map\nend\nresource :company do\n  post :join\nend",
       {"ANY /address", "GET /address/map -> AddressesController.map", "ANY /company",
        "POST /company/join -> CompaniesController.join"}},
      {"resource :profile do\n  member do\n    get :preview\n  end\n  get :card, on: :member\nend",
       {"ANY /profile", "GET /profile/preview -> ProfilesController.preview",
        "GET /profile/card -> ProfilesController.card"}},
      {"resource :account do\n  resources :keys do\n    member do\n      post :roll\n    end\n  end\nend",
       {"ANY /account", "ANY /account/keys", "POST /account/keys/:id/roll -> KeysController.roll"}},
      // A namespace's block never reaches its caller's later siblings.
      {"namespace :v1 do\n  get 'a'\nend\nget 'b'", {"GET /v1/a", "GET /b"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    FileParse fp = parse(c.src, "config/routes.rb", "config::routes");
    EXPECT_EQ(routes(fp), c.routes);
    for (const graph::Node& n : fp.nodes) {
      if (node_kind(fp, n) != NodeKind::ROUTE) continue;
      EXPECT_EQ(n.confidence, Confidence::Medium);
      // A route with no handler is placed at its own line of the routes file.
      const bool handled = std::any_of(fp.unresolved.begin(), fp.unresolved.end(), [&](const auto& r) {
        return r.from == n.id && r.category == graph::EdgeCategory::HANDLED_BY;
      });
      // The count has to be asserted before the cells are indexed below. A handled route carries
      // its method cell alone, an unhandled one carries a POSITION cell after it.
      ASSERT_EQ(n.cells.size(), handled ? 1u : 2u);
      EXPECT_EQ(n.cells[0].kind, graph::CellType::ROUTE_METHOD);
      if (!handled) {
        EXPECT_EQ(n.cells[1].kind, graph::CellType::POSITION);
      }
    }
  }
}

// These plurals decide controller names for singular resources, so a wrong one points a route at a
// controller that does not exist: resource :activity must lead to ActivitiesController.
TEST(RubyRails, PluralsOfResourceNames) {
  using vesk::parsers::code::ruby::rails_plural;
  struct Case {
    const char* word;
    const char* plural;
  };
  // The words are picked in pairs that a simple rule would confuse: day keeps its y but activity
  // does not, and hive takes a plain s where knife changes to knives. An ending can match inside a
  // longer word, as in salesperson, and news, information and the already plural owners come back
  // unchanged.
  constexpr Case kCases[] = {
      {"profile", "profiles"}, {"activity", "activities"}, {"company", "companies"}, {"day", "days"},
      {"address", "addresses"}, {"search", "searches"}, {"box", "boxes"}, {"wish", "wishes"},
      {"status", "statuses"}, {"alias", "aliases"}, {"bus", "buses"}, {"news", "news"},
      {"person", "people"}, {"salesperson", "salespeople"}, {"child", "children"},
      {"information", "information"}, {"api_key", "api_keys"}, {"knife", "knives"},
      {"half", "halves"}, {"analysis", "analyses"}, {"datum", "data"}, {"matrix", "matrices"},
      {"index", "indices"}, {"quiz", "quizzes"}, {"ox", "oxen"}, {"mouse", "mice"},
      {"octopus", "octopi"}, {"axis", "axes"}, {"tomato", "tomatoes"}, {"query", "queries"},
      {"hive", "hives"}, {"owners", "owners"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(rails_plural(c.word), c.plural);
  }
}

TEST(RubyRails, SummaryLineAndHandlerShape) {
  FileParse fp = parse(
      "scope '/api/public' do get 'ping', to: 'health#ping' end\n"
      "namespace :api do namespace :mobile do get 'status', to: 'api/mobile/status#show' end end\n",
      "admin/routes.rb", "admin::routes");
  // The second target spells out api/mobile although it already sits in those namespaces. The
  // prefix is not applied twice: the controller is Api::Mobile::StatusController, the same as for
  // a bare status#show in that place.
  EXPECT_EQ(routes(fp), (V{"GET /api/public/ping -> HealthController.ping",
                           "GET /api/mobile/status -> Api::Mobile::StatusController.show"}));
  // Scopes are counted one by one, whatever their depth: the scope, the api namespace and the
  // mobile namespace make 3, for 2 routes.
  EXPECT_EQ(report_text(fp),
            "[ruby-routes] composed 2 rails routes under 3 scopes in admin/routes.rb\n");
  // Both routes name a handler, so each leaves one reference to resolve, in source order. The
  // second is on the second line, which is 1 when counted from 0.
  ASSERT_EQ(fp.unresolved.size(), 2u);
  EXPECT_EQ(fp.unresolved[1].from_module, id_of(NodeKind::MODULE, "admin::routes"));
  EXPECT_EQ(fp.unresolved[1].line, 1u);

  // Routes outside any prefix count for nothing; a routes.rbx file is ordinary code.
  EXPECT_TRUE(parse("get 'a', to: 'x#y'", "config/routes.rb").report.lines.empty());
  EXPECT_EQ(routes(parse("get '/x' do end", "config/routes.rbx")), (V{"GET /x"}));
  // A file name that merely ends in _routes.rb is read by the Rails rules too; the namespace
  // prefix in the path proves it.
  EXPECT_EQ(routes(parse("namespace :a do get 'x' end", "config/admin_routes.rb")), (V{"GET /a/x"}));
}

TEST(RubySinatra, VerbBlocks) {
  struct Case {
    const char* src;
    V routes;
  };
  // A Sinatra route needs three things: a verb called without a receiver, a literal path that
  // starts with a slash, and a block. Each of the empty rows lacks one of them. In contrast to the
  // Rails rules, head, options, link and unlink do count here.
  const Case kCases[] = {
      {"get '/hello/:name' do\n  'hi'\nend", {"GET /hello/:name"}},
      {"post('/items') { create }", {"POST /items"}},
      {"get '/health'", {}},
      {"get 'health' do end", {}},
      {"app.get '/x' do end", {}},
      {"head '/h' do end\noptions '/o' do end\nlink '/l' do end\nunlink '/u' do end",
       {"UNLINK /u", "LINK /l", "OPTIONS /o", "HEAD /h"}},
      {"class App < Sinatra::Base\n  def self.setup\n    get '/deep' do end\n  end\nend", {"GET /deep"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    FileParse fp = parse(c.src, "app.rb", "app");
    // The order is that of the walk, which takes later statements first, so the four verbs of one
    // row come out reversed. A row with several routes has to list them that way.
    EXPECT_EQ(routes(fp), c.routes);
    // The block is itself the handler, so no reference to a controller is left open.
    EXPECT_TRUE(fp.unresolved.empty());
  }
  // A routes file is read by the Rails rules only.
  EXPECT_EQ(routes(parse("get '/x' do end", "config/routes.rb")), (V{"GET /x"}));
}

TEST(RubyActiveRecord, Models) {
  struct Case {
    const char* name;
    const char* src;
    V entities;  // "qname table-cell-or-<none>"
    const char* line;
  };
  // Only a plain string gives a table; an interpolated string or a symbol leaves the model in
  // place without a cell. The last abstract_class assignment decides, so true followed by false is
  // a model again. Admin < User gives nothing, because its base is not one of the ActiveRecord
  // base classes. Admin::Account is stored under its last segment, Account.
  const Case kCases[] = {
      {"table name", "class User < ApplicationRecord\n  self.table_name = 'app_users'\nend",
       {"data_entity:sql:User {\"orm\":\"activerecord\",\"table\":\"app_users\"}"},
       "[orm-ar] models=1 table_cells=1 in app/models/user.rb\n"},
      {"rooted base", "class Post < ::ActiveRecord::Base; end", {"data_entity:sql:Post <none>"},
       "[orm-ar] models=1 table_cells=0 in app/models/user.rb\n"},
      {"scoped class", "class Admin::Account < ApplicationRecord; end",
       {"data_entity:sql:Account <none>"}, "[orm-ar] models=1 table_cells=0 in app/models/user.rb\n"},
      {"abstract", "class Base < ApplicationRecord\n  self.abstract_class = true\nend", {}, ""},
      {"abstract undone", "class Base < ApplicationRecord\n  self.abstract_class = true\n  self.abstract_class = false\nend",
       {"data_entity:sql:Base <none>"}, "[orm-ar] models=1 table_cells=0 in app/models/user.rb\n"},
      {"builtin name", "class ApplicationRecord < ActiveRecord::Base\n  self.abstract_class = true\nend", {}, ""},
      {"model of a model", "class Admin < User; end", {}, ""},
      {"interpolated table", "class U < ApplicationRecord\n  self.table_name = \"t_#{x}\"\nend",
       {"data_entity:sql:U <none>"}, "[orm-ar] models=1 table_cells=0 in app/models/user.rb\n"},
      {"symbol table", "class U < ApplicationRecord\n  self.table_name = :users\nend",
       {"data_entity:sql:U <none>"}, "[orm-ar] models=1 table_cells=0 in app/models/user.rb\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileParse fp = parse(c.src);
    V got;
    for (const graph::Node& n : fp.nodes) {
      if (node_kind(fp, n) != NodeKind::DATA_ENTITY) continue;
      EXPECT_EQ(n.confidence, Confidence::Strong);
      got.push_back(fp.nav.qnames.at(n.id) + " " + cell_text(n, graph::CellType::CODE));
    }
    EXPECT_EQ(got, c.entities);
    EXPECT_EQ(report_text(fp), c.line);
    // DEFINES edges also run from the file to its classes, so only those that end in a data entity
    // are counted. The comparison adds 0 or 1 for each edge, and the sum must equal the number of
    // models.
    size_t defines = 0;
    for (const std::string& e : edges(fp, EdgeCategory::DEFINES))
      defines += e.find(" -> data_entity:sql:") != std::string::npos;
    EXPECT_EQ(defines, c.entities.size());
  }
}

TEST(RubyActiveRecord, Queries) {
  struct Case {
    const char* src;
    V accesses;
  };
  // Repeating a query on the same class in one method adds no second edge. The empty row shows
  // what is no query: new and save, a lower-case receiver, known non-models such as Time and JSON,
  // and a scoped constant. In the last row, where inside the scope lambda has no receiver, and
  // Post.where stands outside any method.
  const Case kCases[] = {
      {"def f\n  Post.where(x: 1)\n  Post.where(x: 1)\nend", {"app::models::user::f -> data_entity:sql:Post"}},
      {"def f\n  User.exists?(id)\n  Order.find_by!(id: 1)\nend",
       {"app::models::user::f -> data_entity:sql:User", "app::models::user::f -> data_entity:sql:Order"}},
      {"def f\n  User.new\n  User.save\n  user.update\n  Time.find(1)\n  JSON.parse(x)\n  Admin::User.where(a: 1)\nend", {}},
      {"class U < ApplicationRecord\n  scope :active, -> { where(active: true) }\nend\nPost.where(a: 1)", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.src);
    FileParse fp = parse(c.src);
    // Both sides are sorted, so the rows can list their accesses in the order of the source.
    V got = edges(fp, EdgeCategory::ACCESSES_DATA);
    std::sort(got.begin(), got.end());
    V want = c.accesses;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    for (const graph::Edge& e : fp.edges)
      if (e.category == EdgeCategory::ACCESSES_DATA) {
        EXPECT_EQ(e.confidence, Confidence::Medium);
      }
  }
  // A model and its query in one file, either order: one node, strong, with the table.
  for (const char* src :
       {"class User < ApplicationRecord\n  self.table_name = 'people'\n  def self.active\n    User.where(a: 1)\n  end\nend",
        "def f\n  User.where(a: 1)\nend\nclass User < ApplicationRecord\n  self.table_name = 'people'\nend"}) {
    SCOPED_TRACE(src);
    FileParse fp = parse(src);
    // The class and the query refer to the same entity and must meet in one node. In the second
    // source the query comes first, so the confidence and table have to come from the class even
    // when the walk meets it later.
    size_t entities = 0;
    for (const graph::Node& n : fp.nodes) {
      if (node_kind(fp, n) != NodeKind::DATA_ENTITY) continue;
      ++entities;
      EXPECT_EQ(n.confidence, Confidence::Strong);
      EXPECT_EQ(cell_text(n, graph::CellType::CODE), "{\"orm\":\"activerecord\",\"table\":\"people\"}");
    }
    EXPECT_EQ(entities, 1u);
    EXPECT_EQ(edges(fp, EdgeCategory::ACCESSES_DATA).size(), 1u);
  }
  // A query alone is weaker evidence than a class declaration: the entity exists, but with Medium
  // confidence and without any cell.
  FileParse fp = parse("def f\n  User.where(a: 1)\nend");
  const graph::Node* e = find_node(fp, NodeKind::DATA_ENTITY, "data_entity:sql:User");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->confidence, Confidence::Medium);
  EXPECT_TRUE(e->cells.empty());
}

TEST(RubyHttpClients, Endpoints) {
  struct Case {
    const char* call;
    V endpoints;  // "qname confidence"
  };
  // The host is dropped and only the path kept; a URL with a host alone gives a single slash.
  // Interpolation after a known path becomes a placeholder holding a UTF-8 ellipsis and lowers the
  // confidence to medium, whereas interpolation at the start leaves no path to read and gives
  // nothing. An instance variable such as @conn is accepted as a client, but a plain conn or an
  // unknown constant like Client is not.
  const Case kCases[] = {
      {"HTTParty.get('/users')", {"endpoint:GET:/users strong"}},
      {"HTTParty.get(\"https://api.example.com/users/#{id}\")", {"endpoint:GET:/users/${\xE2\x80\xA6} medium"}},
      {"Net::HTTP.get_response(URI('https://s.example.com/status'))", {"endpoint:GET:/status strong"}},
      {"Net::HTTP.post_form(URI('https://s.example.com/orders'), params)", {"endpoint:POST:/orders strong"}},
      {"@conn.post('/orders', body)", {"endpoint:POST:/orders strong"}},
      {"conn.post('/orders', body)", {}},
      {"Faraday.new(url: base)", {}},
      {"RestClient.get(url)", {}},
      {"HTTParty.get('users')", {}},
      {"HTTParty.get(\"#{base}/users\")", {}},
      {"RestClient.delete('https://h.example.com')", {"endpoint:DELETE:/ strong"}},
      {"Client.get('/x')", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call);
    // The call is placed in a method because calls elsewhere are not read. Wrapping the first
    // literal in std::string is what makes the additions valid, as two char pointers cannot be
    // added.
    FileParse fp = parse(std::string("class C\n  def f\n    ") + c.call + "\n  end\nend\n");
    V got;
    for (const graph::Node& n : fp.nodes)
      if (node_kind(fp, n) == NodeKind::ENDPOINT)
        got.push_back(fp.nav.qnames.at(n.id) +
                      (n.confidence == Confidence::Strong ? " strong" : " medium"));
    EXPECT_EQ(got, c.endpoints);
  }
  FileParse fp = parse("class C\n  def f\n    HTTParty.get('/users')\n    HTTParty.get('/users')\n  end\nend\n");
  // Nodes are shared and edges are not: two identical calls give one endpoint but two CALLS edges,
  // and the summary line counts the calls, so it says 2.
  EXPECT_EQ(qnames(fp, NodeKind::ENDPOINT), (V{"endpoint:GET:/users"}));
  EXPECT_EQ(edges(fp, EdgeCategory::CALLS),
            (V{"app::models::user::C::f -> endpoint:GET:/users", "app::models::user::C::f -> endpoint:GET:/users"}));
  EXPECT_EQ(report_text(fp), "[ruby-http-client] 2 endpoints in app/models/user.rb\n");
  const graph::Node* ep = find_node(fp, NodeKind::ENDPOINT, "endpoint:GET:/users");
  ASSERT_NE(ep, nullptr);
  // The body walk takes later statements first: the hit is the second call's, 1-based.
  EXPECT_NE(cell_text(*ep, graph::CellType::ENDPOINT_HIT).find("\"line\":4,\"col\":5"), std::string::npos)
      << cell_text(*ep, graph::CellType::ENDPOINT_HIT);
  // Outside methods nothing is read.
  EXPECT_TRUE(qnames(parse("HTTParty.get('/users')\nclass C\n  HTTParty.get('/x')\nend"), NodeKind::ENDPOINT).empty());
}

TEST(RubyRobustness, DeepNestingAndBrokenSource) {
  // 20,000 nested namespaces with one route inside, then as many nested classes: both walks
  // hold their levels on the heap.
  std::string routes;
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i) routes += "namespace :v do\n";
  routes += "get 'x', to: 'a#b'\n";
  for (int i = 0; i < kDepth; ++i) routes += "end\n";
  FileParse fp = parse(routes, "config/routes.rb", "config::routes");
  ASSERT_EQ(fp.unresolved.size(), 1u);
  // All 20,000 namespaces are counted as scopes, which shows that the routes walk has no nesting
  // limit like the one for classes below.
  EXPECT_EQ(report_text(fp), fmt::format("[ruby-routes] composed 1 rails routes under {} scopes in config/routes.rb\n", kDepth));
  std::string path;
  for (int i = 0; i < kDepth; ++i) path += "/v";
  // The local string named routes hides the helper function of that name, so the route is read
  // through qnames, whose text has the verb and path but no handler.
  EXPECT_EQ(qnames(fp, NodeKind::ROUTE), (V{"GET " + path + "/x"}));

  std::string classes;
  // 5,000 levels lie far beyond the bound, and the only method sits in the innermost class, so it
  // can be found only if the bound is not kept.
  for (int i = 0; i < 5000; ++i) classes += "class C\n";
  classes += "def m; end\n";
  for (int i = 0; i < 5000; ++i) classes += "end\n";
  FileParse deep = parse(classes);
  // Levels past the nesting bound are skipped with what they hold.
  EXPECT_EQ(qnames(deep, NodeKind::CLASS).size(), parsers::code::ruby::kMaxScopeNesting);
  EXPECT_TRUE(qnames(deep, NodeKind::METHOD).empty());
  // The first 128 classes are kept and the 129th is skipped as one scope; the 4,871 classes inside
  // it are not counted separately, hence 1. The number in this text is written out, so a change of
  // kMaxScopeNesting has to be repeated here.
  EXPECT_EQ(deep.report.losses,
            (V{"app/models/user.rb: 1 scope(s) nested deeper than 128 skipped with all they hold (ruby)"}));

  // Syntax errors: what the tree holds is still read.
  FileParse broken = parse("class Ok\n  def fine; end\nend\nclass (\ndef later; end\n");
  // Ok is complete before the error begins, so at least one class has to survive. What becomes of
  // the text after the broken class line is left open on purpose, since it depends on how the
  // grammar recovers.
  EXPECT_FALSE(qnames(broken, NodeKind::CLASS).empty());
  // Bytes that are not UTF-8 read as empty text, never as a failure.
  FileParse bad = parse("class \xff\xfe; end\ndef \xc3; end\n");
  // Only survival is checked here: some node must exist, with no demand on the names read from the
  // damaged bytes.
  EXPECT_FALSE(bad.nodes.empty());
}

}  // namespace
}  // namespace rbtest
