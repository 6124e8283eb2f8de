/*
 * Checks the scan for GraphQL resolvers written as classes with Strawberry, Graphene and
 * HotChocolate. An import decides which library applies, root classes are then found by decorator,
 * base class, attribute or name, and their members become field records below them. The records
 * are compared as one ordered string, so a missing or surplus field or a wrong line shows up at
 * once. Counters for roots, fields and rejected needles are checked beside them, and the Python
 * name helpers also have direct cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/parsers/code/extractors/graphql.hpp"

namespace gq = vesk::parsers::code::extractors::graphql;

namespace graphql_resolver_classes_test {

// "name@line" per record, in record order.
std::string records(const gq::ResolverScan& scan) {
  std::string out;
  for (const auto& r : scan.records) out += r.name + "@" + std::to_string(r.line) + " ";
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(GraphqlResolverClasses, Strawberry) {
  // The numbers beside the rows are the zero-based lines used in the expected records. The sample
  // mixes real members with look-alikes: an attribute inside a docstring, an annotation with no
  // strawberry call, a function outside the class, and decorators stacked between @strawberry.type
  // and its class.
  const std::string text =
      "import strawberry\n"                                          // 0
      "\n"                                                           // 1
      "@strawberry.type\n"                                           // 2
      "class Query:\n"                                               // 3
      "    @strawberry.field\n"                                      // 4
      "    def user_name(self) -> str: ...\n"                        // 5
      "    @strawberry.field(\n"                                     // 6
      "        description='x, (y',\n"                               // 7
      "        name=\"allUsers\")\n"                                  // 8
      "    async def get_all(self) -> list: ...\n"                   // 9
      "    posts: list = strawberry.field(resolver=get_posts)\n"     // 10
      "    \"\"\"doc\n"                                              // 11
      "    hidden: int = strawberry.field()\n"                       // 12
      "    \"\"\"\n"                                                 // 13
      "    plain: int\n"                                             // 14
      "    @strawberry.field (name='spaced')\n"                      // 15
      "    def _private(self): ...\n"                                // 16
      "    label: str = strawberry.field(name='bad-name')\n"         // 17
      "        # deeper lines are no members\n"                      // 18
      "def outside(): ...\n"                                         // 19
      "@strawberry.type\n"                                           // 20
      "@other\n"                                                     // 21
      "@other2\n"                                                    // 22
      "class Mutation:\n"                                            // 23
      "    @strawberry.mutation\n"                                   // 24
      "    def add_user(self): ...\n"                                // 25
      "@strawberry.type\n"                                           // 26
      "\n"                                                           // 27
      "@a\n@b\n@c\n"                                                 // 28-30
      "class Subscription:\n"                                        // 31
      "    @strawberry.subscription\n"                               // 32
      "    def ticks(self): ...\n";                                  // 33
  auto scan = gq::scan_code_first_resolvers(text, "python");
  EXPECT_EQ(scan.import, gq::ResolverImport::strawberry);
  // A decorated field is placed at its def, so the name read on row 8 appears as allUsers@9. On
  // row 15 the space before the parenthesis leaves the name unread, and _private becomes Private.
  // 'bad-name' is no valid GraphQL name, so label keeps its member name. Mutation is reached
  // across two other decorators, but Subscription is not, with a blank line and three decorators
  // in between, and its ticks field goes with it.
  EXPECT_EQ(records(scan), "Query@3 userName@5 allUsers@9 posts@10 Private@16 label@17 Mutation@23 addUser@25");
  EXPECT_EQ(scan.roots, (std::vector<std::string>{"Query", "Mutation"}));
  // Counts fields without their root classes: five under Query and one under Mutation.
  EXPECT_EQ(scan.fields, 6u);
  EXPECT_EQ(scan.total, 4u);  // three "@strawberry.type", one "@strawberry.mutation"
  // The Subscription that was not reached is left out silently and does not count as a rejected
  // position.
  EXPECT_EQ(scan.rejected_position, 0u);
}

TEST(GraphqlResolverClasses, Graphene) {
  // The schema call on the last row turns auto_camelcase off for the whole sample, although it
  // follows the classes it affects.
  const std::string text =
      "from graphene import ObjectType, relay\n"                     // 0
      "import graphene\n"                                            // 1
      "\n"                                                           // 2
      "class Query(ObjectType, Node):\n"                             // 3
      "    users = graphene.List(User)\n"                            // 4
      "    user_by_id = graphene.Field(User, name=\"byId\")\n"       // 5
      "    first_name = String()\n"                                  // 6
      "    total = relay.ConnectionField(X)\n"                       // 7
      "    misc = custom.Thing(Y)\n"                                 // 8
      "    other = custom.String(Y)\n"                               // 9
      "\n"                                                           // 10
      "    def resolve_users(self, info):\n"                         // 11
      "        return []\n"                                          // 12
      "    def resolve_orphan(self, info): ...\n"                    // 13
      "class Mutation(MyBase):\n"                                    // 14
      "    save = graphene.Field(X)\n"                               // 15
      "schema = graphene.Schema(query=Query, auto_camelcase = False)\n";
  auto scan = gq::scan_code_first_resolvers(text, "python");
  EXPECT_EQ(scan.import, gq::ResolverImport::graphene);
  // users is declared on row 4 but has a resolver, so it is reported at resolve_users on row 11
  // and sorts after the others. byId comes from the name argument, and first_name stays as written
  // because camel case is off. Types reached through custom are not accepted, even custom.String.
  // resolve_orphan has no declared field, and MyBase is not ObjectType, so neither that resolver
  // nor the Mutation class is recorded.
  EXPECT_EQ(records(scan), "Query@3 byId@5 first_name@6 total@7 users@11");
  EXPECT_EQ(scan.total, 0u);  // no counted needle, records all the same

  // With no schema call camel case is on by default, so a_b becomes aB.
  auto camel = gq::scan_code_first_resolvers("import graphene\nclass Query(graphene.ObjectType):\n  a_b = graphene.Int()\n",
                                             "python");
  EXPECT_EQ(records(camel), "Query@1 aB@2");
  // strawberryx is another module, so the decorator below it is counted as rejected for lack of an
  // import.
  EXPECT_EQ(gq::scan_code_first_resolvers("import strawberryx\n@strawberry.type\nclass Query: ...", "python").rejected_import, 1u);
}

TEST(GraphqlResolverClasses, PythonNames) {
  // The name is split at underscores and each later piece is capitalized, while an empty later
  // piece becomes one underscore. So a__b splits into a, nothing and b, which gives a_B, and
  // trailing_ is unchanged. Capitals follow Unicode: ß turns into SS.
  const std::pair<const char*, const char*> kCamel[] = {
      {"user_name", "userName"}, {"get_user_by_id", "getUserById"}, {"_private", "Private"},
      {"a__b", "a_B"},           {"trailing_", "trailing_"},          {"ünder_ärger", "ünderÄrger"},
      {"x_ßa", "xSSa"},
  };
  for (const auto& [member, field] : kCamel) EXPECT_EQ(gq::python_field_name(member, std::nullopt, true), field);
  EXPECT_EQ(gq::python_field_name("a_b", std::nullopt, false), "a_b");
  // A name given explicitly is used as it is, even with camel case on.
  EXPECT_EQ(gq::python_field_name("a_b", std::string("given"), true), "given");

  // The argument list may run over several lines, so the reader gets the lines, a start index and
  // the rest of the first line.
  std::vector<std::string_view> lines = {"x = graphene.Field(", "  X, name = 'late',", ")"};
  EXPECT_EQ(gq::python_name_argument(lines, 0, "("), "late");
  std::vector<std::string_view> nested = {"x = f(g(name='inner'), name=unquoted)"};
  // The quoted name belongs to the inner call g, and the outer one is not a string literal, so
  // neither is taken.
  EXPECT_EQ(gq::python_name_argument(nested, 0, "(g(name='inner'), name=unquoted)"), std::nullopt);
  EXPECT_EQ(gq::python_def_name("async  def  go (self)"), "go");
  // def must be a whole word; define only begins with it.
  EXPECT_EQ(gq::python_def_name("define(x)"), std::nullopt);
  // The commas and brackets of the annotation are stepped over, and only the text after the equals
  // sign is returned as the value.
  auto attr = gq::python_class_attribute("items: Dict[str, int] = strawberry.field()");
  ASSERT_TRUE(attr);
  EXPECT_EQ(attr->first, "items");
  EXPECT_EQ(attr->second, "strawberry.field()");
  // A comparison is not an assignment.
  EXPECT_EQ(gq::python_class_attribute("flag == True"), std::nullopt);
  EXPECT_EQ(gq::strawberry_field_rest("strawberry.fields"), std::nullopt);
  EXPECT_EQ(gq::graphene_resolver_field("  def resolve_(self): ..."), "");
}

TEST(GraphqlResolverClasses, HotChocolate) {
  // The class on row 3 extends Query although its own name differs. Its members cover what makes a
  // field: public methods that return a value and public properties count, while void or bare Task
  // results, a static method in a non-static class, ignored or private members, constructors,
  // overrides, plain fields and nested classes do not.
  const std::string text =
      "using HotChocolate.Types;\n"                                        // 0
      "namespace Shop {\n"                                                 // 1
      "  [ExtendObjectType(typeof(Query))]\n"                              // 2
      "  public class UserQueries {\n"                                     // 3
      "    public Task<User> GetMeAsync() => null;\n"                      // 4
      "    public User GetUser(int id) { return null; }\n"                 // 5
      "    public string HTMLParser { get; set; }\n"                       // 6
      "    public IDs IDs => null;\n"                                      // 7
      "    public void Log() {}\n"                                         // 8
      "    public Task SaveAsync() => null;\n"                             // 9
      "    public static int Count() => 0;\n"                              // 10
      "    [GraphQLIgnore] public int Hidden() => 0;\n"                    // 11
      "    [GraphQLName(\"exact_Name\")] public int Renamed() => 0;\n"     // 12
      "    private int Secret() => 0;\n"                                   // 13
      "    public UserQueries() {}\n"                                      // 14
      "    public override string ToString() => \"\";\n"                   // 15
      "    public int Getter() => 0; public int GetAsync() => 0;\n"        // 16
      "    public int Field;\n"                                            // 17
      "    public class Inner { public int Deep() => 0; }\n"               // 18
      "  }\n"                                                              // 19
      "  [ExtendObjectType(Name = \"Mutation\")]\n"                        // 20
      "  public class M { public bool Login(string u) => true; }\n"        // 21
      "  [HotChocolate.Types.ExtendObjectTypeAttribute<Subscription>] class S { public int Tick() => 0; }\n"  // 22
      "  [ExtendObjectType(typeof(Other))] public class Query { public int Ping() => 0; }\n"  // 23
      "  // [QueryType] in a comment\n"                                    // 24
      "#if DEBUG\n"                                                        // 25
      "  public class Subscription { }\n"                                  // 26
      "#endif\n"                                                           // 27
      "}\n"                                                                // 28
      "public static class Mutation { public static int Bump() => 0; }\n"; // 29
  auto scan = gq::scan_code_first_resolvers(text, "csharp");
  EXPECT_EQ(scan.import, gq::ResolverImport::hotchocolate);
  // Field names lose a leading Get and a trailing Async: GetMeAsync gives me. Getter is one word
  // and stays whole, and GetAsync gives async, since stripping both would leave nothing. A leading
  // run of capitals is lowered except for the one that starts the next word, so HTMLParser gives
  // htmlParser and IDs gives iDs. A GraphQLName value is kept exactly. Each root gets one record,
  // at its first class, so ping and bump appear without a second Query or Mutation.
  EXPECT_EQ(records(scan),
            "Query@3 me@4 user@5 htmlParser@6 iDs@7 exact_Name@12 getter@16 async@16 Mutation@21 login@21 "
            "Subscription@22 tick@22 ping@23 bump@29");
  // Roots are listed once each, in the order in which they were first seen.
  EXPECT_EQ(scan.roots, (std::vector<std::string>{"Query", "Mutation", "Subscription"}));
  EXPECT_EQ(scan.total, 7u);
  // The one rejected position is the QueryType attribute inside the comment on row 24.
  EXPECT_EQ(scan.rejected_position, 1u);

  // HotChocolateX merely starts with the right namespace, so the gate stays shut and the attribute
  // counts as rejected by import.
  auto nogate = gq::scan_code_first_resolvers("using HotChocolateX;\n[QueryType] public class Q {}", "csharp");
  EXPECT_EQ(nogate.rejected_import, 1u);
  EXPECT_EQ(nogate.import, gq::ResolverImport::none);
  // Static, aliased and tab-separated using forms must open the gate too. Each then gives two
  // records, the class and its field a, because a class named Query is a root without an
  // attribute.
  const char* kGates[] = {"global using static HotChocolate;", "using HC = HotChocolate.Types;", "using\tHotChocolate;"};
  for (const char* gate : kGates)
    EXPECT_EQ(gq::scan_code_first_resolvers(std::string(gate) + "\nclass Query { public int A() => 0; }", "csharp")
                  .records.size(),
              2u)
        << gate;
}

}  // namespace
