/*
 * Feeds short React, Vue and Angular sources to their extractors and compares the nodes found,
 * such as components, hooks, services and guards. Each extractor returns nodes together with nav
 * maps keyed by node id, and render() joins the two into one string. While doing so it also
 * asserts id, parent and confidence, so each table row covers those without spelling them out.
 * Expected strings are grouped by kind and then sorted by name, not in source order.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/graph/ids.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/extractors/components.hpp"

namespace ex = vesk::parsers::code::extractors;
using vesk::graph::NodeKind;

namespace components_test {

// "KIND qname" per node in order, space separated; checks ids, parents and medium confidence.
std::string render(const ex::ComponentNodes& c, vesk::graph::NodeId module) {
  std::string out;
  for (const auto& n : c.nodes) {
    // at() throws for an id that is absent from the map, so a node without its nav entry fails the
    // test.
    NodeKind k = c.nav.kinds.at(n.id);
    const std::string& q = c.nav.qnames.at(n.id);
    // The 3 is the repo id and has to match the last argument of the extract calls below; another
    // value there would fail each row that yields a node.
    EXPECT_EQ(n.id, vesk::graph::node_id(3, k, q));
    EXPECT_EQ(c.nav.parents.at(n.id), module);
    EXPECT_EQ(n.confidence, vesk::graph::Confidence::Medium);
    out += std::string(vesk::graph::node_kind_name(k)) + " " + q + " ";
  }
  // The check is needed because pop_back on an empty string is undefined, and many rows yield no
  // node.
  if (!out.empty()) out.pop_back();
  return out;
}

// Used by the React and Angular tables; an empty nodes string means nothing is extracted.
struct Case {
  const char* source;
  const char* nodes;
};

TEST(ReactComponents, Cases) {
  // A capitalised function needs markup in the text to count: Button has none and is dropped,
  // while the hook beside it stays. A hook name needs a capital after "use", so user, useful and
  // use are out, and a default export is no hook. create(fn) gives no hook, but create with an
  // arrow does. AB declared twice is one node, and it sorts before Ab because capitals come first
  // in byte order.
  const Case kCases[] = {
      {"export function Button() {}\nfunction useAuth() {}", "HOOK m::useAuth"},
      {"export default function App() { return <div/>; }", "COMPONENT m::App"},
      {"export default function () { return <div/>; }", ""},
      {"const Card: React.FC<Props> = (props) => {\n  return <p/>;\n}", "COMPONENT m::Card"},
      {"const Title: FC = memo(Inner)\n<a/>", "COMPONENT m::Title"},
      {"const Layout = styled.div\nexport const theme = createTheme()\n</x>", ""},
      {"function Outer() {\n    function Row() { return <tr/>; }\n}", "COMPONENT m::Outer COMPONENT m::Row"},
      {"function useAuth() {\nexport const useCart = () => {\nconst useStore = create(fn)\nfunction user() {}\n"
       "function useful() {}\nfunction use() {}\nexport default function useX() {}",
       "HOOK m::useAuth HOOK m::useCart"},
      {"function Ab() {}\nfunction AB() {}\nfunction AB() {}\n<i/>", "COMPONENT m::AB COMPONENT m::Ab"},
      {"export const useCart = () => {}\r\nexport default function CartPage() { return <div/>; }\r\n",
       "COMPONENT m::CartPage HOOK m::useCart"},
      // A value a known call computes from an arrow is neither a component nor a hook; a wrapped or
      // lazily loaded component is one.
      {"export const BLOCK_COMMANDS = EDITOR_COMMANDS.filter((c) => c.block)\nconst Rows = rows.map((r) => <tr/>)\n"
       "const Ctx = createContext<Value>(() => null)\nconst Data = fetch(u).then((r) => r.json())\n"
       "const useTotal = computed(() => n.value)\n"
       "const Login = React.lazy(() => import('./pages/Login'))\nconst Box = memo(forwardRef((p, r) => <b/>))\n"
       "const useLogin = create((set) => ({}))\n",
       "COMPONENT m::Box COMPONENT m::Login HOOK m::useLogin"},
      // A value a chain on a value builds from an arrow is neither; a wrapper read on a namespace, a
      // styled factory and Object.assign keep the component.
      {"export const UserSchema = z.object({}).refine((d) => d.ok)\nconst Email = z.string().transform((s) => s)\n"
       "export const Users = pgTable('users', {}, (t) => ({}))\nconst useSlug = title.replace(/ /g, (m) => '-')\n"
       "const Card = React.forwardRef((p, r) => <b/>)\nconst Label = styled.span((p) => ({}))\n"
       "const Tabs = Object.assign((p) => <i/>, { Tab })\n",
       "COMPONENT m::Card COMPONENT m::Label COMPONENT m::Tabs"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(render(ex::react::extract(c.source, "m", 9, 3), 9), c.nodes);
  }
  // An empty module name still leaves the separator in the qualified name.
  EXPECT_EQ(render(ex::react::extract("function App() { return <a/> }", "", 9, 3), 9), "COMPONENT ::App");
}

TEST(VueComponents, Cases) {
  // Vue rows need a path as well, because a .vue file is itself a component named after the file.
  struct VueCase {
    const char* path;
    const char* source;
    const char* nodes;
  };
  // The name is what stands between the last separator, backslash included, and the extension,
  // with its case unchanged; ".vue" leaves nothing and gives no node. Default exports have no node
  // of their own in the .ts rows. The last row shows that defineComponent has to stand on the line
  // of its const.
  const VueCase kCases[] = {
      {"src\\components\\UserCard.vue", "<template/>", "COMPONENT m::UserCard"},
      {"my-button.vue", "", "COMPONENT m::my-button"},
      {".vue", "", ""},
      {"x.ts", "export const Counter = defineComponent({\nconst counter = defineComponent({\nexport default defineComponent({",
       "COMPONENT m::Counter COMPONENT m::counter"},
      {"x.ts", "export function useMouse() {\nconst useFetch = (url) => {\nexport default function useX() {}",
       "COMPOSABLE m::useFetch COMPOSABLE m::useMouse"},
      // A component object named like its file is the file's component: one node.
      {"Counter.vue", "const Counter = defineComponent({", "COMPONENT m::Counter"},
      {"x.ts", "const Comp =\n  defineComponent({})", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(render(ex::vue::extract(c.source, c.path, "m", 9, 3), 9), c.nodes);
  }
}

TEST(AngularClasses, Cases) {
  // A decorator belongs to the next class. Comments, blank lines and further decorators may stand
  // between, but a statement such as const x = 1 cuts the link. Without a decorator a name ending
  // in Guard makes a GUARD, so Guarded is out; with @Injectable the same name is a SERVICE only.
  // One class name under two kinds gives two nodes, as the kind is part of the id. A decorator in
  // a line comment still counts.
  const Case kCases[] = {
      {"@Component({\n  selector: 'app',\n  template: '<button (click)=\"go()\">Go</button>'\n})\nexport class AppComponent {}",
       "COMPONENT m::AppComponent"},
      {"@Injectable({ providedIn: 'root' }) export class DataService {}", "SERVICE m::DataService"},
      {"@Directive({})\n// note\n\n@HostListener('x')\n  export default abstract class Base {}", "DIRECTIVE m::Base"},
      {"@Component({})\nconst x = 1;\nclass Later {}", ""},
      {"export class AuthGuard implements CanActivate {\nclass Guard {}\nclass Guarded {}", "GUARD m::AuthGuard GUARD m::Guard"},
      {"@Injectable()\nexport class AuthGuard implements CanActivate {", "SERVICE m::AuthGuard"},
      {"@Component({})\n@Component({})\nclass Twice {}", "COMPONENT m::Twice"},
      {"@Pipe({ name: 'short' })\nexport class Short {}\n@Directive({})\nexport class Short {}",
       "DIRECTIVE m::Short PIPE m::Short"},
      {"@Pipe({ name: 'short' })\nexport class ShortPipe {}", "PIPE m::ShortPipe"},
      {"// @Component({})\nclass Commented {}", "COMPONENT m::Commented"},
      {"@Component({\nclass Never {}", ""},
      // An unclosed decorator does not hide a later closed one.
      {"@Component( ( @Component()\nclass Inner {}", "COMPONENT m::Inner"},
      {"@Component('x) @Component()\nclass Quoted {}", "COMPONENT m::Quoted"},
      {"@Component()", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(render(ex::angular::extract(c.source, "m", 9, 3), 9), c.nodes);
  }
  // Modifiers before class may repeat, but class has to be a whole word with a name after it, so
  // "classy A" gives nothing.
  EXPECT_EQ(ex::angular::class_name_of("export export default class X1 {"), "X1");
  EXPECT_EQ(ex::angular::class_name_of("class "), std::nullopt);
  EXPECT_EQ(ex::angular::class_name_of("classy A"), std::nullopt);
}

// Thousands of unclosed decorators, or decorators over a long run of skippable lines, give
// the same answer as a plain file and stay cheap.
TEST(AngularClasses, HostileText) {
  // Each unclosed decorator is 11 bytes, so 30000 make 330000 bytes. Scanning to the end anew from
  // each one would take about 5 billion byte steps, against one pass over the text. Only the
  // answers are asserted; a slow scan would show as a long run.
  std::string open, quoted, stacked;
  for (int k = 0; k < 30000; ++k) {
    open += "@Component(";
    quoted += "@Component('";
    stacked += "@Pipe()\n";
  }
  // The single closing parenthesis ends just the innermost decorator, which is enough to name the
  // class Last.
  auto tail = std::string(")\nexport class Last {}\n");
  EXPECT_EQ(render(ex::angular::extract(open + tail, "m", 9, 3), 9), "COMPONENT m::Last");
  EXPECT_EQ(render(ex::angular::extract(quoted + "')\nclass Q {}\n", "m", 9, 3), 9), "COMPONENT m::Q");
  // All 30000 decorators lead to the same class, and the result is still one node.
  EXPECT_EQ(render(ex::angular::extract(stacked + "class P {}\n", "m", 9, 3), 9), "PIPE m::P");
}

}  // namespace
