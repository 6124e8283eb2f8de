// Handing out a worker's reused parser, clean for its next file.
#include "vesk/parsers/code/parse_scratch.hpp"

#include "scan_bound.hpp"
#include "ts_alloc.hpp"

#include <fmt/format.h>

#include <limits>

namespace vesk::parsers::code {
namespace {

// The runtime's own range for "the whole text", what a new parser starts with.
bool whole_text_range(const TSParser* parser) {
  constexpr uint32_t kEnd = std::numeric_limits<uint32_t>::max();
  uint32_t count = 0;
  const TSRange* r = ts_parser_included_ranges(parser, &count);
  return count == 1 && r[0].start_byte == 0 && r[0].end_byte == kEnd &&
         r[0].start_point.row == 0 && r[0].start_point.column == 0 &&
         r[0].end_point.row == kEnd && r[0].end_point.column == kEnd;
}

// Undoes what a file's parse may leave on the parser, so the next file parses as on a new
// one: TypeScript's resumed top-level parses narrow the included ranges (a file that threw
// before widening them again would hand the next file only its tail), and a parse left in
// progress would be resumed on the next file's text. No entry sets a logger, flag or
// timeout; clearing them keeps one that some day does from reaching other files.
void make_clean(TSParser* parser) {
  if (!whole_text_range(parser)) ts_parser_set_included_ranges(parser, nullptr, 0);
  ts_parser_reset(parser);
  if (ts_parser_logger(parser).log != nullptr) ts_parser_set_logger(parser, TSLogger{});
  if (ts_parser_cancellation_flag(parser) != nullptr)
    ts_parser_set_cancellation_flag(parser, nullptr);
  if (ts_parser_timeout_micros(parser) != 0) ts_parser_set_timeout_micros(parser, 0);
}

}  // namespace

std::expected<TSParser*, ParseError> scratch_parser(ParseScratch& scratch,
                                                    const TSLanguage* language) {
  scratch.retired.reset();
  if (!scratch.parser || scratch.language != language) {
    if (auto ok = check_grammar_abi(language); !ok) return std::unexpected(ok.error());
    if (!scratch.parser) {
      install_soft_allocator();
      scratch.parser.reset(ts_parser_new());
    }
    if (!scratch.parser) return std::unexpected(language_init_error("parser allocation failed"));
    scratch.language = nullptr;
    // Every parser runs its grammar's scanner under the bound of the parse (scan_bound.hpp).
    if (!ts_parser_set_language(scratch.parser.get(), bounded_language(language))) {
      return std::unexpected(language_init_error(
          fmt::format("incompatible grammar (ABI {})", ts_language_abi_version(language))));
    }
    scratch.language = language;
  }
  make_clean(scratch.parser.get());
  return scratch.parser.get();
}

std::expected<TreePtr, ParseError> parse_in_scratch(ParseScratch* scratch, const TSLanguage* language,
                                                    std::string_view source) {
  ParseScratch own;  // the tree outlives the parser it came from
  auto parser = scratch_parser(scratch ? *scratch : own, language);
  if (!parser) return std::unexpected(parser.error());
  return parse_source(*parser, source);
}

}  // namespace vesk::parsers::code
