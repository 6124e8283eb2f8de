/*
 * Tests small helper steps of several extractors on hand-built nodes, cells and strings, without
 * running a whole extraction. The checks are independent of each other.
 */
#include "vesk/parsers/code/extractors/collection_steps.hpp"

#include <gtest/gtest.h>

namespace vesk::parsers::code::extractors {
namespace collection_steps_test {

using graph::CellType;

TEST(CollectionSteps, FirstRouteMethod) {
  // The JSON cell has the same type but comes first to prove that only text cells are read; "get"
  // is then upper-cased.
  std::vector<graph::Node> nodes = {
      {7, 0, graph::Confidence::Strong,
       {graph::json_cell(CellType::ROUTE_METHOD, "{}"), graph::text_cell(CellType::ROUTE_METHOD, "get"),
        graph::text_cell(CellType::ROUTE_METHOD, "post")}}};
  EXPECT_EQ(openapi_annot::first_route_method({}, nodes, 7, {}), "GET");
  std::vector<graph::Cell> trailing = {graph::text_cell(CellType::ROUTE_METHOD, "put")};
  // No node has id 8, so the trailing cells decide.
  EXPECT_EQ(openapi_annot::first_route_method({}, nodes, 8, trailing), "PUT");
}

TEST(CollectionSteps, GraphqlSteps) {
  std::string_view src = "// new ApolloClient(\nconst a = ApolloClient(x)\n$ApolloClient(\nc = new ApolloClient<T>({})";
  std::vector<size_t> occ;
  for (size_t at = src.find("ApolloClient"); at != std::string_view::npos; at = src.find("ApolloClient", at + 1))
    occ.push_back(at);
  // Passed over are the commented call, the one without new and the one after $. The returned
  // offset is just past the opening parenthesis, beyond <T>.
  auto args = graphql::first_new_call_args(src, "ApolloClient", occ);
  ASSERT_TRUE(args);
  EXPECT_EQ(src.substr(*args, 2), "{}");
  std::string_view t = "query q$ query";
  // Pairs are begin and end. The q at 6 is followed by $, which counts as part of a word.
  std::vector<std::pair<size_t, size_t>> m = {{0, 5}, {6, 7}, {9, 14}};
  EXPECT_EQ(graphql::whole_word_starts(t, m), (std::vector<size_t>{0, 9}));
}

TEST(CollectionSteps, GrpcKnownMethod) {
  graph::CodeNav nav;
  graph::define(nav, 5, "GetUser", "a::GetUser", graph::NodeKind::METHOD, std::nullopt);
  std::vector<graph::Node> nodes = {
      {5, 0, graph::Confidence::Strong,
       {graph::json_cell(CellType::POSITION, R"({"start_line":4,"end_line":2})")}}};
  std::set<std::string> methods = {"getuser"};
  // A position that starts at 4 and ends at 2 is not usable; adding 2 to 4 makes the node count.
  EXPECT_FALSE(grpc::implements_known_method(nodes, nav, {}, methods));
  nodes[0].cells.push_back(graph::json_cell(CellType::POSITION, R"({"start_line":2,"end_line":4})"));
  EXPECT_TRUE(grpc::implements_known_method(nodes, nav, {}, methods));
  EXPECT_FALSE(grpc::implements_known_method(nodes, nav, {99}, methods));
}

TEST(CollectionSteps, TextSteps) {
  // Only a matching pair of quotes comes off, and the trailing comma yields an empty item.
  EXPECT_EQ(contracts::unquoted_items(" 'a', \"b\" ,',\"x',"),
            (std::vector<std::string>{"a", "b", "'", "\"x'", ""}));
  EXPECT_EQ(nav_routes::strip_param_patterns("/users/:id(\\d+)/(group)"),
            (std::vector<std::string>{"", "users", ":id", "(group)"}));
  std::vector<std::pair<std::string, int>> names = {{"Users", 1}, {"USERS", 2}, {"accounts", 3}};
  constexpr std::string_view kExclude[] = {"users"};
  // Names are lowered before the exclusion, so both spellings of users go.
  lowercase_names_fold(names, kExclude);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].first, "accounts");
}

}  // namespace
}  // namespace vesk::parsers::code::extractors
