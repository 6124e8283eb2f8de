// The coverage caveat table and its selections.
#include "vesk/engine/steps/coverage.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::build::lang_build {
namespace {

// Tells a reader of the graph where extraction is known to be incomplete, by pairing fixed caveats
// with the number of edges found. Both coverage and coverage_caveats walk the same table, keep the
// rows whose language applies and attach counts through note_of; the second also filters by edge
// category. The languages come from the node positions, unless a caller of coverage_caveats names
// them. Separately, parse_error_notes derives notes from the build's error strings instead of the
// table. All the notes share one shape, which coverage_notes_json writes out.
struct CaveatRow {
  // Views onto string literals, so a row owns nothing and stays valid for the whole run.
  // `language` is a language tag or "*" for all of them. `edge_category` is a category name, or
  // "*" for a row that concerns a language as a whole. `note` states the gap and `verify` says how
  // to look for what was missed.
  std::string_view language, edge_category, note, verify;
};

// Fixed order: every selection returns its rows in this order, and callers show them so.
constexpr CaveatRow CAVEAT_TABLE[] = {
    {"*", "CALLS",
     "calls through reflection, dynamic dispatch, or higher-order indirection are not resolved",
     "grep the callee name"},
    {"*", "HTTP_CALLS",
     "URLs built dynamically (string concat / variables / base-url config) may not pair to a route",
     "grep the path literal or base URL"},
    {"*", "QUEUE_FLOWS",
     "topics passed as parameters, runtime variables or env vars - and constants that are ambiguous, or lower-case bindings in another file - are extracted as an unresolved framework tag and never paired; literal constants the repo table resolves are folded",
     "grep the topic constant or env var name"},
    {"*", "QUEUE_FLOWS",
     "GCP Pub/Sub subscriptions are named independently of their topic, so publisher and subscriber pair only when both name the topic",
     "check the subscription-to-topic binding in IaC"},
    {"*", "QUEUE_FLOWS",
     "SNS→SQS fan-out is declared in infrastructure, not code — a producer to an SNS topic will not pair with the SQS consumers it feeds",
     "grep the SNS subscription in terraform/CDK"},
    {"*", "DOCUMENTS",
     "contract JSON (OpenAPI/Swagger, AsyncAPI, Pact) over 512 KB is not read, and one whose format key is outside its first and last 8 KB is not recognised",
     "look for large swagger.json / openapi.json / pact files and read their paths by hand"},
    {"*", "DOCUMENTS",
     "repo markdown is ingested only from: the well-known files (README*.md, ARCHITECTURE.md, CHANGELOG.md, CONTRIBUTING.md, CODE_OF_CONDUCT.md, CLAUDE.md, AGENTS.md, CODE_RULES.md, any case) at the repo root and at each PROJECT root, a docs/ tree at the repo root or at a PROJECT root, a top-level .ai/ tree, ADR directories (adr / adrs / decisions under doc / docs / architecture), SDD feature docs (features/<feature>/*.md and spec-kit specs/<NNN-slug>/ at the repo root or a PROJECT root) and synced external docs (`vesk docs sync`); other markdown - a README inside a source directory, notes beside code - is not read. A doc section DOCUMENTS a symbol only when it names it in a single-backtick span (`ChatOps.EnsureUserReadyForChat`, `create_order()`); a plain-prose mention, a fenced code block or a link is not read, and one section links at most 25 symbols",
     "grep the symbol name across the repo's *.md files, and read the doc that names it in plain prose"},
    {"*", "GRAPHQL_CALLS",
     "GraphQL SDL embedded in code is read only from a GraphQL-marked literal: a gql / graphql tag or call, a buildSchema / MustParseSchema / ParseSchema / from_definition argument, a /* GraphQL */ or #graphql literal, a GRAPHQL / GQL heredoc, or a literal bound to a variable or key named typeDefs / type_defs. SDL kept unmarked in a differently named variable (a plain template in `const schema = ...`, a Go string passed to MustParseSchema by name) is not read: its root types and fields mint no GRAPHQL_RESOLVER, so its clients' operations pair with nothing. `.graphql` / `.graphqls` / `.gql` files are read whole. A client's base URL narrows its project's operations to one server only when it is one literal absolute URL (Apollo `uri`, HttpLink / createHttpLink, urql createClient / new Client, graphql-request GraphQLClient) whose host names a nested project or an IaC service; a relative, env-var or interpolated URL leaves an operation paired with every server that declares the field.",
     "grep 'type Query {' / 'type Mutation {' outside .graphql / .graphqls / .gql files and read the variable that holds it; for an operation paired with several servers, read the client's uri / url"},
    {"*", "WS_CONNECTS",
     "a WebSocket upgrade whose route is registered more than one call away from the upgrading function, or through a router vesk does not extract, stays unpaired; a client whose URL has no static path is not paired; a client matching several same-path handlers narrows to one service only when its URL's static head carries a literal host naming a nested project or an IaC service (compose / Kubernetes service, deployment, statefulset, image), otherwise it pairs with all of them",
     "grep the upgrade call and the route registration; for a client paired with several handlers, read its URL"},
    {"*", "GRPC_CALLS",
     "a gRPC client stub whose service several projects declare narrows to one only when its dial target is a literal (the constructor's own argument, or the nearest dial above it in the same function: grpc.Dial / DialContext / NewClient, grpc(.aio).*_channel, forTarget / forAddress, GrpcChannel.ForAddress, tonic from_static, ClientChannel) whose host names a nested project or an IaC service; a target read from config or env, or a unix: / xds: target, names no host, so the stub stays unnarrowed: paired with every such service, or with none when the pick is ambiguous",
     "grep the dial call and the address it is given"},
    {"*", "RPC_CALLS",
     "Connect/Twirp procedures and calls are read only when the service's .proto is in the build; a client stored in one file and called from another, and connect-node / non-Go Twirp code, are not extracted; a procedure whose implementing type lives in another file than its registration is contained by the module, not HANDLED_BY the method; a tRPC call narrows to one server's procedure only when its link's `url` (httpBatchLink / httpLink / httpBatchStreamLink) is one literal absolute URL whose host names a nested project or an IaC service, otherwise it pairs with every same-named procedure",
     "grep New<Service>Client / createClient(<Service> and the method name; for a tRPC call paired twice, read the link's url"},
    {"*", "HANDLED_BY",
     "a queue consumer is HANDLED_BY its callback only for kafkajs eachMessage/eachBatch, amqplib consume, BullMQ Worker, nats subscribe (JS callback, Go Subscribe/QueueSubscribe), pika basic_consume and asynq HandleFunc / Handle, and only when the callback is a name, a member, this/self.method or a one-call inline function; other consumers are HANDLED_BY the function that subscribes",
     "grep the consumer call and read its callback argument"},
    {"python", "HTTP_CALLS",
     "requests / httpx / aiohttp clients are extracted; urllib / http.client are not",
     "grep urllib / http.client"},
    {"python", "HANDLED_BY",
     "Flask typed route converters (e.g. <int:id>) may not normalize to the client's path param",
     "check the @app.route decorator vs the caller path"},
    {"typescript", "HTTP_CALLS",
     "fetch/axios at component or hook scope are extracted; calls hidden behind custom wrappers may be missed",
     "grep fetch / axios / the wrapper name"},
    {"typescript", "NAVIGATES_TO",
     "navigations built from variables (navigate([path]), navigateByUrl(url), router.push(url)), guard redirects (router.createUrlTree / parseUrl), Vue named-route pushes and Angular relative navigations are not resolved, so a page reached only through one is listed unlinked; lazily loaded child tables in another file match only by path suffix (Weak); plain <a href> links bind but are never reported dead",
     "grep -rnE 'navigate\\(|navigateByUrl|createUrlTree|parseUrl|router\\.push|routerLink' src"},
    {"rust", "CALLS",
     "a method call on a value (`x.m()`) binds through the type of a struct field, a parameter, or a `let` with a type annotation or a `T::new()` / `T::default()` / `T::from(..)` / `T { .. }` / enum-variant initialiser (`&`, `Arc`, `Rc`, `Box` peeled); a generic parameter with one trait bound (std traits such as `Clone` or `Debug` beside it aside), `impl Trait` and `dyn Trait` bind through the trait, and a method the type's impls leave out binds to the default body of the one trait of the repository the type implements with it, or to what a blanket impl (`impl<T: Bound> Ext for T`) over its trait or its bound gives; it stays unresolved when the receiver's type comes from a function's return value (`let r = make()`), a chain (`a.b().m()`) or a container (`Option<T>`, `Vec<T>`, a slice), is a generic parameter with no bound or several, when the name is rebound to another type in the same fn, when two traits of the type give the method a default, or when the method is a trait's required method (a `trait`'s signatures have no node)",
     "grep the method name"},
    {"rust", "INHERITS_FROM",
     "supertraits (`trait A: B`) are not extracted, and a trait's own method declarations are not nodes, so a trait has no supertype and a trait method no implementors (`impl Trait for Type` IS extracted as IMPLEMENTS, in any file; a type implementing the bound of a blanket impl `impl<T: Bound> Trait for T` implements its trait as inferred, DERIVED, and a blanket impl over a trait from outside the repository gives no implementor)",
     "grep the trait bound (`trait .*: <Name>`)"},
    {"go", "IMPLEMENTS",
     "implicit interface satisfaction is inferred (Medium, DERIVED) from method names and, where the parser read both, signatures (parameter and result types, with a type alias declared in the repo resolved through the method's package and imports; package qualifiers and parameter names are not compared, and a generic alias or one declared outside the repo stays unresolved); a one-method interface pairs only across an import path (same package, a transitive import either way, or a package importing both), and a pair with a side in a _test.go file only when that test file imports the other side's package directly (or both share a package); a method on a generic type and an interface with type parameters are matched by name only; pointer and value receivers are merged; methods promoted through embedded fields count (an embedded struct, pointer or interface, at its shallowest depth; a name two embeds share at one depth is promoted by neither; an embedded type outside the repo, such as sync.Mutex, contributes nothing; the predeclared error contributes Error, unless another embed also promotes an Error; an unexported method is matched in the package that declares it); a named struct field whose type the parser does not record (a func, slice, map or channel, or a type from outside the repo) does not shadow a promoted method of the same name; an interface embedding one that does not bind is skipped as open; constraint type terms are ignored",
     "check the method signatures and receivers against the interface"},
    {"go", "HANDLED_BY",
     "a Go route takes its group's prefix when the group is built from a string literal (`g := r.Group(\"/api\")`), held in a struct field (of its own package or an imported one) assigned it, or passed through a parameter or a struct field by a call the build has resolved (one ROUTE per mount); a prefix held in a constant or a variable or built at run time (fmt.Sprintf, os.Getenv), a group returned by a function, and a group passed through a call that is not resolved (a function value, a loop over registrars) are not read, so the route keeps its local path and pairs with a client only through the HTTP resolver's prefix folds",
     "grep .Group( / .Route( / .Mount( and follow the group to its registrations"},
    {"php", "IMPLEMENTS",
     "`class X implements I` clauses are not extracted: no PHP class has an IMPLEMENTS edge",
     "grep 'implements' for the interface name"},
    {"php", "INHERITS_FROM",
     "`class X extends Base` and `interface A extends B` clauses are not extracted, and traits (`use T;` in a class) are not nodes: no PHP type has an INHERITS_FROM edge",
     "grep 'extends' / 'use' for the type or trait name"},
    {"swift", "CALLS",
     "Swift calls bind: a bare call inside a type to the type's own member (implicit self, across its extensions in other files) before a same-named free function, else to a function of the same file; a static call or construction (`T.m()`, `T()`) on a type declared in the same module; a method call through a stored property's declared type, optional chaining included (init, deinit, subscripts and computed properties are METHOD nodes). Not bound: a receiver typed by a parameter or a local (`let r: Repo = ..`, `let r = Repo()`), a function's return value or a chain (`make().load()`), a protocol-typed receiver (a protocol's requirements are not nodes), a closure-held function (`let f = { .. }; f()`), a free function declared in another file of the module, and anything declared in another module (an `import`ed target)",
     "grep the callee name across *.swift"},
    {"swift", "IMPLEMENTS",
     "protocol conformance (`class X: P`, `struct X: P`, `extension X: P`) is not extracted: no Swift type has an IMPLEMENTS edge",
     "grep ': <Protocol>' in type and extension declarations"},
    {"swift", "INHERITS_FROM",
     "class inheritance (`class Child: Base`) and protocol inheritance (`protocol A: B`) are not extracted: no Swift type has an INHERITS_FROM edge",
     "grep ': <Base>' in class and protocol declarations"},
    {"dart", "HTTP_CALLS",
     "dio / http client verbs are extracted; other HTTP libraries are not",
     "grep the HTTP client class name"},
    {"dart", "CALLS",
     "Dart constructors, factories, operators, abstract members and extension members are METHOD nodes. Calls bind: a bare call inside a class to its own member (implicit this) before a top-level function of the library; a call through a typed field (`final Repo repo;`, `final _r = Repo()`); a same-file type's constructions and statics; and, through an import with a `show` list or an `as` prefix, the imported library's functions, constructors and statics. Not bound: a bare call, construction or static call into a library pulled in by a plain `import 'x.dart';` (no `show` / `as`), a receiver typed by a parameter or a local, a function's return value or a chain (`make().value()`), a `dynamic` receiver, an extension-method call and an operator expression (`a + b`) at the call site, and a closure-held function",
     "grep the callee name across *.dart"},
    {"c_cpp", "CALLS",
     "C/C++ calls resolve by name, and a qname carries no signature, so an overload set is one node. A bare call in a member binds the class's own (or an inherited) member first; `Type::m()` / `ns::f()` bind through C++ name lookup; a call on a receiver binds through the declared type of a field, parameter or typed local (`using` applied) to its member or the one it inherits, and a virtual call binds that static type's member, never an override. A function in another file is reached only through an include vesk resolves (see IMPORTS); one reached through a header prototype binds when exactly one non-static definition of it sits in a .c / .cc / .cpp / .cxx file, or, among several, the one beside the declaring header, else those nearest the caller (its own file's, else those sharing the most leading folders with it, else every one). A caller whose own file defines the free function reaches that definition first, whatever parameters another file's writes (a member's overloads are all declared in its class and stay reached); C has no overloads, so definitions of one name that spell their parameters otherwise (`int n` / `long n`, `main(void)` / `main(int argc, char **argv)`) are one function. A definition named through a macro (`PRIV(name)(...)`, a FUNCTION named after the macro, one per file) is reached only by a call giving the macro the same name (`PRIV(name)(...)`); a read through the macro (`PRIV(table)[i]`) is no call. Not bound: a call through a function pointer or a variable holding a lambda, a template-dependent call (`t.f()` on a template parameter), a macro-expanded call, a call inside a lambda body, and a receiver declared `auto` or reached through a chain or a function's return (`make().f()`)",
     "grep the callee name across the .c / .cc / .cpp / .h / .hpp files"},
    {"c_cpp", "IMPORTS",
     "a quoted include resolves against the includer's directory, then the repo's search roots; an angle include through the search roots only. The roots: the -I / -isystem / -iquote dirs of a compile_commands.json at the repo root or in its depth-1 build* / out / cmake-build-* dirs (and the same under each CMake project root), CMake include_directories / target_include_directories in the CMakeLists.txt beside the walked files (an argument holding a generator expression `$<..>`, or a variable other than the list's own dir and the project / source root, is skipped), and include/ under the repo root and each project root; a root outside the repo, or holding no walked C/C++ file, is dropped. Other build systems (Bazel, Meson, Make CFLAGS, autotools) are not read, and a macro-named include (`#include HDR`) records nothing. A system or third-party header is no node: its first path segment is listed in the MODULE's IMPORTS cell",
     "grep '#include' in the file and read the build's -I flags (compile_commands.json, CMakeLists.txt, Makefile, BUILD)"},
    {"kotlin", "*",
     "Kotlin is extracted by a dedicated parser: declarations and imports, calls and supertypes, Spring / Micronaut / JAX-RS annotation routes with HANDLED_BY, stereotype / @Inject constructor and field INJECTS, JPA @Entity DATA_ENTITY and repository ACCESSES_DATA, Ktor routes, Retrofit / RestTemplate / WebClient / Ktor-client client ENDPOINTs, and Android components (a class extending an Android framework type in a file importing android / androidx, or carrying @AndroidEntryPoint / @HiltViewModel / @HiltAndroidApp, is an entrypoint). Not read: `.kts` scripts (Gradle KTS) are never parsed; a class extending the app's own base (`: BaseActivity()`), WorkManager workers and @Composable functions are not classified as entrypoints.",
     "grep the symbol across *.kt; for an unclassified Android screen, grep its superclass chain"},
    {"kotlin", "CALLS",
     "Kotlin calls are extracted from declared function bodies; a call on a variable binds when the variable is a typed property, a typed parameter, a typed `val` / `var` or one initialised by a constructor call (`val r = Repo()`); a local initialised any other way, a lambda parameter, bare calls in an INTERFACE default method, inherited methods called bare, calls inside a lambda with receiver (`with(x) { m() }`, `apply { }`) and calls outside a function body (init blocks, secondary-constructor bodies, property initializers / accessors, default argument values) stay unresolved",
     "grep the callee name across *.kt"},
    {"kotlin", "IMPORTS",
     "Kotlin `import a.b.C` / `a.b.C as D` binds to the in-repo declaration only when its simple name is unique in the repo's Java + Kotlin graph (or the file layout mirrors the package); a simple name declared twice leaves the import unbound. `import a.b.*` binds only a file module named for the package's last segment (`b.kt`), and only when that name is unique",
     "grep '^import' in the .kt file"},
    {"kotlin", "INHERITS_FROM",
     "Kotlin supertypes (`: Base()` INHERITS_FROM, `: Iface` IMPLEMENTS) are extracted by simple name and bind through an import, the same file, or a repo-unique type name: a supertype whose simple name is declared twice without an import stays unbound, and a library supertype (AppCompatActivity, JpaRepository) has no node to bind",
     "grep the supertype name across *.kt"},
    {"kotlin", "HANDLED_BY",
     "Javalin `app.get(\"/path\", h)` and WebFlux `.GET(\"/path\", h)` ROUTEs come from a text scan with no HANDLED_BY; a Ktor route is HANDLED_BY the declared function its lambda sits in (not the lambda), and a `fun Route.x()` installed under `route(\"/api\")` elsewhere is named without that prefix",
     "grep for routing { / route(\" / .get(\" in *.kt"},
    {"kotlin", "HTTP_CALLS",
     "Kotlin client ENDPOINTs come from Retrofit interface methods, Spring RestTemplate / WebClient / RestClient calls and Ktor-client verb calls (`client.get(url)`, `client.request(url) { method = HttpMethod.Post }`, in a file importing io.ktor.client) with a literal or templated URL. OkHttp, java.net.http and Fuel calls emit no ENDPOINT; a Ktor builder call without a positional URL (`client.get { url(..) }`), a Ktor `request` whose `method =` is not an `HttpMethod.<X>` constant, and a URL held in a variable are not read; the Retrofit builder's `baseUrl(...)` is not read, so a Retrofit path is taken as root-relative and a base URL carrying a path prefix (`baseUrl(\"https://x/api/\")`) pairs only through the resolver's route-prefix fallback (Medium), or not at all for a prefix outside its API-prefix list",
     "grep OkHttpClient / HttpClient( / Request.Builder / baseUrl( / url( across *.kt"},
};
// Adding or removing a row means changing this number too. The build stops otherwise, so a row
// can't vanish or slip in unnoticed during an edit.
static_assert(std::size(CAVEAT_TABLE) == 35);

// Copies the row's text into strings the note owns and adds the edge count of its category. That
// count covers the whole graph and not just the row's language: the Go and the PHP row for
// IMPLEMENTS get the same number. Rows sharing a category repeat the figure, so the counts of
// several notes must not be added up.
CoverageNote note_of(const CaveatRow& row, const std::map<std::string, uint64_t>& counts) {
  // A lookup that does not insert: the map is shared between rows and const, and a category
  // without edges has no entry in it.
  auto it = counts.find(std::string(row.edge_category));
  // A missing entry means that no such edge was found, so the note says 0. The caveat is still
  // worth showing then, since the gap it describes may be the reason.
  return CoverageNote{std::string(row.language), std::string(row.edge_category),
                      std::string(row.note), std::string(row.verify),
                      it == counts.end() ? 0 : it->second};
}

// Tags are compared exactly, so a language has to be spelt as in the table, for example "c_cpp".
// Rows marked "*" apply even when the set is empty.
bool language_applies(const CaveatRow& row, const std::set<std::string>& langs) {
  return row.language == "*" || langs.contains(std::string(row.language));
}

}  // namespace

// Works from the positions stored in the nodes, not from a list of files. A language shows up only
// if at least one node cell decodes to a position in a file of that language, so source files that
// left no such cell do not count. The set merges all repositories and drops repeats.
std::set<std::string> languages_present(std::span<const graph::RepoGraph> repos) {
  std::set<std::string> out;
  for (const auto& repo : repos) {
    for (const auto& node : repo.nodes) {
      // Cells are tried without looking at their kind first. One that holds something other than a
      // position fails to decode and is passed over like a damaged one.
      for (const auto& cell : node.cells) {
        // A broken payload from disk is skipped, never fatal.
        auto p = graph::decode_position(cell);
        if (!p) continue;
        // A position in a file that has no code language adds nothing to the set.
        if (auto lang = code_language_of_path(p->file)) out.insert(std::string(*lang));
      }
    }
  }
  return out;
}

// Counts the edges of the whole graph by category name. Categories without an edge are absent from
// the map instead of being stored as 0, and note_of relies on that when it supplies the 0 itself.
std::map<std::string, uint64_t> edge_category_counts(const graph::Graph& g) {
  std::map<std::string, uint64_t> out;
  // A new key starts at 0 before the increment, so the first edge gives 1. The key is the text
  // from category_name, and the table's `edge_category` has to be spelt the same way: a row with
  // another spelling compiles, but its count stays 0.
  graph::for_each_edge(g, [&](const graph::Edge& e) { ++out[std::string(graph::category_name(e.category))]; });
  return out;
}

// Builds the full report: every row that applies to the languages found, whatever its category and
// whether or not the graph has such edges. Use coverage_caveats for a selection by category.
CoverageReport coverage(const graph::Graph& g) {
  CoverageReport out;
  auto langs = languages_present(g.repos);
  // These log lines are fixed text and are not derived from the table. When the Kotlin or C/C++
  // rows change their subject, the wording here has to be changed by hand.
  if (langs.contains("kotlin"))
    out.log_lines.emplace_back(
        "[coverage] kotlin: residual rows declared for calls/heritage/imports/routes/http clients");
  if (langs.contains("c_cpp"))
    out.log_lines.emplace_back("[coverage] c_cpp: residual rows declared for calls/imports");
  // Taken once before the loop, because it visits every edge; counting inside would repeat that
  // walk for each row.
  auto counts = edge_category_counts(g);
  for (const auto& row : CAVEAT_TABLE)
    if (language_applies(row, langs)) out.notes.push_back(note_of(row, counts));
  return out;
}

// Turns the build's error strings, each of the form "path: message", into at most one note per
// language and one for Markdown. The errors are grouped by file, so two errors in one Go file and
// one in another make a single Go note that speaks of 2 files. Entries that are neither code nor
// Markdown give no note.
std::vector<CoverageNote> parse_error_notes(std::span<const std::string> parse_errors) {
  // A vector searched in order, not a map, so the notes come out in the order in which each
  // language first had an error. The sets hold each path once. The paths are views into
  // `parse_errors`, whose strings must stay unchanged until the notes are built.
  std::vector<std::pair<std::string_view, std::set<std::string_view>>> files;  // language -> paths
  std::set<std::string_view> docs;  // Markdown left unread (too large, not UTF-8)
  for (const std::string& e : parse_errors) {
    // The first separator ends the path, so "a.go: bad token: x" gives "a.go" although the message
    // holds a second one. An entry without a separator has no path to read and is skipped.
    const size_t cut = e.find(": ");
    if (cut == std::string::npos) continue;
    const std::string_view path = std::string_view(e).substr(0, cut);
    // Looked up from the path alone; the message plays no part in the grouping.
    auto lang = code_language_of_path(path);
    // A Vue component's script is read by the TypeScript parser, whose family it counts in.
    if (!lang && path.ends_with(".vue")) lang = "typescript";
    // The ending is compared in lower case, so "README.MD" counts as well. The size test has to
    // come first: for a path shorter than three characters the subtraction would wrap around and
    // substr would throw. It also leaves out a path that is nothing but ".md".
    if (!lang && path.size() > 3 && vesk::text::ascii_lowered(path.substr(path.size() - 3)) == ".md") docs.insert(path);
    // Has to follow the Markdown test, since a Markdown path normally has no code language and
    // would be dropped before it was recorded.
    if (!lang) continue;
    // A linear search is enough, as there is one entry per language, not per file.
    auto at = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == *lang; });
    // The insertion may move the vector's storage and so invalidate `at`, which is why the
    // iterator that insert returns is taken. It points to the new entry with its still empty set.
    if (at == files.end()) at = files.insert(files.end(), {*lang, {}});
    at->second.insert(path);
  }
  std::vector<CoverageNote> out;
  // The number in the text is the size of the set, that is distinct files and not errors.
  // `edges_found` is 0 because these notes are about files and nothing is counted by edge category
  // here; the "*" category says that any kind of edge may be affected.
  for (const auto& [lang, paths] : files)
    out.push_back(CoverageNote{
        std::string(lang), "*",
        fmt::format("{} file(s) hold declarations or facts the build left out (a failed parse, syntax the "
                    "grammar could not read, a block or nesting the parser does not enter); each is named, "
                    "with what it lost, in the graph's parse_errors",
                    paths.size()),
        "read parse_errors for these files", 0});
  // Comes after the language notes, wherever the Markdown errors stood in the input. Its language
  // is "*" because documentation belongs to no single code language.
  if (!docs.empty())
    out.push_back(CoverageNote{
        "*", "DOCUMENTS",
        fmt::format("{} Markdown file(s) were left unread (larger than the document cap, or not valid "
                    "UTF-8), so no section of theirs DOCUMENTS a symbol; each is named in the graph's "
                    "parse_errors",
                    docs.size()),
        "read parse_errors for these files", 0});
  return out;
}

// Picks the table rows that matter to a question about certain edge categories. A row has to pass
// both tests, language and category. For "CALLS" with "kotlin" the result is the general CALLS
// row, the row for Kotlin as a whole and the Kotlin CALLS row, in that order.
std::vector<CoverageNote> coverage_caveats(const graph::Graph& g,
                                           std::span<const std::string> categories,
                                           const std::optional<std::vector<std::string>>& languages) {
  std::vector<CoverageNote> out;
  // No categories means no notes, not all of them. Returning here also spares the walks over nodes
  // and edges.
  if (categories.empty()) return out;
  // A list given by the caller replaces detection altogether, even when it is empty; then only the
  // rows marked "*" can apply. Without a list the languages are read from the graph, which visits
  // every node cell.
  std::set<std::string> langs = languages ? std::set<std::string>(languages->begin(), languages->end())
                                          : languages_present(g.repos);
  // Counts cover all categories, not just the requested ones, and are taken once for all rows.
  auto counts = edge_category_counts(g);
  for (const auto& row : CAVEAT_TABLE) {
    if (!language_applies(row, langs)) continue;
    // A row about a language as a whole concerns every category, so it is wanted as soon as its
    // language applies.
    bool wanted = row.edge_category == "*";
    // Names are compared exactly and an unknown category simply matches no row. A "*" passed in by
    // the caller is no wildcard: it equals only a row whose own category is "*", so {"*"} does not
    // select the whole table. A category listed twice still yields each row once, because the loop
    // only sets a flag.
    for (const auto& c : categories) wanted = wanted || c == row.edge_category;
    if (wanted) out.push_back(note_of(row, counts));
  }
  return out;
}

// Writes the notes as one array of objects in the order given, so the table order survives into
// the output. An empty span still goes through begin_array and end_array and gives an empty array,
// not an empty text.
std::string coverage_notes_json(std::span<const CoverageNote> notes) {
  json::Writer w;
  w.begin_array();
  for (const auto& n : notes) {
    w.begin_object();
    // The keys repeat the member names of CoverageNote. They are part of the output, so renaming
    // one changes what a reader of the JSON has to look for.
    w.field("language", n.language);
    w.field("edge_category", n.edge_category);
    w.field("note", n.note);
    w.field("verify", n.verify);
    // Written from the number itself and present even when it is 0, so a reader need not tell a
    // missing count from none found.
    w.field("edges_found", n.edges_found);
    w.end_object();
  }
  w.end_array();
  // The text may be taken only now that the object and array calls are all closed. The writer is
  // local and is not used again.
  return w.take();
}

}  // namespace vesk::engine::build::lang_build
