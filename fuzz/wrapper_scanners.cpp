// The wrapper call scanners over untrusted source text: every scanner at a spread of
// offsets, the collection-accessor reader, and the call-site reader of each wrapper kind
// with the callee taken from the input's first line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "build/wrappers/text_scanners.hpp"
#include "build/wrappers/wrappers.hpp"
#include "vesk/parsers/code/extractors/data_entities.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace g = vesk::engine::build::grafts;
  namespace ov = vesk::engine::overlay;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t nl = all.find('\n');
  std::string callee(all.substr(0, std::min<size_t>(nl, 32)));
  std::string_view text = nl == std::string_view::npos ? all : all.substr(nl + 1);

  for (size_t off = 0; off <= text.size(); off += 13) {
    auto w = g::scan_string_window(text, off);
    for (auto piece : g::split_top_level_args(w.text)) (void)g::literal_argument(piece);
    std::string_view before = text.substr(g::line_start_of(text, off), off - g::line_start_of(text, off));
    (void)g::in_comment(before);
    (void)g::has_top_level_colon(w.text);
    (void)g::is_own_declaration(before, w.text, text.substr(off));
  }
  (void)vesk::parsers::code::extractors::data_entities::collection_calls_with_ident_arg(text);

  ov::WrapperDecl http{.call = callee, .kind = "http", .method_arg = 0, .path_arg = 1};
  ov::WrapperDecl verbs{.call = callee, .receiver = true, .kind = "http"};
  ov::WrapperDecl queue{.call = callee, .kind = "queue_consumer", .topic_arg = 0};
  ov::WrapperDecl entity{.call = callee, .kind = "data_entity", .name_arg = 0};
  for (const ov::WrapperDecl* d : {&http, &verbs, &queue, &entity}) {
    auto kind = *g::wrapper_kind(d->kind);
    g::CompiledWrapper w{g::WrapperHeader{d, 1, kind}, kind};
    (void)g::wrapper_sites(text, w, 0);
  }
  return 0;
}
