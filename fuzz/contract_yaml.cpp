// YAML contract documents (OpenAPI, AsyncAPI, feature files) through the line scans and the
// lenient document tree, and the proto reader over the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/parsers/code/extractors/contracts.hpp"
#include "vesk/parsers/code/extractors/schemas.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ex = vesk::parsers::code::extractors;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ex::contracts::extract_yaml_document(text, "api/openapi.yaml", 1, 2);
  (void)ex::contracts::extract_yaml_document(text, "features/login/feature.yml", 1, 2);
  (void)ex::schemas::extract_proto(text, "a.proto", 1, 2);
  return 0;
}
