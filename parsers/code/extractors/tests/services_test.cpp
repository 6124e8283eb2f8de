/*
 * Checks how service classes are recognised in source text, language by language, and how those
 * hits become graph nodes. The role rules turn a snippet into name and role pairs, while the
 * marker rules return bare class names; both are compared in order, so order and repeats are part
 * of what is tested. The last tests build a CodeNav by hand and pass it to extract, which keeps
 * only hits whose class the nav knows. Definitions therefore have to be in place before extract is
 * called.
 */
#include "vesk/parsers/code/extractors/services.hpp"

#include <gtest/gtest.h>

#include "vesk/graph/ids.hpp"

namespace vesk::parsers::code::extractors::services {
namespace services_test {

using graph::NodeKind;

// Joins each hit as name:role, so a class with two roles shows up as two entries and a wrong role
// is visible in the failure text.
std::vector<std::string> names_of(const std::vector<RoleHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.name + ":" + std::string(h.role));
  return out;
}

TEST(ServiceRoles, DeclarationLanguages) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because each rule works from the text alone, with no path
    // and no graph.
    std::vector<RoleHit> (*rule)(std::string_view);
    const char* text;
    std::vector<std::string> want;
  };
  // Several rows are near misses that must stay empty: implements is not extends, App\ServicesX
  // only begins like the Services namespace, and "where T : Hub" limits a type parameter instead
  // of naming a base. Other rows show that roles add up: PayService gets one hit for its base
  // class and another for its namespace, in that order.
  const Case cases[] = {
      {"php qualified base", php_roles, "class Home extends \\App\\Http\\Controller {}", {"Home:controller"}},
      {"php implements only", php_roles, "class Home extends BaseController implements Controller {}", {}},
      {"php attribute", php_roles, "#[AsController]\n# note\nfinal class Anything {}", {"Anything:controller"}},
      {"php namespace", php_roles,
       "<?php\nnamespace App\\Services;\nnamespace {\nclass MailService {}", {"MailService:services_namespace"}},
      {"php namespace prefix", php_roles, "namespace App\\ServicesX;\nclass MailService {}", {}},
      {"php both", php_roles, "namespace App\\Service;\nclass PayService extends Controller {}",
       {"PayService:controller", "PayService:services_namespace"}},
      {"scala inject", scala_roles,
       "class UserService @Inject()(db: Db)(implicit ec: Ec) extends AbstractController(cc) {",
       {"UserService:play_controller", "UserService:di_service"}},
      {"scala annotation", scala_roles, "@Singleton\nclass CacheService {}", {"CacheService:di_service"}},
      {"csharp controller", csharp_roles,
       "[ApiController]\n[Route(\"x\")]\npublic sealed class Foo : ControllerBase, IFoo\n{",
       {"Foo:aspnet_controller", "Foo:iface_service"}},
      {"csharp where only", csharp_roles, "public class Repo<T> where T : Hub {", {}},
      {"csharp hosted", csharp_roles, "internal class Worker : BackgroundService, IWorker {",
       {"Worker:hosted_service", "Worker:iface_service"}},
      {"csharp hub generic", csharp_roles, "public class ChatHub : Hub<IChat> {", {"ChatHub:signalr_hub"}},
      {"csharp attribute suffix", csharp_roles, "[ApiControllerAttribute]\nclass X {}", {"X:aspnet_controller"}},
      {"dart", dart_roles, "@LazySingleton(as: A)\nclass Repo {}\nclass C extends GetxController {}",
       {"Repo:injectable", "C:getx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names_of(c.rule(c.text)), c.want);
  }
}

TEST(ServiceRoles, RubyAndElixir) {
  // Only the last part of a scoped name is kept, and the leading :: of the base class is ignored,
  // so A::HomeController is reported as HomeController.
  EXPECT_EQ(names_of(ruby_roles("class A::HomeController < ::ApplicationController\nend")),
            std::vector<std::string>{"HomeController:rails_controller"});
  EXPECT_EQ(names_of(ruby_roles("class PayService\n  def call(x)\n  end\nend")),
            std::vector<std::string>{"PayService:service_object"});
  // Neither caller nor call! is the method call, and the real "def call" comes after the class has
  // ended, so none of the three makes PayService a service object.
  EXPECT_EQ(names_of(ruby_roles("class PayService\n  def caller\n\n  def call!\nend\n  def call\n")),
            std::vector<std::string>{});
  // This opens the singleton class and declares no name, so there is nothing to report.
  EXPECT_EQ(names_of(ruby_roles("class << self\nend")), std::vector<std::string>{});
  // Tracks which module a use line belongs to. The end in the comment and the one in the doc
  // string must not close anything, or the Oban line would lose its owner; once Inner has closed,
  // that line belongs to the outer module again. The one-line "do:" module at the bottom gives no
  // hit.
  const char* ex =
      "defmodule MyAppWeb.PageController do\n"
      "  use MyAppWeb, :controller\n"
      "  # end\n"
      "  @doc \"\"\"\n  end\n  \"\"\"\n"
      "  def show(conn, _) do\n    use Phoenix.Controller\n  end\n"
      "  defmodule Inner do\n    use GenServer\n  end\n"
      "  use Oban.Worker, queue: :x\n"
      "end\n"
      "defmodule One, do: use Agent\n";
  EXPECT_EQ(names_of(elixir_roles(ex)),
            (std::vector<std::string>{"MyAppWeb.PageController:phoenix", "Inner:otp_process",
                                      "MyAppWeb.PageController:oban_worker"}));
  // The mask writes blanks over text without changing its length or line breaks, so offsets in the
  // masked copy fit the source. The ?" is a character literal; taking its quote for the start of a
  // string would swallow the b.
  EXPECT_EQ(mask_elixir_source("a ?\" b # c\nd"), "a    b    \nd");
}

TEST(ServiceMarkers, Languages) {
  // The end of the decorator is found by matching brackets, and the parenthesis inside the quoted
  // ')' must not count. The comment and the second decorator are then skipped to reach the class,
  // whose name may hold a dollar sign.
  EXPECT_EQ(injectable_classes("@Injectable({\n  providedIn: 'root', x: [(')')]\n})\n// c\n@Other()\nexport default class Api$ {}"),
            std::vector<std::string>{"Api$"});
  EXPECT_EQ(injectable_classes("@Injectable()\nexport const x = 1;"), std::vector<std::string>{});
  // A run of markers: each one's declaration line is the first that is no marker, comment or
  // blank; a marker with its class on its own line names that class.
  EXPECT_EQ(injectable_classes("@Injectable()\n@Injectable()\n@Injectable() class A {}\n@Injectable()\n\n"
                               "// c\nexport class B {}\n@Injectable()\n"),
            (std::vector<std::string>{"B", "B", "A", "B"}));
  // The class is well formed, but 5000 blanks inside the parentheses make the marker too long to
  // follow, so it is given up.
  EXPECT_EQ(injectable_classes("@Injectable(" + std::string(5000, ' ') + ")\nclass A {}"),
            std::vector<std::string>{});
  // A dataclass counts only when it has a method: A defines f and is listed, B holds just a field
  // and is not.
  EXPECT_EQ(python_service_classes("import x\n@dataclass\nclass A:\n    x: int\n    def f(self): pass\n"
                                   "@dataclasses.dataclass\nclass B:\n    x: int\n"
                                   "# @service\n\n@other\nclass C:\n    pass\n"),
            (std::vector<std::string>{"A", "C"}));
  // UserService is accepted on its name with no methods at all. Repo lacks that ending and gets in
  // through its functions, whose receivers are both pointers and values.
  EXPECT_EQ(go_service_types("type UserService struct{}\ntype Repo struct{}\nfunc (r *Repo) A() {}\n"
                             "func (r *Repo) B() {}\nfunc (r Repo) C() {}\nfunc NewRepo() {}\n"),
            (std::vector<std::string>{"UserService", "Repo"}));
  // Modifiers are accepted in the usual order only, so "final public" hides class B from the rule.
  EXPECT_EQ(stereotype_classes("@Service\npublic final class A {}\n@Service\nfinal public class B {}"),
            std::vector<std::string>{"A"});
  // Each marker gives its own entry, whether stacked or on one line, so two markers on a class
  // name it twice. Callers must expect repeats.
  EXPECT_EQ(stereotype_classes("@Service\n@Service\n// c\nclass A {}\n@Controller @Service\nclass B {}"),
            (std::vector<std::string>{"A", "A", "B", "B"}));
  // An impl of a trait for a type is left out; only the inherent impl block names a service.
  EXPECT_EQ(rust_service_impls("impl Api {\n pub fn a() {}\n pub async fn b() {}\n}\nimpl X for Y {}"),
            std::vector<std::string>{"Api"});
}

TEST(ServiceExtract, NodesEdgesAndLine) {
  graph::CodeNav nav;
  graph::define(nav, 1, "m", "app::m", NodeKind::MODULE, std::nullopt);
  graph::define(nav, 10, "HomeController", "app::m::HomeController", NodeKind::CLASS, 1);
  graph::define(nav, 11, "index", "app::m::HomeController::index", NodeKind::METHOD, 10);
  // A nested class is a child of the controller too, but not a method, so it must not get an edge.
  graph::define(nav, 12, "Inner", "app::m::HomeController::Inner", NodeKind::CLASS, 10);
  nav.children[10].push_back(11);  // listed twice: one edge
  graph::define(nav, 20, "HomeController", "app::n::HomeController", NodeKind::STRUCT, 1);
  const char* src = "class HomeController < ApplicationController\nend\nclass HomeController < Base\nend";
  auto f = extract(src, "ruby", nav, 1, 5);
  ASSERT_EQ(f.nodes.size(), 2u);
  // The id is worked out from the 5 passed to extract, the SERVICE kind and the class's qualified
  // name, so the same source gives the same node on each run.
  graph::NodeId first = graph::node_id(5, NodeKind::SERVICE, "app::m::HomeController");
  EXPECT_EQ(f.nodes[0].id, first);
  // The service hangs under the module given to extract, not under the class it was found from.
  EXPECT_EQ(graph::parent_of(f.nav, first), 1u);
  ASSERT_EQ(f.edges.size(), 1u);
  EXPECT_EQ(f.edges[0].to, 11u);
  // Two definitions share the simple name HomeController, in app::m and app::n, so classified is 2
  // although the qualified names differ.
  EXPECT_EQ(f.line, "[services] ruby classified=2 rules=rails_controller:2 module=app::m");
  EXPECT_EQ(extract("@dataclass\nclass Q:\n  def f(self): pass", "go", nav, 1, 5).nodes.size(), 0u);
  // The Go rule accepts this type by its ending, but the nav has no class of that name, so nothing
  // is classified and no line is written.
  EXPECT_FALSE(extract("type HomeControllerService struct{}", "go", nav, 1, 5).line);
}

// When two definitions carry one qualified name, the smaller id wins, here 30 over 31. A fixed
// choice keeps the index from depending on the order in which the nav is walked.
TEST(ServiceExtract, SharedQnamePicksSmallestId) {
  graph::CodeNav nav;
  graph::define(nav, 30, "S", "a::S", NodeKind::CLASS, std::nullopt);
  graph::define(nav, 31, "S", "a::S", NodeKind::STRUCT, std::nullopt);
  auto idx = class_name_index(nav, false);
  EXPECT_EQ(idx.at("a::S"), 30u);
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::services
