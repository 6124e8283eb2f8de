// Facts of a class as a whole: Android component role, supertype references, member types
// of properties and the method and property name sets the body analysis reads.
#include <fmt/format.h>

#include "state.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/parsers/code/framework_tables.hpp"
#include "vesk/parsers/code/text.hpp"

namespace vesk::parsers::code::kotlin {

// Turns a class declaration's syntax into graph facts held in KotlinState: supertype references,
// member types and an Android component role. The declaration walk calls in here after it has
// registered the class, since the role is attached to a node looked up by id. Types of constructor
// properties are recorded before those of body properties, and the first type recorded for a name
// stays. The method and property name sets are filled before the members are walked, so a function
// body can be matched against members declared further down.
std::string type_simple_name(TSNode user_type, const KotlinFile& f) {
  // The last identifier wins, so a type written `Outer.Inner` gives `Inner`.
  TSNode last{};
  for (TSNode c : named_kids(user_type))
    if (is(c, "identifier")) last = c;
  if (is_null(last)) return {};
  return std::string(trim_ws(text(f, last)));
}

// Yields a type only where its simple name alone says what a member holds: `repo: UserRepo?` gives
// `UserRepo`, while `List<User>`, a builtin such as `String`, and a declaration with no written
// type give nothing.
std::optional<std::string> declared_type_name(TSNode n, const KotlinFile& f) {
  TSNode t = find_child(n, {"user_type", "nullable_type"});
  if (is_null(t)) return std::nullopt;
  // Unwraps one level of `?`; a nullable type that holds no plain user type directly leaves `t`
  // null and ends at the next check.
  if (is(t, "nullable_type")) t = child(t, "user_type");
  if (is_null(t) || !is_null(child(t, "type_arguments"))) return std::nullopt;
  std::string name = type_simple_name(t, f);
  if (name.empty() || is_java_builtin_type(name) || is_kotlin_builtin_type(name))
    return std::nullopt;
  return name;
}

namespace {

// Keeps the first type recorded for a member.
void add_member_type_once(KotlinState& st, NodeId class_id, const std::string& name,
                          const std::string& type) {
  // A constructor property and a body property of the same name both arrive here; the constructor
  // one comes first and stays.
  auto it = st.nav.member_types.find(class_id);
  if (it != st.nav.member_types.end() && it->second.contains(name)) return;
  graph::add_member_type(st.nav, class_id, name, type);
}

bool has_binding_keyword(TSNode param) { return has_token(param, "val") || has_token(param, "var"); }

// The class body, its companion bodies and error regions, as the name sets read them;
// `body_kids` are the named children of the body.
template <class F>
void for_each_member(const std::vector<TSNode>& body_kids, F&& visit) {
  // Companion bodies and error regions can hold further error regions, so they are queued rather
  // than recursed into. The visiting order is therefore not source order, which suits callers that
  // only fill sets.
  std::vector<TSNode> work;  // regions still to read, the last found first
  auto read = [&](const std::vector<TSNode>& kids) {
    for (TSNode c : kids) {
      std::string_view k = kind_of(c);
      if (k == "ERROR") {
        work.push_back(c);
      } else if (k == "companion_object") {
        if (TSNode b = child(c, "class_body"); !is_null(b)) work.push_back(b);
      } else {
        // A nested class reaches `visit` as one node and is not opened, so its members stay out of
        // the outer class's sets.
        visit(c, k);
      }
    }
  };
  read(body_kids);
  while (!work.empty()) {
    TSNode item = work.back();
    work.pop_back();
    read(named_kids(item));
  }
}

}  // namespace

// Records a type only when it is written out: `val a: Api` is kept, `val a = Api()` is not. A
// destructuring declaration has no single variable and is skipped.
void record_property_type(TSNode property, NodeId class_id, const KotlinFile& f,
                          KotlinState& st) {
  TSNode decl = child(property, "variable_declaration");
  TSNode ident = child(decl, "identifier");
  if (is_null(decl) || is_null(ident)) return;
  if (auto type = declared_type_name(decl, f)) add_member_type_once(st, class_id, str(f, ident), *type);
}

// Only parameters marked `val` or `var` become members: `class A(val x: X, y: Y)` yields `x`
// alone.
std::vector<TSNode> constructor_properties(TSNode decl) {
  std::vector<TSNode> out;
  TSNode params = child(child(decl, "primary_constructor"), "class_parameters");
  for (TSNode p : named_kids(params))
    if (is(p, "class_parameter") && has_binding_keyword(p)) out.push_back(p);
  return out;
}

void record_constructor_property_types(TSNode decl, NodeId class_id, const KotlinFile& f,
                                       KotlinState& st) {
  for (TSNode p : constructor_properties(decl)) {
    TSNode ident = child(p, "identifier");
    if (is_null(ident)) continue;
    if (auto type = declared_type_name(p, f)) add_member_type_once(st, class_id, str(f, ident), *type);
  }
}

// Collects names whether or not a type is written, unlike the member types. Overloads fall
// together into one entry, and the sets are added to, not cleared.
void class_member_names(TSNode decl, const std::vector<TSNode>& body_kids, const KotlinFile& f,
                        std::unordered_set<std::string>& methods,
                        std::unordered_set<std::string>& properties) {
  for (TSNode p : constructor_properties(decl))
    if (TSNode ident = child(p, "identifier"); !is_null(ident)) properties.insert(str(f, ident));
  for_each_member(body_kids, [&](TSNode c, std::string_view k) {
    if (k == "function_declaration") {
      if (TSNode name = field(c, "name"); !is_null(name)) methods.insert(str(f, name));
    } else if (k == "property_declaration") {
      TSNode ident = child(child(c, "variable_declaration"), "identifier");
      if (!is_null(ident)) properties.insert(str(f, ident));
    }
  });
}

// Chooses the edge by how each supertype is written: `Base()` is inherited, `Api by impl` is
// implemented, and a bare name depends on the declaration around it. For an interface a bare name
// is inherited, for anything else it is implemented unless a secondary constructor shows
// otherwise.
void record_supertypes(TSNode decl, NodeId id, bool is_interface, const KotlinFile& f,
                       KotlinState& st) {
  TSNode specs_node = child(decl, "delegation_specifiers");
  if (is_null(specs_node)) return;
  std::vector<TSNode> specs;
  for (TSNode s : named_kids(specs_node))
    if (is(s, "delegation_specifier")) specs.push_back(s);
  // With `class V : View, Listener` the count is 2 and nothing tells which name is the superclass,
  // so only a lone bare supertype can be promoted to INHERITS_FROM.
  size_t bare = 0;
  for (TSNode s : specs) bare += !is_null(child(s, "user_type"));

  graph::EdgeCategory bare_category = graph::EdgeCategory::IMPLEMENTS;
  if (is_interface) {
    bare_category = graph::EdgeCategory::INHERITS_FROM;
  } else if (bare == 1 && is_null(child(decl, "primary_constructor"))) {
    // Without a primary constructor, a secondary constructor calling super with arguments
    // names the one bare supertype as the superclass.
    TSNode body = child(decl, "class_body");
    for (TSNode m : named_kids(body)) {
      if (!is(m, "secondary_constructor")) continue;
      TSNode call = child(m, "constructor_delegation_call");
      if (is_null(call) || !has_token(call, "super")) continue;
      TSNode args = child(call, "value_arguments");
      // Arguments are the evidence: `constructor(c: Context) : super(c)` promotes the supertype,
      // an empty `super()` leaves it as IMPLEMENTS.
      if (!is_null(args) && !is_null(first_named(args))) {
        bare_category = graph::EdgeCategory::INHERITS_FROM;
        break;
      }
    }
  }

  for (TSNode s : specs) {
    TSNode first = first_named(s);
    TSNode type{};
    // Starts from the category for bare names; the two other written forms override it for their
    // own specifier only.
    graph::EdgeCategory cat = bare_category;
    if (is(first, "user_type")) {
      type = first;
    } else if (is(first, "constructor_invocation")) {
      type = child(first, "user_type");
      cat = graph::EdgeCategory::INHERITS_FROM;
    } else if (is(first, "explicit_delegation")) {
      type = child(first, "user_type");
      cat = graph::EdgeCategory::IMPLEMENTS;
    }
    // Any other form of specifier leaves `type` null and adds no reference.
    if (is_null(type)) continue;
    // Written with its package, the type is that package's, whatever the file imports.
    if (auto q = package_qualified_type(text(f, type))) {
      st.unresolved.push_back(graph::UnresolvedRef{
          id, f.module_id, graph::QAttribute{std::string(q->first), std::string(q->second)}, cat, line_of(first)});
      // Skips the lookup by simple name below, which would add a second reference for the same
      // supertype.
      continue;
    }
    std::string name = type_simple_name(type, f);
    if (!name.empty()) add_ref(f, st, id, std::move(name), cat, line_of(first));
  }
}

// The doubled braces are fmt escapes, so the cell reads `{"roles":["..."]}` with the component
// kind's name inside.
graph::Cell component_role_cell() {
  return graph::json_cell(graph::CellType::ROLE,
                          fmt::format(R"({{"roles":["{}"]}})",
                                      graph::node_kind_name(graph::NodeKind::COMPONENT)));
}

namespace {

constexpr std::string_view kComponentAnnotations[] = {"HiltViewModel", "HiltAndroidApp",
                                                      "AndroidEntryPoint"};
// Compared with the last identifier of a supertype, so these are simple names and must match
// exactly.
constexpr std::string_view kAndroidBases[] = {
    "Service",          "Activity",          "Fragment",          "ViewModel",
    "Application",      "DialogFragment",    "ContentProvider",   "FragmentActivity",
    "AndroidViewModel", "AppCompatActivity", "ComponentActivity", "BroadcastReceiver"};

bool imports_android(const KotlinState& st) {
  // The answer is cached against the number of imports. It stays valid while the list only grows:
  // a new import changes the size and forces a fresh scan.
  if (st.android.imports_seen == st.imports.size()) return st.android.value;
  st.android = {st.imports.size(), false};
  for (const graph::ImportStmt& imp : st.imports) {
    std::string_view path;
    if (const auto* m = std::get_if<graph::ImportModule>(&imp.target)) path = m->path;
    if (const auto* s = std::get_if<graph::ImportSymbol>(&imp.target)) path = s->module;
    // Compares the whole first segment: `androidx::fragment::app` gives `androidx`, and a path
    // without `::` is taken entire.
    std::string_view first = path.substr(0, path.find("::"));
    if (first == "android" || first == "androidx") return st.android.value = true;
  }
  return false;
}

// One of the listed annotations is enough by itself. A base class name counts only in a file that
// imports from Android, because names like `Service` or `Application` are common elsewhere.
bool is_component(TSNode decl, const KotlinFile& f, const KotlinState& st) {
  for (const auto& a : spring::annotations(decl, f))
    for (std::string_view n : kComponentAnnotations)
      if (a.name == n) return true;
  if (!imports_android(st)) return false;
  for (TSNode s : named_kids(child(decl, "delegation_specifiers"))) {
    if (!is(s, "delegation_specifier")) continue;
    TSNode ut = child(s, "user_type");
    // Reads both `: Service` and `: Service()`; a supertype delegated with `by` matches neither
    // and is passed over.
    if (is_null(ut)) ut = child(child(s, "constructor_invocation"), "user_type");
    if (is_null(ut)) continue;
    TSNode last{};
    for (TSNode c : named_kids(ut))
      if (is(c, "identifier")) last = c;
    std::string_view name = text(f, last);
    for (std::string_view b : kAndroidBases)
      if (name == b) return true;
  }
  return false;
}

}  // namespace

void mark_android_component(TSNode decl, graph::NodeKind kind, NodeId id, const KotlinFile& f,
                            KotlinState& st) {
  // Objects are registered with the CLASS kind too, so the syntax node is checked as well.
  if (kind != graph::NodeKind::CLASS || !is(decl, "class_declaration")) return;
  if (!is_component(decl, f, st)) return;
  auto at = st.decl_index.find(id);
  if (at == st.decl_index.end()) return;
  graph::Node& node = st.nodes[at->second];
  // A redeclaration shares the first node's id and comes through here again; stopping at an
  // existing ROLE cell keeps the role single and the counter from rising twice.
  if (graph::find_cell(node.cells, graph::CellType::ROLE)) return;
  node.cells.push_back(component_role_cell());
  st.counters.components += 1;
}

}  // namespace vesk::parsers::code::kotlin
