// Milliseconds per generated contract document (a 500 KB OpenAPI JSON with 2,000 paths and
// $refs, the same document as YAML, a 2,000-interaction Pact, a 1 MB proto set), and the two
// code extractors over a TypeScript tree given as the first argument (optional).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "vesk/graph/file_parse.hpp"
#include "vesk/parsers/code/extractors/contracts.hpp"
#include "vesk/parsers/code/extractors/openapi_annot.hpp"
#include "vesk/parsers/code/extractors/schemas.hpp"
#include "vesk/parsers/code/extractors/ts_routes.hpp"

namespace ex = vesk::parsers::code::extractors;

namespace {

// Returns the fastest run, since interruptions by the system can add time to a run but not take it
// away. f gives its result through a captured variable.
template <class F>
double best_ms(F&& f, int runs = 5) {
  // Larger than any real time, so the first run replaces it. With runs at 0 it would be returned
  // as it is.
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, ms);
  }
  return best;
}

// Inside fmt::format doubled braces print as single ones and {0} is the index, so i = 3 gives the
// path "/items3/{id}" with operationId "get3". The head and tail are plain literals and use single
// braces.
std::string openapi_json(int paths) {
  std::string s = "{\"openapi\":\"3.0.0\",\"servers\":[{\"url\":\"https://h/v1\"}],\"paths\":{";
  for (int i = 0; i < paths; ++i) {
    if (i) s += ',';
    s += fmt::format(
        "\"/items{0}/{{id}}\":{{\"get\":{{\"operationId\":\"get{0}\",\"description\":\"Returns one item of family {0} with its name and identifier.\",\"responses\":{{\"200\":{{"
        "\"content\":{{\"application/json\":{{\"schema\":{{\"$ref\":\"#/components/schemas/Item\"}}}}}}}}}}}}}}",
        i);
  }
  s += "},\"components\":{\"schemas\":{\"Item\":{\"type\":\"object\",\"properties\":{\"id\":"
       "{\"type\":\"integer\"},\"name\":{\"type\":\"string\"}}}}}}";
  return s;
}

// Same paths, ids and $refs as openapi_json, with no description on the operations. The quotes
// matter: '200' stays a string key instead of a number, and an unquoted # after the space would
// start a comment and leave $ref empty.
std::string openapi_yaml(int paths) {
  std::string s = "openapi: 3.0.0\nservers:\n  - url: https://h/v1\npaths:\n";
  for (int i = 0; i < paths; ++i)
    s += fmt::format(
        "  /items{0}/{{id}}:\n    get:\n      operationId: get{0}\n      responses:\n        '200':\n"
        "          content:\n            application/json:\n              schema:\n"
        "                $ref: '#/components/schemas/Item'\n",
        i);
  s += "components:\n  schemas:\n    Item:\n      type: object\n      properties:\n"
       "        id:\n          type: integer\n        name:\n          type: string\n";
  return s;
}

// Interaction i asks for /o/i and answers with a body holding that id and an array, so the body
// has nested values. With n at 0 the interactions array is empty and the JSON still valid.
std::string pact(int n) {
  std::string s = "{\"consumer\":{\"name\":\"web\"},\"provider\":{\"name\":\"api\"},\"interactions\":[";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += fmt::format(
        "{{\"description\":\"d{0}\",\"request\":{{\"method\":\"GET\",\"path\":\"/o/{0}\"}},"
        "\"response\":{{\"status\":200,\"body\":{{\"id\":{0},\"tags\":[\"a\"]}}}}}}",
        i);
  }
  return s + "]}";
}

// Grows by size, not by count: the test runs before each message, so the text ends on a whole
// message and passes the requested size by less than one. Field numbers 1 to 5 stay clear of the
// reserved 9 to 11.
std::string proto(size_t bytes) {
  std::string s = "syntax = \"proto3\";\npackage bench.v1;\n";
  for (int i = 0; s.size() < bytes; ++i)
    s += fmt::format("message M{0} {{\n  string id = 1;\n  repeated int64 v = 2;\n  map<string, int32> m = 3;\n"
                     "  oneof o {{ string a = 4; int32 b = 5; }}\n  reserved 9 to 11;\n}}\n",
                     i);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // All four texts are built before any timing, so generating them is not in the milliseconds.
  std::string json = openapi_json(2000), yaml = openapi_yaml(2000), p = pact(2000), pr = proto(1 << 20);
  size_t n = 0;
  // Timed in a statement of its own because n is set by the lambda; as a printf argument the call
  // could run after n had been read.
  double a = best_ms([&] { n = ex::contracts::extract_document(json, "api/openapi.json", 1, 2).nodes.size(); });
  std::printf("openapi json  %7zu bytes  %4zu ops  %8.2f ms\n", json.size(), n, a);
  double b = best_ms([&] { n = ex::contracts::extract_yaml_document(yaml, "api/openapi.yaml", 1, 2).nodes.size(); });
  std::printf("openapi yaml  %7zu bytes  %4zu ops  %8.2f ms\n", yaml.size(), n, b);
  double c = best_ms([&] { n = ex::contracts::extract_document(p, "pacts/web-api.json", 1, 2).nodes.size(); });
  std::printf("pact          %7zu bytes  %4zu ops  %8.2f ms\n", p.size(), n, c);
  double d = best_ms([&] { n = ex::schemas::extract_proto(pr, "a.proto", 1, 2).nodes.size(); });
  std::printf("proto set     %7zu bytes  %4zu msgs %8.2f ms\n", pr.size(), n, d);
  if (argc < 2) return 0;
  namespace fs = std::filesystem;
  // Files are read into memory first, so the timed loop below does no disk access.
  std::vector<std::pair<std::string, std::string>> files;
  size_t total = 0;
  // Directories that may not be read are passed over instead of ending the walk with an exception.
  for (const auto& e : fs::recursive_directory_iterator(argv[1], fs::directory_options::skip_permission_denied)) {
    if (!e.is_regular_file()) continue;
    auto ext = e.path().extension().string();
    if (ext != ".ts" && ext != ".tsx" && ext != ".js" && ext != ".jsx") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The path is made relative to the given folder, so the extractors do not see where the tree
    // lies on this machine.
    files.emplace_back(fs::relative(e.path(), argv[1]).string(), ss.str());
    total += files.back().second.size();
  }
  size_t routes = 0, annotated = 0;
  // Given to openapi_annot for each file in place of a real parse, so the figure has no language
  // parser time in it.
  vesk::graph::FileParse empty;
  double t = best_ms([&] {
    // The lambda runs three times. Without this reset the counts would add up over the runs, and
    // 40 routes would print as 120.
    routes = annotated = 0;
    for (const auto& [path, src] : files) {
      routes += ex::ts_routes::extract(src, path, 1, 2).nodes.size();
      annotated += ex::openapi_annot::extract(src, path, "typescript", empty, 1, 2).nodes.size();
    }
  }, 3);
  std::printf("ts extractors %zu files %zu bytes: %zu routes %zu annotated ops  %8.2f ms (1 thread)\n",
              files.size(), total, routes, annotated, t);
  return 0;
}
