// The extractors' text scanners over untrusted source: the first line of the input is the
// file's path (its extension picks the code guard's rules), the rest its text. Every scanner
// runs over the text with every language label; the JSON payload readers read it too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/constants.hpp"
#include "vesk/code_domain/payload_cells.hpp"
#include "vesk/parsers/code/extractors/services.hpp"
#include "vesk/parsers/code/extractors/websockets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ex = vesk::parsers::code::extractors;
  namespace sv = ex::services;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t nl = all.find('\n');
  std::string_view path = all.substr(0, nl);
  std::string_view text = nl == std::string_view::npos ? std::string_view{} : all.substr(nl + 1);

  auto file = ex::code_guard::make_file_guard(text, path);
  auto guard = ex::code_guard::make_code_guard(file);
  for (size_t off = 0; off <= text.size(); off += 7) {
    (void)ex::code_guard::admits(guard, off);
    (void)ex::code_guard::admits(guard, off, ex::code_guard::at_span_start);
  }
  (void)sv::ws_handlers(text, path, 1, 2, file);
  (void)sv::ws_clients(text, path, 1, 2, file);

  vesk::graph::CodeNav nav;
  for (std::string_view lang : {"go", "php", "ruby", "c_cpp", "python", "elixir", "typescript",
                                "java", "scala", "csharp", "dart", "rust", "kotlin"}) {
    auto t = sv::scan_file_constants(text, lang);
    for (const auto& [k, v] : t.values) {
      (void)sv::fold_template_prefix(k, t);
      (void)sv::resolve_constant_text(t, k);
    }
    (void)sv::extract(text, lang, nav, 1, 2);
  }
  (void)sv::fold_template_prefix(text, {});
  (void)sv::normalize_member_path(text);
  (void)sv::parse_constant_value(text);
  (void)sv::mask_elixir_source(text);
  (void)sv::header_tokens(text, true);
  (void)vesk::code_domain::Span::from_json(text);
  (void)vesk::code_domain::ArgvCellPayload::from_json(text);
  (void)vesk::code_domain::RpcPackageCell::from_json(text);
  (void)vesk::code_domain::route_method_of_cell(vesk::graph::json_cell(vesk::graph::CellType::ROUTE_METHOD, std::string(text)));
  return 0;
}
