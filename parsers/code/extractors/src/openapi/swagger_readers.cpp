// The gates and readers of Java (springdoc, springfox), C# (Swashbuckle, ApiExplorer) and
// NestJS swagger annotations, and the NestJS route decorators.
#include <algorithm>

#include "http/ts_route_model.hpp"
#include "openapi/annot_model.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::parsers::code::extractors::openapi_annot {
namespace {

// Decides which framework an annotation block belongs to and reads its annotations into an
// operation. gate must run first: the word it returns labels the framework and, for Java, tells
// read_block which generation's key names to use. read_block then passes the annotations in source
// order to the family's reader. The readers share one AnnotatedOp, where set_once keeps the first
// summary and id. NestJS routes are worked out separately from the same block.
bool has(const std::vector<Annotation>& block, std::string_view name) {
  return std::any_of(block.begin(), block.end(), [&](const Annotation& a) { return a.name == name; });
}

// The value token after the first `key` (at `depth`, or any depth when `any`).
const ArgToken* value_after(const std::vector<ArgToken>& t, std::string_view key, int32_t depth,
                            bool any) {
  // Starts at 2 because each value is checked against the key and separator before it: in code =
  // 200 the match is at index 2. The returned pointer points into t and lives only as long as it
  // does.
  for (size_t i = 2; i < t.size(); ++i)
    if (t[i - 2].kind == ArgToken::Kind::Ident && t[i - 2].text == key &&
        (any || t[i - 2].depth == depth) && t[i - 1].kind == ArgToken::Kind::Punct &&
        (t[i - 1].text == ":" || t[i - 1].text == "="))
      return &t[i];
  return nullptr;
}

void set_once(std::optional<std::string>& field, const std::optional<std::string>& v) {
  if (!field && v) field = v;
}

// Takes only a string in first place, as in @ApiOperation("List users"). A string further on
// belongs to another argument.
std::optional<std::string> positional_summary(const std::vector<ArgToken>& t) {
  if (!t.empty() && t[0].kind == ArgToken::Kind::Str && t[0].depth == 0 && !t[0].text.empty())
    return t[0].text;
  return std::nullopt;
}

// v2 selects springfox names, otherwise springdoc names apply. Annotations of the other generation
// are ignored, except the ApiResponse and ApiResponses names that both share.
void read_java(const Annotation& a, bool v2, AnnotatedOp& op) {
  auto t = tokenize_args(a.args);
  if (a.name == "Hidden" && !v2) {
    op.hidden = true;
  } else if (a.name == "Operation" && !v2) {
    set_once(op.summary, keyed_string_arg(t, "summary", 0));
    set_once(op.operation_id, keyed_string_arg(t, "operationId", 0));
    if (true_flag(t, "hidden", 0)) op.hidden = true;
    // Responses may be written inside the operation, as in responses = {@ApiResponse(...)}, so its
    // arguments are scanned for nested annotations and read by the same function.
    for (const auto& nested : scan_annotations(a.args, false, true)) read_java(nested, v2, op);
  } else if (a.name == "ApiOperation" && v2) {
    auto value = keyed_string_arg(t, "value", 0);
    // A named value comes before a bare first string.
    set_once(op.summary, value ? value : positional_summary(t));
    set_once(op.operation_id, keyed_string_arg(t, "nickname", 0));
    if (true_flag(t, "hidden", 0)) op.hidden = true;
  } else if (a.name == "ApiResponse") {
    // A key, its separator and a value need three tokens.
    if (t.size() < 3) return;
    std::optional<std::string> status, type;
    if (const ArgToken* s = value_after(t, v2 ? "code" : "responseCode", 0, false))
      status = status_code_of(*s);
    // The v3 type sits deep inside content and schema annotations, so its key is accepted at any
    // depth. The v2 key is a direct argument and must be at depth 0.
    if (const ArgToken* ty = value_after(t, v2 ? "response" : "implementation", 0, !v2);
        ty && ty->kind == ArgToken::Kind::Ident) {
      // The class suffix is not part of the type name: User.class is recorded as "User".
      std::string name = ty->text;
      while (name.ends_with(".class")) name.resize(name.size() - 6);
      type = name;
    }
    record_response(op, status, type);
  } else if (a.name == "ApiResponses") {
    for (const auto& nested : scan_annotations(a.args, false, true)) read_java(nested, v2, op);
  }
}

// Returns the text between the parentheses of the first typeof: "200, typeof(List<User>)" gives
// "List<User>". Without an opening parenthesis or its matching close the result is nullopt.
std::optional<std::string> typeof_type(std::string_view args) {
  size_t at = args.find("typeof");
  if (at == std::string_view::npos || at + 6 >= args.size()) return std::nullopt;
  size_t i = at + 6;
  while (i < args.size() && (args[i] == ' ' || args[i] == '\t' || args[i] == '\n' || args[i] == '\r' || args[i] == '\f')) ++i;
  if (i >= args.size() || args[i] != '(') return std::nullopt;
  int depth = 0;
  for (size_t j = i; j < args.size();) {
    // Brackets inside string literals and comments must not change the depth.
    auto [sk, nx] = skip_literal_or_comment(args, j);
    if (sk) {
      j = nx;
      continue;
    }
    char c = args[j];
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if ((c == ')' || c == ']' || c == '}') && --depth == 0)
      return std::string(vesk::text::trim(args.substr(i + 1, j - i - 1)));
    ++j;
  }
  return std::nullopt;
}

void read_csharp(const Annotation& a, AnnotatedOp& op) {
  auto t = tokenize_args(a.args);
  if (a.name == "SwaggerOperation") {
    auto s = keyed_string_arg(t, "Summary", 0);
    set_once(op.summary, s ? s : positional_summary(t));
    set_once(op.operation_id, keyed_string_arg(t, "OperationId", 0));
  } else if (a.name == "SwaggerResponse" || a.name == "ProducesResponseType") {
    std::optional<std::string> status;
    // Arguments come in either order, so each token outside brackets is tried until one reads as a
    // status. Tokens inside typeof(...) are deeper and are not tried.
    for (const auto& tok : t)
      if (tok.depth == 0)
        if ((status = status_code_of(tok))) break;
    // A typeof argument wins over the attribute's generic argument, so
    // ProducesResponseType<User>(200) gets its type from the generic form.
    auto type = typeof_type(a.args);
    if (!type) {
      std::string g(vesk::text::trim(a.generic_args));
      if (!g.empty()) type = g;
    }
    // The default of 200 applies only if nothing but a typeof stands among the arguments, or if
    // there are none beside a generic type. ProducesResponseType(typeof(User)) becomes 200; with a
    // status expression that cannot be read, no code is assumed.
    if (a.name == "ProducesResponseType" && !status && type &&
        std::all_of(t.begin(), t.end(), [](const ArgToken& k) {
          return k.depth != 0 || (k.kind == ArgToken::Kind::Punct && (k.text == "(" || k.text == ")")) ||
                 (k.kind == ArgToken::Kind::Ident && k.text == "typeof");
        }))
      status = "200";
    record_response(op, status, type);
  } else if (a.name == "ApiExplorerSettings") {
    if (true_flag(t, "IgnoreApi", 0)) op.hidden = true;
  }
}

// These decorators carry the status in their name. Both gate and read_nest use the table, so a new
// row is recognised and read together.
constexpr std::pair<std::string_view, std::string_view> kNestFixed[] = {
    {"ApiOkResponse", "200"},           {"ApiCreatedResponse", "201"},
    {"ApiAcceptedResponse", "202"},     {"ApiNoContentResponse", "204"},
    {"ApiBadRequestResponse", "400"},   {"ApiUnauthorizedResponse", "401"},
    {"ApiForbiddenResponse", "403"},    {"ApiNotFoundResponse", "404"},
    {"ApiConflictResponse", "409"},     {"ApiUnprocessableEntityResponse", "422"},
    {"ApiInternalServerErrorResponse", "500"}};

std::optional<std::string_view> nest_fixed_status(std::string_view name) {
  for (const auto& [n, code] : kNestFixed)
    if (n == name) return code;
  return std::nullopt;
}

// The keys are looked up at depth 1 because the decorator's argument is an object literal: in
// @ApiResponse({ status: 404 }) the key lies inside the braces.
void read_nest(const Annotation& a, AnnotatedOp& op) {
  auto t = tokenize_args(a.args);
  if (a.name == "ApiResponse") {
    if (t.size() < 3) return;
    std::optional<std::string> status;
    if (const ArgToken* s = value_after(t, "status", 1, false)) status = status_code_of(*s);
    record_response(op, status, type_arg(t));
  } else if (auto code = nest_fixed_status(a.name)) {
    // The status comes from the decorator name, so a call without arguments still records a
    // response.
    record_response(op, std::string(*code), type_arg(t));
  } else if (a.name == "ApiOperation") {
    set_once(op.summary, keyed_string_arg(t, "summary", 1));
    set_once(op.operation_id, keyed_string_arg(t, "operationId", 1));
  } else if (a.name == "ApiExcludeEndpoint") {
    op.hidden = true;
  }
}

}  // namespace

// The order of the tests is the priority. A block that fits no framework gives nullopt and is
// skipped by extract, even if the file as a whole passed.
std::optional<std::string_view> gate(Family f, const Evidence& e, const std::vector<Annotation>& block) {
  switch (f) {
    case Family::Java:
      if (e.v3 && has(block, "Operation")) return "springdoc";
      if (e.v2 && has(block, "ApiOperation")) return "springfox";
      // Both Java generations use these names, so the file's evidence has to decide when the block
      // holds no operation annotation.
      if (has(block, "ApiResponse") || has(block, "ApiResponses")) {
        if (e.v3) {
          bool code_key = std::any_of(block.begin(), block.end(), [](const Annotation& a) {
            return a.args.find("responseCode") != std::string::npos;
          });
          // In a file that mentions both packages, a block without responseCode goes to springfox
          // and one with it to springdoc. With v3 alone the answer is springdoc either way.
          return e.v2 && !code_key ? "springfox" : "springdoc";
        }
        if (e.v2) return "springfox";
      }
      return std::nullopt;
    case Family::CSharp:
      // Swashbuckle is tested first, so a block mixing its attributes with ProducesResponseType is
      // labelled swashbuckle. read_csharp reads both kinds whichever label is chosen.
      if (e.swashbuckle && (has(block, "SwaggerOperation") || has(block, "SwaggerResponse")))
        return "swashbuckle";
      if (e.explorer && has(block, "ProducesResponseType")) return "aspnet-apiexplorer";
      return std::nullopt;
    case Family::NestJs:
      for (const auto& a : block)
        if (a.name == "ApiResponse" || a.name == "ApiOperation" || nest_fixed_status(a.name))
          return "nestjs";
      return std::nullopt;
    case Family::Swaggo:
      for (const auto& a : block)
        if (vesk::text::iequals(a.name, "router")) return "swaggo";
      return std::nullopt;
    case Family::Rswag: {
      static constexpr std::string_view kVerbs[] = {"get", "put", "post", "head", "patch", "trace", "delete", "options"};
      // Only the first annotation is checked, since rswag_blocks puts the verb there.
      if (!block.empty() && std::find(std::begin(kVerbs), std::end(kVerbs), block[0].name) != std::end(kVerbs))
        return "rswag";
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Adds to op without clearing it, so the caller passes a fresh one for each block.
void read_block(Family f, std::string_view word, const std::vector<Annotation>& block, AnnotatedOp& op) {
  for (const auto& a : block) {
    switch (f) {
      case Family::Java: read_java(a, word == "springfox", op); break;
      case Family::CSharp: read_csharp(a, op); break;
      case Family::NestJs: read_nest(a, op); break;
      case Family::Swaggo: read_swaggo(a, op); break;
      case Family::Rswag: read_rswag(a, op); break;
    }
  }
}

// Returns a method and path pair for each route decorator, in source order. A decorator without a
// string argument joins an empty path to the controller prefix.
std::vector<std::pair<std::string, std::string>> nest_routes(const std::vector<Annotation>& block,
                                                             std::string_view prefix) {
  static constexpr std::pair<std::string_view, std::string_view> kMethods[] = {
      {"Get", "GET"},     {"Post", "POST"}, {"Put", "PUT"},         {"Patch", "PATCH"},
      {"Delete", "DELETE"}, {"Head", "HEAD"}, {"Options", "OPTIONS"}};
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& a : block)
    for (const auto& [name, method] : kMethods)
      if (a.name == name) {
        std::pair route{std::string(method),
                        ts_routes::join_route_paths(prefix, ts_routes::first_string_arg(a.text).value_or(""))};
        // The same decorator repeated with the same path counts once.
        if (std::find(out.begin(), out.end(), route) == out.end()) out.push_back(std::move(route));
      }
  return out;
}

}  // namespace vesk::parsers::code::extractors::openapi_annot
