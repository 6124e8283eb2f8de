// GraphQL as the extractors read it: arbitrary text as a schema file, a client file, a file
// with schema text or code-first resolvers, in TypeScript, Python and C#; Go and .NET requests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace gq = vesk::parsers::code::extractors::graphql;
  namespace cg = vesk::parsers::code::extractors::code_guard;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  (void)gq::extract_sdl_file(text, 1, 2);
  (void)gq::extract_client_links(text);
  for (const char* path : {"web/a.ts", "api/a.py", "svc/a.go", "Api/A.cs"}) {
    cg::FileGuard guard = cg::make_file_guard(text, path);
    (void)gq::extract_operations(text, path, 1, 2, guard, lines);
  }
  (void)gq::extract_schemas(text, "typescript", 1, 2, lines);
  (void)gq::extract_schemas(text, "python", 1, 2, lines);
  (void)gq::extract_schemas(text, "csharp", 1, 2, lines);
  return 0;
}
