/*
 * Builds contract nodes from API documentation written in source code and compares their stored
 * JSON as exact text. The first tests cover the building blocks: status codes, annotations and
 * argument tokens. The others run extract on one sample for each of springdoc, swashbuckle,
 * nestjs, swaggo and rswag. The Java and C# samples come with a hand-built parse, whose positions
 * and HANDLED_BY edge link an annotated method to its route; the remaining three pass an empty
 * parse, so the route has to come from the text itself.
 */
#include <gtest/gtest.h>

#include "openapi/annot_model.hpp"
#include "vesk/graph/ids.hpp"

namespace vesk::parsers::code::extractors::openapi_annot {
namespace openapi_annot_test {

// Meant for nodes that carry an ORIGIN cell, since the found pointer is dereferenced at once. The
// payload is a JSON string, so key order and omitted keys are checked too.
std::string origin(const graph::Node& n) {
  return graph::find_cell(n.cells, graph::CellType::ORIGIN)->payload.data;
}

// The kind keeps bare words apart from quoted text, which matters for status codes: the range 2XX
// is accepted when quoted and refused as a bare word.
ArgToken ident(std::string t) { return {ArgToken::Kind::Ident, std::move(t), 0}; }
ArgToken str(std::string t) { return {ArgToken::Kind::Str, std::move(t), 0}; }

TEST(AnnotScan, StatusCodes) {
  EXPECT_EQ(status_code_of(str("200")), "200");
  EXPECT_EQ(status_code_of(ident("200")), "200");
  EXPECT_EQ(status_code_of(ident("2XX")), std::nullopt);
  EXPECT_EQ(status_code_of(str("2XX")), "2XX");
  // Named constants are read in two ways: from the digits inside the name, as here, or by looking
  // the name up, as with NOT_FOUND. An unlisted name, an unknown prefix or a number out of range
  // such as 600 gives nothing instead of a guess.
  EXPECT_EQ(status_code_of(ident("StatusCodes.Status404NotFound")), "404");
  EXPECT_EQ(status_code_of(ident("HttpStatus.NOT_FOUND")), "404");
  EXPECT_EQ(status_code_of(ident("HttpStatus.I_AM_A_TEAPOT")), std::nullopt);
  EXPECT_EQ(status_code_of(ident("600")), std::nullopt);
  EXPECT_EQ(status_code_of(ident("HttpStatusCode.OK")), std::nullopt);
}

TEST(AnnotScan, AnnotationsAndTokens) {
  // The parenthesis inside the string must not count as an opening one, or the arguments would run
  // past their end. They may also span lines, and the line feed is kept.
  auto a = scan_annotations("@Operation(summary = \"a (b\",\n operationId = \"x\")\n@RequestMapping\n", false, false);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].name, "Operation");
  EXPECT_EQ(a[0].args, "summary = \"a (b\",\n operationId = \"x\"");
  EXPECT_EQ(a[1].text, "@RequestMapping");
  // The first flag is set for the square bracket form, where one pair of brackets can hold several
  // attributes and a type can stand in angle brackets.
  auto b = scan_annotations("[HttpGet(\"x\"), ProducesResponseType<User>(201)]", true, false);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].generic_args, "User");
  EXPECT_EQ(b[1].args, "201");
  auto t = tokenize_args("{ status: 200, type: [User] }");
  // Punctuation makes tokens too: { status : 200 , type : [ User ] } are eleven, with User at
  // index 8. A bracket has the depth outside it, so { is at 0 and User, inside { and [, at 2.
  ASSERT_EQ(t.size(), 11u);
  EXPECT_EQ(t[0].depth, 0);
  EXPECT_EQ(t[8].text, "User");
  EXPECT_EQ(t[8].depth, 2);
  EXPECT_EQ(type_arg(t), "User[]");
  // An escaped tab becomes a space, which keeps the text on one line.
  EXPECT_EQ(tokenize_args("\"a\\tb\"")[0].text, "a b");
  // The first match for a key settles the result: an empty value gives nothing, and the later "x"
  // is not used in its place.
  EXPECT_EQ(keyed_string_arg(tokenize_args("summary = \"\", summary = \"x\""), "summary", 0), std::nullopt);
}

constexpr std::string_view kJava = R"(package shop;
import io.swagger.v3.oas.annotations.Operation;
import io.swagger.v3.oas.annotations.responses.ApiResponse;

class StoreController {
  @Operation(summary = "Get a store", operationId = "getStore",
      responses = {@ApiResponse(responseCode = "200",
          content = @Content(schema = @Schema(implementation = Store.class)))})
  @ApiResponse(responseCode = "404")
  @GetMapping("/stores/{id}")
  Store get(String id) { return null; }

  @Operation(summary = "unbound")
  void other() {}
}
)";

// The parse the Java parser would give: two methods, a route handled by the first.
graph::FileParse java_parse() {
  graph::FileParse p;
  auto method = [&](graph::NodeId id, std::string q, uint32_t s, uint32_t e) {
    // The position is what ties annotations to a method: the range begins at the first annotation
    // and ends with the method.
    p.nodes.push_back({id, 1, graph::Confidence::Strong,
                       {graph::json_cell(graph::CellType::POSITION,
                                         "{\"file\":\"S.java\",\"start_line\":" + std::to_string(s) +
                                             ",\"end_line\":" + std::to_string(e) + "}")}});
    graph::define(p.nav, id, q, q, graph::NodeKind::METHOD, std::nullopt);
  };
  method(10, "shop.StoreController.get", 5, 10);
  method(11, "shop.StoreController.other", 12, 13);
  p.nodes.push_back({20, 1, graph::Confidence::Strong,
                     {graph::text_cell(graph::CellType::ROUTE_METHOD, "GET")}});
  graph::define(p.nav, 20, "GET /stores/{id}", "GET /stores/{id}", graph::NodeKind::ROUTE, std::nullopt);
  // The edge runs from the route to its handler. Method 11 has none, so its annotation can't be
  // given a path.
  p.edges.push_back({20, 10, graph::EdgeCategory::HANDLED_BY, graph::Confidence::Strong, {}});
  return p;
}

TEST(OpenApiAnnot, SpringdocBoundToTheJavaRoute) {
  auto out = extract(kJava, "src/shop/StoreController.java", "java", java_parse(), 99, 1);
  // Two operations are annotated, but the one without a route yields no node and appears as
  // unkeyed=1 in the log line below.
  ASSERT_EQ(out.nodes.size(), 1u);
  // The qualified name is built from the file path without its extension, then the verb and the
  // path, so equal routes in different files stay apart.
  EXPECT_EQ(*graph::qname_of(out.nav, out.nodes[0].id),
            "contract::src::shop::StoreController::GET:/stores/{id}");
  // The three escaped bytes are a dash in UTF-8, set between the route and the operation id.
  EXPECT_EQ(graph::find_cell(out.nodes[0].cells, graph::CellType::CODE)->payload.data,
            "GET /stores/{id} \xE2\x80\x94 getStore");
  // Responses are merged from the list nested in @Operation and from the separate @ApiResponse.
  // The 404 names no schema, so it is missing from response_types.
  EXPECT_EQ(origin(out.nodes[0]),
            R"({"provenance":"contract","source":"springdoc","method":"GET","path":"/stores/{id}",)"
            R"("raw_path":"/stores/{id}","operation_id":"getStore","summary":"Get a store",)"
            R"("responses":["200","404"],"response_types":{"200":"Store"}})");
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           "[openapi-annot] framework=springdoc ops=1 unkeyed=1 in src/shop/StoreController.java"}));
  // With the same text and parse, but kotlin as the language, nothing is extracted.
  EXPECT_TRUE(extract(kJava, "a.kt", "kotlin", java_parse(), 99, 1).nodes.empty());
}

TEST(OpenApiAnnot, CSharpOnHandBuiltRecords) {
  constexpr std::string_view src = R"(using Swashbuckle.AspNetCore.Annotations;
public class UsersController {
  [SwaggerOperation("Get a user", OperationId = "getUser")]
  [SwaggerResponse(404)]
  [ProducesResponseType(typeof(User), StatusCodes.Status200OK)]
  public User Get(int id) => null;
}
)";
  graph::FileParse p;
  p.nodes.push_back({10, 1, graph::Confidence::Strong,
                     {graph::json_cell(graph::CellType::POSITION, R"({"file":"U.cs","start_line":2,"end_line":5})")}});
  graph::define(p.nav, 10, "Get", "UsersController.Get", graph::NodeKind::METHOD, std::nullopt);
  // One route with two verbs must give two contracts. The lower-case "get" also checks that the
  // verb is written in capitals.
  p.nodes.push_back({20, 1, graph::Confidence::Strong,
                     {graph::text_cell(graph::CellType::ROUTE_METHOD, "get"),
                      graph::text_cell(graph::CellType::ROUTE_METHOD, "POST")}});
  // This name holds no verb, unlike the Java one, so the verbs have to come from the cells and the
  // prefix must be taken off the path.
  graph::define(p.nav, 20, "route:/users/{id}", "route:/users/{id}", graph::NodeKind::ROUTE, std::nullopt);
  p.edges.push_back({20, 10, graph::EdgeCategory::HANDLED_BY, graph::Confidence::Strong, {}});
  auto out = extract(src, "Api/UsersController.cs", "csharp", p, 99, 1);
  ASSERT_EQ(out.nodes.size(), 2u);
  // Codes stay in source order, 404 before 200, and are not sorted. The summary comes from the
  // unnamed first argument.
  EXPECT_EQ(origin(out.nodes[0]),
            R"({"provenance":"contract","source":"swashbuckle","method":"GET","path":"/users/{id}",)"
            R"("raw_path":"/users/{id}","operation_id":"getUser","summary":"Get a user",)"
            R"("responses":["404","200"],"response_types":{"200":"User"}})");
  EXPECT_EQ(*graph::qname_of(out.nav, out.nodes[1].id), "contract::Api::UsersController::POST:/users/{id}");
}

TEST(OpenApiAnnot, NestJsDecorators) {
  constexpr std::string_view src = R"(import { ApiOkResponse } from '@nestjs/swagger';
@Controller('users')
export class UsersController {
  @Get(':id')
  @ApiOkResponse({ type: User })
  @ApiResponse({ status: 201, type: [User] })
  find() {}

  @Get('plain')
  plain() {}
}
)";
  // With no parsed routes, the path is joined from @Controller('users') and @Get(':id').
  auto out = extract(src, "src/users.controller.ts", "typescript", graph::FileParse{}, 99, 1);
  // plain() is a route too, but without a documentation decorator it makes no contract.
  ASSERT_EQ(out.nodes.size(), 1u);
  // ApiOkResponse gives no number, so 200 follows from its name, and [User] becomes "User[]".
  EXPECT_EQ(origin(out.nodes[0]),
            R"({"provenance":"contract","source":"nestjs","method":"GET","path":"/users/:id",)"
            R"("raw_path":"/users/:id","responses":["200","201"],"response_types":{"200":"User","201":"User[]"}})");
}

TEST(OpenApiAnnot, SwaggoCommentTags) {
  constexpr std::string_view src = R"(package main
// @BasePath /api/public

// GetUser godoc
// @Summary Get a user
// @ID get-user
// @Success 200 {object} model.User
// @Success 201,202 {array} model.User
// @Failure 404 {object} httputil.HTTPError
// @Router /users/{id} [get]
func GetUser() {}

// @Summary no router here
func Other() {}
)";
  // The base path is put in front of the route, while raw_path keeps what the tag says. "201,202"
  // is split into two codes that share one type. The second comment block has no @Router and gives
  // no node.
  auto out = extract(src, "api/users.go", "go", graph::FileParse{}, 99, 1);
  ASSERT_EQ(out.nodes.size(), 1u);
  EXPECT_EQ(origin(out.nodes[0]),
            R"({"provenance":"contract","source":"swaggo","method":"GET","path":"/api/public/users/{id}",)"
            R"("raw_path":"/users/{id}","operation_id":"get-user","summary":"Get a user",)"
            R"("responses":["200","201","202","404"],)"
            R"("response_types":{"200":"model.User","201":"model.User[]","202":"model.User[]","404":"httputil.HTTPError"}})");
  EXPECT_EQ(graph::find_cell(out.nodes[0].cells, graph::CellType::POSITION)->payload.data,
            R"({"file":"api/users.go","start_line":9,"end_line":9})");
}

TEST(OpenApiAnnot, RswagSpecBlocks) {
  constexpr std::string_view src = R"(require 'swagger_helper'
describe 'Blogs' do
  path '/blogs/{id}' do
    get 'Retrieves a blog' do
      operationId 'getBlog'
      response '200', 'found' do
      end
      response '404', 'missing' do
      end
    end
    post.do
  end
end
)";
  auto out = extract(src, "spec/blogs_spec.rb", "ruby", graph::FileParse{}, 99, 1);
  // post.do has no description and is an ordinary call, so it must not be read as a second
  // operation.
  ASSERT_EQ(out.nodes.size(), 1u);
  // None of the responses names a type, so response_types is left out instead of being written as
  // an empty object.
  EXPECT_EQ(origin(out.nodes[0]),
            R"({"provenance":"contract","source":"rswag","method":"GET","path":"/blogs/{id}",)"
            R"("raw_path":"/blogs/{id}","operation_id":"getBlog","summary":"Retrieves a blog",)"
            R"("responses":["200","404"]})");
}

}  // namespace
}  // namespace vesk::parsers::code::extractors::openapi_annot
