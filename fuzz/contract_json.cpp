// JSON contract and schema documents: the three JSON trees, contract detection and listing,
// and the JSON Schema and Avro readers over the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/parsers/code/extractors/contracts.hpp"
#include "vesk/parsers/code/extractors/doc_json.hpp"
#include "vesk/parsers/code/extractors/schemas.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ex = vesk::parsers::code::extractors;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ex::doc_json::read_plain(text);
  (void)ex::doc_json::read_doc_value_json(text);
  (void)ex::doc_json::read_lined_json(text);
  (void)ex::contracts::extract_document(text, "specs/001-a/contracts/api.json", 1, 2);
  if (ex::schemas::is_json_schema(text)) (void)ex::schemas::extract_json_schema(text, "s.json", 1, 2);
  (void)ex::schemas::extract_avro(text, "a.avsc", 1, 2);
  return 0;
}
