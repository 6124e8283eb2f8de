// Annotation and argument scanning shared by the OpenAPI annotation readers.
#pragma once

#include <cstdint>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vesk/parsers/code/extractors/openapi_annot.hpp"

namespace vesk::parsers::code::extractors::openapi_annot {

struct Annotation {
  std::string name;          // last dotted segment: "Operation"
  std::string args;          // between the parentheses
  std::string generic_args;  // between '<' and '>'
  std::string text;
};

struct ArgToken {
  enum class Kind : uint8_t { Ident, Punct, Str };
  Kind kind = Kind::Punct;
  std::string text;  // Punct: the one character
  int32_t depth = 0;
};

struct AnnotatedOp {
  std::vector<std::string> codes;
  std::vector<std::pair<std::string, std::string>> typed;
  std::optional<std::string> summary, operation_id;
  bool hidden = false;
};

std::pair<bool, size_t> skip_literal_or_comment(std::string_view text, size_t pos);
std::vector<Annotation> scan_annotations(std::string_view text, bool bracket_mode, bool any_depth);
std::vector<ArgToken> tokenize_args(std::string_view text);
std::optional<std::string> keyed_string_arg(const std::vector<ArgToken>& t, std::string_view key,
                                            int32_t depth);
bool true_flag(const std::vector<ArgToken>& t, std::string_view key, int32_t depth);
std::optional<std::string> type_arg(const std::vector<ArgToken>& t);
std::optional<std::string> status_code_of(const ArgToken& t);
void record_response(AnnotatedOp& op, const std::optional<std::string>& code,
                     const std::optional<std::string>& type);

void push_sanitized_chars(std::string& out, std::string_view text);
std::optional<std::tuple<std::string, std::string, std::string>> parse_comment_tag(std::string_view line);

// One HTTP binding of an operation.
struct OpRoute {
  std::string method, path, raw_path;
  uint32_t line = 0;
};

// One run of annotations in front of a declaration; the line-based formats carry their routes.
struct AnnotationBlock {
  std::vector<Annotation> annotations;
  std::optional<std::vector<OpRoute>> routes;
  uint32_t line = 0;
};

// swaggo comment-tag runs and rswag spec blocks.
std::vector<AnnotationBlock> swaggo_blocks(std::string_view source);
std::vector<AnnotationBlock> rswag_blocks(std::string_view source);
void read_swaggo(const Annotation& a, AnnotatedOp& op);
void read_rswag(const Annotation& a, AnnotatedOp& op);

// The readers of one family: the gate's framework word (none skips the block) and the reader.
enum class Family : uint8_t { Java, CSharp, NestJs, Swaggo, Rswag };
struct Evidence {
  bool v3 = false, v2 = false, swashbuckle = false, explorer = false;
};
std::optional<std::string_view> gate(Family f, const Evidence& e, const std::vector<Annotation>& block);
void read_block(Family f, std::string_view word, const std::vector<Annotation>& block, AnnotatedOp& op);
// NestJS method decorators under the controller prefix.
std::vector<std::pair<std::string, std::string>> nest_routes(const std::vector<Annotation>& block,
                                                             std::string_view prefix);

}  // namespace vesk::parsers::code::extractors::openapi_annot
