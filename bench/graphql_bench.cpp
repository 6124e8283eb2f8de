// The GraphQL extractors per byte and next to the raw parse: over the code and schema files
// below the given folders (each folder on its own line), over hostile files of 100,000 hook
// calls, client constructors or heredoc openers, and over a generated TypeScript / Python /
// C# / Go corpus whose operations, resolvers and client hosts are known. Prints seconds per
// MB, the GraphQL steps' time as a multiple of the raw tree-sitter parse, the hostile-to-
// ordinary ratio per byte, and recall and precision on the corpus.
// With --names the names found below each folder are listed too.
//   vesk_graphql_bench [--names] [folder ...]
#include <time.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/extractor.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/dispatch.hpp"
#include "vesk/parsers/code/language.hpp"
#include "text_rate.hpp"

namespace {

namespace ex = vesk::parsers::code::extractors;
namespace pc = vesk::parsers::code;

// Thread time leaves out waiting and the work of other threads, so only differences taken on one
// thread mean anything.
double cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The path selects the language and the reader. For generated files it is only a label: nothing is
// opened on disk.
struct File {
  std::string path, text;
};

// The GraphQL steps of the step table, in their order, as the file job runs them.
std::vector<const ex::Step*> graphql_steps() {
  // The steps are matched by exact name, so renaming one in the table drops it from the
  // measurement without an error. The pointers are kept in statics by run_steps and print_split,
  // which relies on the step tables living as long as the program.
  std::vector<const ex::Step*> out;
  for (const auto& s : ex::file_steps())
    if (s.name == "graphql operations" || s.name == "graphql schemas") out.push_back(&s);
  for (const auto& s : ex::web_steps())
    if (s.name == "client links") out.push_back(&s);
  return out;
}

// Sets, so a name met in several files counts once. The resolvers set takes every node that is not
// an operation, which includes type names such as Query.
struct Found {
  std::set<std::string> ops, resolvers, hosts;
};

// The comparison is case-sensitive, and .graphqls needs its own test because it does not end in
// .graphql.
bool is_schema_file(const std::string& p) {
  return p.ends_with(".graphql") || p.ends_with(".graphqls") || p.ends_with(".gql");
}

// One file through the GraphQL steps, each timed into `spent` (the presence pass and the
// code guard are the file job's, shared by every step, and not counted); schema files
// through the schema file reader, timed as the last entry.
void run_steps(const File& f, std::string_view lang, Found* found, std::vector<double>& spent) {
  // Built on the first call, outside the timed spans, and reused by all later ones.
  static const auto steps = graphql_steps();
  // One slot per step plus a last one for schema files. On a vector that already has this size,
  // resize keeps the values, so repeated calls with the same vector add up.
  spent.resize(steps.size() + 1);
  if (is_schema_file(f.path)) {
    double c0 = cpu();
    auto x = ex::graphql::extract_sdl_file(f.text, 1, 1);
    spent.back() += cpu() - c0;
    // A null `found` means the call is for timing only. In both branches names are collected after
    // the clock has been read, so the set inserts do not count as extractor time.
    if (found)
      for (const auto& n : x.nodes) found->resolvers.insert(x.nav.names.at(n.id));
    return;
  }
  // The guard and the needles are made before any step's clock starts. The input holds pointers to
  // these locals, so they must outlive the loop over the steps.
  auto guard = ex::code_guard::make_file_guard(f.text, f.path);
  const ex::NeedlePresence needles = ex::find_needles(f.text);
  ex::StepInput in{f.text, f.path, lang, 1, 1, &guard, nullptr};
  in.needles = &needles;
  for (size_t k = 0; k < steps.size(); ++k) {
    const ex::Step* step = steps[k];
    // A step that does not apply to the language is skipped, leaving its slot unchanged, so the
    // indexes of `spent` stay in line with the step list.
    if (step->name == "client links" && !ex::is_web_language(lang)) continue;
    double c0 = cpu();
    auto frag = step->run(in);
    spent[k] += cpu() - c0;
    if (!found) continue;
    for (const auto& n : frag.nodes) {
      // at() throws if a node has no entry in the fragment's kinds or names, so a broken fragment
      // stops the run rather than skewing the scores.
      auto kind = frag.nav.kinds.at(n.id);
      auto& into = kind == vesk::graph::NodeKind::GRAPHQL_OPERATION ? found->ops : found->resolvers;
      into.insert(frag.nav.names.at(n.id));
    }
    // Client hosts do not come as nodes of their own; they are read from the facts attached to
    // nodes.
    for (const auto& [node, facts] : frag.nav.facts)
      for (const auto& fact : facts)
        if (const auto* h = std::get_if<vesk::graph::FactClientHost>(&fact)) found->hosts.insert(h->host);
  }
}

// Times the needle search by itself, one pass per file, since run_steps leaves it out.
double presence_seconds(const std::vector<File>& files) {
  double c0 = cpu();
  size_t sink = 0;
  for (const auto& f : files) sink += ex::find_needles(f.text).any;
  // Using the sum keeps the compiler from dropping the calls as dead code. The condition is not
  // expected to hold, so normally nothing is printed.
  if (sink == size_t(-1)) std::printf("#");
  return cpu() - c0;
}

// `bytes` counts a file once per timed round, so that dividing the seconds by it gives a true
// rate, while `files` counts it once.
struct Timed {
  double raw = 0, steps = 0;
  std::vector<double> per_step;  // the GraphQL steps in order, then the schema files
  size_t bytes = 0, files = 0;
  Found found;
};

// Raw parse and GraphQL steps over the files, each file `rounds` times.
Timed time_files(const std::vector<File>& files, int rounds = 1) {
  Timed t;
  TSParser* parser = ts_parser_new();
  for (const auto& f : files) {
    // Schema files keep this name and skip the raw parse: they add to the step time and the bytes
    // but nothing to `raw`.
    std::string_view lang = "graphql";
    if (!is_schema_file(f.path)) {
      auto l = pc::language_for_path(f.path);
      // A file without a known language, a grammar or a parser that accepts the grammar is left
      // out entirely, so it adds neither bytes nor time.
      if (!l) continue;
      lang = *l;
      const auto* def = pc::find_language(lang);
      if (!def || !def->grammar || !ts_parser_set_language(parser, def->grammar())) continue;
      double c0 = cpu();
      // The null old tree makes each round a full parse instead of an incremental one. Freeing the
      // tree is inside the timed span too.
      for (int r = 0; r < rounds; ++r)
        if (TSTree* tree = ts_parser_parse_string(parser, nullptr, f.text.data(), static_cast<uint32_t>(f.text.size())))
          ts_tree_delete(tree);
      t.raw += cpu() - c0;
    }
    // The first run collects the names and its times are thrown away; it also warms the caches.
    // With 5 rounds the steps therefore run 6 times, and 5 of those runs reach per_step, matching
    // the factor applied to the bytes.
    std::vector<double> first;
    run_steps(f, lang, &t.found, first);
    for (int r = 0; r < rounds; ++r) run_steps(f, lang, nullptr, t.per_step);
    t.bytes += f.text.size() * static_cast<size_t>(rounds);
    ++t.files;
  }
  ts_parser_delete(parser);
  for (double x : t.per_step) t.steps += x;
  return t;
}

// A megabyte is 1,000,000 bytes here: 0.5 s over 2,000,000 bytes gives 0.25. No bytes gives 0
// rather than a division by zero.
double per_mb(double s, size_t bytes) { return bytes ? s / (static_cast<double>(bytes) / 1e6) : 0; }

// With the error_code overloads a missing or unreadable root does not throw: the iterator starts
// at the end and the result is empty.
std::vector<File> read_tree(const std::string& root) {
  std::vector<File> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file()) continue;
    std::string p = it->path().string();
    if (!is_schema_file(p) && !pc::language_for_path(p)) continue;
    // Binary mode keeps line endings as they are, so sizes and rates refer to the bytes on disk.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    out.push_back({p, ss.str()});
  }
  return out;
}

// ---- the generated corpus ----

struct Corpus {
  // Each generator writes its source text and the expected names side by side. A change to a name
  // in the text needs the same change in `expected`, or the scores drop although the extractors
  // are unchanged.
  std::vector<File> files;
  Found expected;
};

std::string n(size_t i) { return std::to_string(i); }

// One Apollo client file with k named queries, each used by a hook, and one client host. For i = 3
// and r = 2 the expected operation is GetItem3_2.
void ts_client(Corpus& c, size_t i, size_t k) {
  std::ostringstream s;
  s << "import { gql, useQuery, useMutation, ApolloClient } from '@apollo/client';\n";
  s << "export const client" << i << " = new ApolloClient({ uri: 'https://api" << i << ".shop.io/graphql', cache });\n";
  for (size_t r = 0; r < k; ++r) {
    s << "const Q" << r << " = gql`\n  query GetItem" << i << "_" << r << "($id: ID!) {\n    item" << i << "_" << r
      << "(id: $id) { id name }\n  }\n`;\n";
    s << "export function useItem" << r << "(id: string) {\n  const { data } = useQuery(Q" << r
      << ", { variables: { id } });\n  return data;\n}\n";
    c.expected.ops.insert("GetItem" + n(i) + "_" + n(r));
  }
  // A decoy: the calls stand in a comment and nothing from them is expected, so a name taken from
  // here lowers precision.
  s << "// helpers that are no GraphQL: request(url); query('x'); useState(0);\n";
  // The host is expected bare, without the scheme and the /graphql path of the uri.
  c.expected.hosts.insert("api" + n(i) + ".shop.io");
  c.files.push_back({"web/src/client" + n(i) + ".ts", s.str()});
}

// Covers two ways to declare a server in TypeScript: decorated class methods, and a schema written
// in a gql template.
void ts_server(Corpus& c, size_t i, size_t k) {
  std::ostringstream s;
  s << "import { Resolver, Query, Mutation, Args } from '@nestjs/graphql';\n\n";
  s << "@Resolver(() => Item)\nexport class ItemResolver" << i << " {\n";
  for (size_t r = 0; r < k; ++r) {
    s << "  @Query(() => Item)\n  async item" << i << "_" << r << "(@Args('id') id: string): Promise<Item> {\n"
      << "    return this.items.find(id);\n  }\n";
    s << "  @Mutation(() => Item)\n  saveItem" << i << "_" << r << "(@Args('input') input: ItemInput) {\n"
      << "    return this.items.save(input);\n  }\n";
    c.expected.resolvers.insert("item" + n(i) + "_" + n(r));
    c.expected.resolvers.insert("saveItem" + n(i) + "_" + n(r));
  }
  s << "}\n";
  // The root types are findings too. As the set is shared by all generators, Query and Mutation
  // count once for the whole corpus, not once per file.
  c.expected.resolvers.insert("Query");
  c.expected.resolvers.insert("Mutation");
  c.files.push_back({"api/src/item" + n(i) + ".resolver.ts", s.str()});
  // The same gql tag that holds operations in ts_client holds type definitions here, so these
  // fields must come out as resolvers and not as operations.
  std::ostringstream t;
  t << "import { gql } from 'graphql-tag';\nexport const typeDefs = gql`\n  type Query {\n";
  for (size_t r = 0; r < k; ++r) t << "    listing" << i << "_" << r << "(first: Int): [Listing!]!\n";
  t << "  }\n`;\n";
  for (size_t r = 0; r < k; ++r) c.expected.resolvers.insert("listing" + n(i) + "_" + n(r));
  c.files.push_back({"api/src/schema" + n(i) + ".ts", t.str()});
}

// The class docstring contains a decorated method named hidden that is not in `expected`; it
// checks that code inside a string is not read as a field.
void python_server(Corpus& c, size_t i, size_t k) {
  std::ostringstream s;
  s << "import strawberry\n\n\n@strawberry.type\nclass Query:\n    \"\"\"Root query.\n\n    @strawberry.field\n"
    << "    def hidden(self): ...\n    \"\"\"\n";
  for (size_t r = 0; r < k; ++r) {
    s << "    @strawberry.field\n    def order_of_" << i << "x" << r << "(self, info, order_id: int) -> Order:\n"
      << "        return load(order_id)\n\n";
    s << "    shipment_of_" << i << "x" << r << ": Shipment = strawberry.field(resolver=get_shipment)\n";
    // The expected name is the camelCase form: order_of_0x1 becomes orderOf0x1. The x keeps the
    // two numbers apart once underscores are gone, so 1x11 and 11x1 stay different names.
    c.expected.resolvers.insert("orderOf" + n(i) + "x" + n(r));
    c.expected.resolvers.insert("shipmentOf" + n(i) + "x" + n(r));
  }
  c.expected.resolvers.insert("Query");
  c.files.push_back({"svc/py/schema" + n(i) + ".py", s.str()});
  std::ostringstream g;
  // Each field is declared here and gets its resolve_ method in a second loop. Both stand for one
  // expected name such as payFor0x1; a separate name for the method would count as extra.
  g << "import graphene\n\n\nclass Mutation(graphene.ObjectType):\n";
  for (size_t r = 0; r < k; ++r) {
    g << "    pay_for_" << i << "x" << r << " = graphene.Field(Payment, amount=graphene.Int())\n";
    c.expected.resolvers.insert("payFor" + n(i) + "x" + n(r));
  }
  for (size_t r = 0; r < k; ++r)
    g << "\n    def resolve_pay_for_" << i << "x" << r << "(self, info, amount):\n        return charge(amount)\n";
  c.expected.resolvers.insert("Mutation");
  c.files.push_back({"svc/py/payments" + n(i) + ".py", g.str()});
}

// Covers an extension type whose public methods are fields, and a client that sends its query as a
// string.
void csharp_files(Corpus& c, size_t i, size_t k) {
  std::ostringstream s;
  s << "using HotChocolate;\nusing HotChocolate.Types;\n\nnamespace Shop.Api" << i << ";\n\n"
    << "[ExtendObjectType(typeof(Query))]\npublic class CustomerQueries" << i << "\n{\n";
  for (size_t r = 0; r < k; ++r) {
    s << "    /// <summary>Finds a customer.</summary>\n"
      << "    public async Task<Customer> GetCustomer" << i << "x" << r << "Async([ID] int id, CancellationToken ct)\n"
      << "        => await _db.Customers.FindAsync(id, ct);\n";
    // The expected field name drops the Get prefix and the Async suffix and starts in lower case:
    // GetCustomer0x1Async becomes customer0x1.
    c.expected.resolvers.insert("customer" + n(i) + "x" + n(r));
  }
  // Two more decoys, a void method and a private one; neither is expected as a field.
  s << "    public void Log(string message) { }\n    private int Secret() => 0;\n}\n";
  c.expected.resolvers.insert("Query");
  c.files.push_back({"dotnet/Api/CustomerQueries" + n(i) + ".cs", s.str()});
  // The operation sits in a verbatim string inside an object initializer, so the name has to be
  // found in the string and not in the surrounding C#.
  std::ostringstream q;
  q << "using GraphQL.Client.Http;\nusing GraphQL;\n\npublic class CustomerClient" << i << "\n{\n";
  for (size_t r = 0; r < k; ++r) {
    q << "    public Task<Customer> Fetch" << r << "(int id) {\n"
      << "        var request = new GraphQLRequest\n        {\n            Query = @\"query FetchCustomer" << i << "x"
      << r << "($id: Int!) { customer(id: $id) { name } }\",\n            Variables = new { id }\n        };\n"
      << "        return _client.SendQueryAsync<Customer>(request);\n    }\n";
    c.expected.ops.insert("FetchCustomer" + n(i) + "x" + n(r));
  }
  q << "}\n";
  c.files.push_back({"dotnet/Client/CustomerClient" + n(i) + ".cs", q.str()});
}

// The package is imported under the alias gql, and the query is a raw string that starts on the
// line after the call.
void go_client(Corpus& c, size_t i, size_t k) {
  std::ostringstream s;
  s << "package inventory\n\nimport (\n\t\"context\"\n\n\tgql \"github.com/machinebox/graphql\"\n)\n\n";
  for (size_t r = 0; r < k; ++r) {
    s << "func Stock" << r << "(ctx context.Context, c *gql.Client) error {\n"
      << "\treq := gql.NewRequest(`\n\t\tquery StockLevel" << i << "_" << r << "($sku: String!) {\n"
      << "\t\t\tstock(sku: $sku) { level }\n\t\t}\n\t`)\n"
      << "\treturn c.Run(ctx, req, nil)\n}\n\n";
    c.expected.ops.insert("StockLevel" + n(i) + "_" + n(r));
  }
  c.files.push_back({"go/inventory/stock" + n(i) + ".go", s.str()});
}

// Each i yields 8 files, so corpus(40, 6) holds 320 files, 720 operations, 1682 resolver names and
// 40 hosts. ts_client must stay first: main takes files[0] as its ordinary TypeScript text.
Corpus corpus(size_t files, size_t k) {
  Corpus c;
  for (size_t i = 0; i < files; ++i) {
    ts_client(c, i, k);
    ts_server(c, i, k);
    python_server(c, i, k);
    csharp_files(c, i, k);
    go_client(c, i, k);
  }
  return c;
}

// Recall and precision of one kind of finding against what the corpus holds.
void score(const char* what, const std::set<std::string>& expected, const std::set<std::string>& found) {
  // With 4 names expected, 5 found and 3 in both, recall is 0.75 and precision 0.60. An empty side
  // scores 1.0, as there is nothing to miss or to get wrong.
  size_t hit = 0;
  for (const auto& e : expected) hit += found.count(e);
  double recall = expected.empty() ? 1.0 : static_cast<double>(hit) / static_cast<double>(expected.size());
  double precision = found.empty() ? 1.0 : static_cast<double>(hit) / static_cast<double>(found.size());
  std::printf("corpus %s expected=%zu found=%zu recall=%.2f precision=%.2f\n", what, expected.size(), found.size(),
              recall, precision);
  // One counter limits both lists. It also advances for missed names that are not printed, so one
  // miss leaves room for 5 extras, while 6 or more misses leave room for none.
  size_t shown = 0;
  for (const auto& e : expected)
    if (!found.count(e) && shown++ < 3) std::printf("  missed %s\n", e.c_str());
  for (const auto& f : found)
    if (!expected.count(f) && shown++ < 6) std::printf("  extra %s\n", f.c_str());
}

// Each step's time as a multiple of the raw parse.
void print_split(const Timed& t) {
  // The same list in the same order as in run_steps, so index k names the step it timed. The one
  // index past the end is the schema file slot.
  static const auto steps = graphql_steps();
  std::string split;
  for (size_t k = 0; k < t.per_step.size(); ++k)
    split += " [" + std::string(k < steps.size() ? steps[k]->name : "schema files") +
             "]=" + std::to_string(t.raw > 0 ? t.per_step[k] / t.raw : 0.0).substr(0, 5);
  std::printf("  over_raw:%s\n", split.c_str());
}

void list(const char* what, const std::set<std::string>& names) {
  std::string line;
  for (const auto& n : names) line += " " + n;
  std::printf("  %s:%s\n", what, line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The flag is recognised only as the first argument; anywhere else it would be taken for a
  // folder.
  bool names = argc > 1 && std::string_view(argv[1]) == "--names";
  for (int a = names ? 2 : 1; a < argc; ++a) {
    auto files = read_tree(argv[a]);
    Timed t = time_files(files);
    // time_files ran with one round here, so this single pass can be compared directly with t.raw.
    double presence = presence_seconds(files);
    std::printf(
        "folder=%s files=%zu mb=%.2f raw_s_per_mb=%.4f graphql_s_per_mb=%.5f graphql_over_raw=%.3f "
        "presence_over_raw=%.3f ops=%zu resolvers=%zu hosts=%zu\n",
        argv[a], t.files, static_cast<double>(t.bytes) / 1e6, per_mb(t.raw, t.bytes), per_mb(t.steps, t.bytes),
        t.raw > 0 ? t.steps / t.raw : 0.0, t.raw > 0 ? presence / t.raw : 0.0, t.found.ops.size(),
        t.found.resolvers.size(), t.found.hosts.size());
    print_split(t);
    if (names) {
      list("ops", t.found.ops);
      list("resolvers", t.found.resolvers);
      list("hosts", t.found.hosts);
    }
  }

  Corpus c = corpus(40, 6);
  // Five rounds, because one pass over the small generated files would be a short span to time.
  Timed t = time_files(c.files, 5);
  std::printf("corpus files=%zu mb=%.2f raw_s_per_mb=%.4f graphql_s_per_mb=%.5f graphql_over_raw=%.3f\n",
              c.files.size(), static_cast<double>(t.bytes) / 1e6, per_mb(t.raw, t.bytes), per_mb(t.steps, t.bytes),
              t.raw > 0 ? t.steps / t.raw : 0.0);
  print_split(t);
  // The scores use the names from the untimed first run, so the number of rounds does not affect
  // them.
  score("ops", c.expected.ops, t.found.ops);
  score("resolvers", c.expected.resolvers, t.found.resolvers);
  score("hosts", c.expected.hosts, t.found.hosts);

  // A hostile file holds 100,000 of its unit; the ordinary one is as large.
  constexpr size_t kUnits = 100'000;
  // Both texts start with this import, so a step that looks at the imports first sees the same
  // ones in the hostile and in the ordinary file.
  const std::string header = "import { gql, useQuery, createClient } from '@apollo/client';\n";
  struct Unit {
    const char* name;
    std::string text;
  };
  // Each unit comes with and without a newline: one line of 100,000 openers, or 100,000 short
  // lines. This shows whether the cost depends on the length of a line or on the number of lines.
  const Unit units[] = {{"useQuery(", "useQuery("},        {"useQuery(\\n", "useQuery(\n"},
                        {"createClient({", "createClient({"}, {"createClient({\\n", "createClient({\n"},
                        {"<<~GQL", "<<~GQL"},              {"<<~GQL\\n", "<<~GQL\n"}};
  for (const auto& u : units) {
    std::string hostile = header;
    for (size_t k = 0; k < kUnits; ++k) hostile += u.text;
    const std::string& unit = c.files[0].text;
    // The division tells how many whole ordinary files fit into the hostile body, and the + 1
    // rounds up. The ordinary text is rebuilt for each unit because the units differ in length.
    std::string ordinary = header + vesk::bench::repeat(unit, (hostile.size() - header.size()) / unit.size() + 1);
    Timed base = time_files({{"web/ordinary.ts", ordinary}});
    Timed h = time_files({{"web/hostile.ts", hostile}});
    // The rates are per byte, so the two files need not match exactly in size. A ratio near 1
    // means that the openers cost no more than normal code; work that grows with the square of
    // their number would push it far up.
    double b = per_mb(base.steps, base.bytes), x = per_mb(h.steps, h.bytes);
    std::printf("hostile unit=\"%s\" mb=%.2f s_per_mb=%.5f ordinary_s_per_mb=%.5f over_ordinary=%.2f\n", u.name,
                static_cast<double>(h.bytes) / 1e6, x, b, b > 0 ? x / b : 0.0);
  }
  return 0;
}
