/*
 * Checks the JSON payloads that cells carry: parsing them into structs, writing them back, and
 * reading argument lists or a route method from a whole cell. The from_json parsers refuse bad
 * input with an error, while the cell readers answer with an empty list or nullopt. Span runs from
 * a table; the other tests state their cases inline.
 */
#include "vesk/code_domain/payload_cells.hpp"

#include <gtest/gtest.h>

namespace vesk::code_domain {
namespace payload_cells_test {

struct SpanCase {
  const char* name;
  const char* json;
  std::optional<Span> want;
  // Compared only when want is empty; left as the empty string, it lets a refusal with any message
  // pass.
  const char* error = "";
};

// The largest accepted line number is 4294967295; one more is refused, not wrapped to 0. The
// accepted case ends at 0, so parsing does not demand that end_line follow start_line.
const SpanCase kSpanCases[] = {
    {"position object", R"({"file":"a.ts","start_line":3,"end_line":9})", Span{3, 9}},
    {"array form", "[1,2]", Span{1, 2}},
    {"u32 max", R"({"start_line":4294967295,"end_line":0})", Span{4294967295u, 0}},
    {"trailing whitespace", "{\"start_line\":1,\"end_line\":2} \n\t", Span{1, 2}},
    {"too large", R"({"start_line":4294967296,"end_line":0})", std::nullopt},
    {"negative", R"({"start_line":-1,"end_line":0})", std::nullopt},
    {"fraction", R"({"start_line":1.5,"end_line":2})", std::nullopt},
    {"missing end", R"({"start_line":1})", std::nullopt, "missing field `end_line`"},
    {"duplicate", R"({"start_line":1,"start_line":2,"end_line":3})", std::nullopt,
     "duplicate field `start_line`"},
    {"short array", "[1]", std::nullopt,
     "invalid length 1, expected struct Span with 2 elements"},
    {"second value", R"({"start_line":1,"end_line":2} {})", std::nullopt},
    {"scalar", "3", std::nullopt},
};

TEST(PayloadCells, Span) {
  for (const auto& c : kSpanCases) {
    SCOPED_TRACE(c.name);
    auto got = Span::from_json(c.json);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      if (*c.error) {
        EXPECT_EQ(got.error().message, c.error);
      }
    }
  }
}

TEST(PayloadCells, Argv) {
  // A missing argv reads as an empty list, but bin is required and a field that is present must
  // have the right type.
  auto a = ArgvCellPayload::from_json(R"({"bin":"git"})");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->argv.empty());
  EXPECT_EQ(ArgvCellPayload::from_json(R"({"argv":[]})").error().message, "missing field `bin`");
  EXPECT_FALSE(ArgvCellPayload::from_json(R"({"bin":"git","argv":"push"})"));
  EXPECT_FALSE(ArgvCellPayload::from_json(R"({"bin":null})"));
  ArgvCellPayload p{"git", {{"push"}}};
  EXPECT_EQ(to_json(p), R"({"bin":"git","argv":[["push"]]})");
  EXPECT_EQ(ArgvCellPayload::from_json(to_json(p)), p);
}

TEST(PayloadCells, ArgvCellRoundTripAndRefusals) {
  std::vector<std::vector<std::string>> lists{{"push"}, {"pull", "-r"}};
  auto cell = argv_cell("git", lists);
  EXPECT_EQ(cell.kind, graph::CellType::CODE);
  EXPECT_EQ(argv_from_cell(cell), lists);
  // The bytes that gave two lists above give none under another cell kind.
  EXPECT_TRUE(argv_from_cell(graph::json_cell(graph::CellType::EVIDENCE, cell.payload.data.str())).empty());
  EXPECT_TRUE(argv_from_cell(graph::text_cell(graph::CellType::CODE, "{\"bin\":\"git\"}")).empty());
  EXPECT_TRUE(argv_from_cell(graph::json_cell(graph::CellType::CODE, "{\"argv\":[]}")).empty());
}

TEST(PayloadCells, RpcPackage) {
  // A null package counts as absent; imports may be left out but not set to null.
  auto r = RpcPackageCell::from_json(R"({"go_package":"x/y","package":null})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->go_package, "x/y");
  EXPECT_FALSE(r->package);
  EXPECT_TRUE(r->imports.empty());
  EXPECT_FALSE(RpcPackageCell::from_json(R"({"imports":null})"));
  RpcPackageCell w;
  w.package = "a.b";
  w.java_package = "com.a";
  EXPECT_EQ(to_json(w), R"({"package":"a.b","java_package":"com.a"})");
  // With no field set there is no JSON at all, not an empty object.
  EXPECT_EQ(to_json(RpcPackageCell{}), std::nullopt);
}

TEST(PayloadCells, RouteMethod) {
  using graph::CellType;
  // Plain text is trimmed as well as upper-cased.
  EXPECT_EQ(route_method_of_cell(graph::text_cell(CellType::ROUTE_METHOD, " get \n")), "GET");
  EXPECT_EQ(route_method_of_cell(graph::json_cell(CellType::ROUTE_METHOD, R"({"method":"post"})")),
            "POST");
  EXPECT_EQ(route_method_of_cell(graph::json_cell(CellType::ROUTE_METHOD, R"({"method":1})")),
            std::nullopt);
  EXPECT_EQ(route_method_of_cell(graph::json_cell(CellType::ROUTE_METHOD, R"({"m":"x"})")),
            std::nullopt);
  EXPECT_EQ(route_method_of_cell(graph::json_cell(CellType::ROUTE_METHOD, "{")), std::nullopt);
  // A bytes cell gives no method even when its content spells one.
  EXPECT_EQ(route_method_of_cell(graph::bytes_cell(CellType::ROUTE_METHOD, "GET")), std::nullopt);
}

}  // namespace
}  // namespace vesk::code_domain
