// The annotated operations extractor: annotation blocks in front of declarations, each read
// by its family's gate and reader, bound to routes (the parse record's HANDLED_BY edges for
// Java and C#, the route decorators for NestJS), merged per (method, path) and emitted as
// contract operation nodes.
#include <string.h>

#include <algorithm>

#include <fmt/format.h>

#include "contracts/contract_model.hpp"
#include "http/ts_route_model.hpp"
#include "openapi/annot_model.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/anchoring.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::parsers::code::extractors::openapi_annot {
namespace {


// Turns annotation text in a source file into contract operation nodes. extract maps the language
// to a family, rejects files without that family's marker text, then cuts the source into
// annotation blocks. Each block passes its gate, is read into an AnnotatedOp and gets routes from
// the block itself, from NestJS decorators or from the parse record. Operations that share a
// method and path are merged in source order, so earlier blocks win for summary and operation id.
// Nodes and count lines are built only after the last block, because later blocks can still add to
// an earlier operation.
struct KeyedOperation {
  std::string method, path, raw_path;
  AnnotatedOp op;
  std::string_view framework;
  uint32_t line = 0;
};

// ops counts operations first created by this framework, so a block merged into an existing key
// adds nothing. unkeyed counts blocks that passed the gate but yielded no route.
struct FrameworkCount {
  std::string_view framework;
  uint64_t ops = 0, unkeyed = 0;
};

// A language with no family gives nullopt, which makes extract return an empty output before it
// searches the source.
std::optional<Family> family_of(std::string_view language) {
  if (language == "java") return Family::Java;
  if (language == "csharp") return Family::CSharp;
  if (language == "js" || language == "react" || language == "typescript" || language == "angular")
    return Family::NestJs;
  if (language == "go") return Family::Swaggo;
  if (language == "ruby") return Family::Rswag;
  return std::nullopt;
}

bool contains(std::string_view s, std::string_view n) { return contains_text(s, n); }

// Depth over '(' and '[' of one line, literals and comments skipped; an unclosed literal or
// block comment ends the line's scan.
void scan_depth(std::string_view line, int& depth) {
  // depth is the caller's and carries over from line to line, which is how an argument list spread
  // over several lines is followed.
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '"' || c == '\'' || c == '`') {
      size_t j = i + 1;
      while (j < line.size() && line[j] != c) j += line[j] == '\\' ? 2 : 1;
      // The escape step of two can jump past the end of the line, so the test is >= and not
      // equality.
      if (j >= line.size()) return;
      i = j + 1;
      continue;
    }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') return;
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
      size_t close = line.find("*/", i + 2);
      if (close == std::string_view::npos) return;
      i = close + 2;
      continue;
    }
    // Depth stops at zero: a stray closer is ignored instead of cancelling the next opener.
    if (c == '(' || c == '[') ++depth;
    else if ((c == ')' || c == ']') && depth > 0) --depth;
    ++i;
  }
}

// Groups neighbouring annotation lines into one block. With mark '@', a line "@Operation(" leaves
// depth at 1, so the following lines belong to the block until the line with the matching ")"
// brings it back to 0. The first ordinary line after that, normally the declaration, closes the
// block. Row numbers start at 0.
std::vector<AnnotationBlock> annotation_blocks(std::string_view source, char mark, bool bracket_mode) {
  std::vector<AnnotationBlock> blocks;
  int depth = 0;
  bool open = false;
  size_t start = 0, end = 0;
  uint32_t first = 0, row = 0;
  auto record = [&] {
    // end moves only on annotation lines and their continuations, so the declaration and any
    // comments before it stay out of the scanned text.
    blocks.push_back({scan_annotations(source.substr(start, end - start), bracket_mode, false),
                      std::nullopt, first});
    open = false;
  };
  size_t pos = 0;
  while (pos <= source.size()) {
    size_t nl = source.find('\n', pos);
    size_t line_end = nl == std::string_view::npos ? source.size() : nl;
    std::string_view line = source.substr(pos, line_end - pos);
    // Inside an open argument list a line is taken whatever it starts with, blank lines included.
    if (open && depth > 0) {
      scan_depth(line, depth);
      end = line_end;
    } else {
      std::string_view t = vesk::text::trim(line);
      if (!t.empty()) {
        if (t[0] == mark) {
          if (!open) open = true, start = pos, first = row;
          scan_depth(line, depth);
          // Blank lines and lines starting with // may stand between annotations without splitting
          // the block.
          end = line_end;
        } else if (open && !(t.size() > 1 && t.starts_with("//"))) {
          record();
        }
      }
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
    if (row != UINT32_MAX) ++row;
  }
  // Annotations at the very end of the source have no following line to close them.
  if (open) record();
  return blocks;
}

// The route node's HTTP methods from its ROUTE_METHOD cells.
std::vector<std::string> route_node_methods(const graph::FileParse& parse, graph::NodeId id) {
  // A route node can hold several ROUTE_METHOD cells, and each readable one adds a method. Text
  // payloads are the bare method; Json payloads are searched for their "method" string. Other
  // payload kinds are skipped.
  std::vector<std::string> out;
  for (const auto& n : parse.nodes) {
    if (n.id != id) continue;
    for (const auto& c : n.cells) {
      if (c.kind != graph::CellType::ROUTE_METHOD) continue;
      std::string m;
      if (c.payload.kind == graph::PayloadKind::Text) {
        m = std::string(vesk::text::trim(c.payload.data));
      } else if (c.payload.kind == graph::PayloadKind::Json) {
        size_t at = c.payload.data.find("\"method\":");
        if (at == std::string::npos) continue;
        // The searched text, quotes and colon included, is 9 bytes long, so reading starts right
        // after the colon.
        size_t i = at + 9;
        auto s = vesk::json::read_string(c.payload.data, i);
        if (!s) continue;
        m = *s;
      } else {
        continue;
      }
      for (char& ch : m) ch = vesk::text::ascii_upper(ch);
      out.push_back(std::move(m));
    }
  }
  return out;
}

// Finds the function whose span encloses the block's line, then walks the HANDLED_BY edges that
// end at it back to their ROUTE nodes. No enclosing function means no routes, and extract then
// counts the block as unkeyed.
std::vector<OpRoute> parsed_routes(const graph::FileParse& parse, const marker_swap::SpanTable& spans,
                                   uint32_t line) {
  std::vector<OpRoute> out;
  auto fn = marker_swap::enclosing_span(spans, line);
  if (!fn) return out;
  std::vector<OpRoute> candidates;
  for (const auto& e : parse.edges) {
    if (e.category != graph::EdgeCategory::HANDLED_BY || e.to != *fn) continue;
    auto k = graph::kind_of(parse.nav, e.from);
    const std::string* q = graph::qname_of(parse.nav, e.from);
    if (!k || *k != graph::NodeKind::ROUTE || !q) continue;
    // Two qualified name shapes are understood. "route:/users" holds only the path, so its methods
    // come from the node's cells, one candidate each. "get /users" is split at the first space
    // into GET and /users.
    if (q->starts_with("route:")) {
      for (auto& m : route_node_methods(parse, e.from)) candidates.push_back({m, q->substr(6), "", line});
    } else if (size_t sp = q->find(' '); sp != std::string::npos) {
      std::string m = q->substr(0, sp);
      for (char& ch : m) ch = vesk::text::ascii_upper(ch);
      candidates.push_back({m, q->substr(sp + 1), "", line});
    }
  }
  static constexpr std::string_view kMethods[] = {"get", "put", "post", "head", "patch", "trace", "delete", "options"};
  for (const auto& c : candidates) {
    std::string low = c.method;
    for (char& ch : low) ch = vesk::text::ascii_lower(ch);
    // ANY is not in the list, so it never becomes a result, yet it stays in candidates because the
    // suppression test below needs it.
    if (std::find(std::begin(kMethods), std::end(kMethods), low) == std::end(kMethods) || c.path.empty())
      continue;
    // A candidate is dropped when an ANY route of the same function lies beneath its path. With
    // ANY /api/users present, GET /api is dropped, while GET /ap stays because the next character
    // is 'i' and not a slash.
    bool suppressed = std::any_of(candidates.begin(), candidates.end(), [&](const OpRoute& a) {
      return a.method == "ANY" && a.path.size() > c.path.size() && a.path.starts_with(c.path) &&
             (c.path.ends_with('/') || a.path[c.path.size()] == '/');
    });
    if (suppressed) continue;
    if (std::none_of(out.begin(), out.end(), [&](const OpRoute& r) { return r.method == c.method && r.path == c.path; }))
      out.push_back(c);
  }
  // Parsed routes have no separate written form, so the raw path repeats the path.
  for (auto& r : out) r.raw_path = r.path;
  return out;
}

// Builds the JSON by hand, so text taken from the source goes through escape_json_text. The
// framework is one of gate's fixed words and needs no escaping. Summary, responses and
// response_types are left out when empty.
std::string provenance_of(const KeyedOperation& k) {
  using contracts::escape_json_text;
  std::string t = fmt::format(
      "{{\"provenance\":\"contract\",\"source\":\"{}\",\"method\":\"{}\",\"path\":\"{}\",\"raw_path\":\"{}\"{}",
      k.framework, escape_json_text(k.method), escape_json_text(k.path), escape_json_text(k.raw_path),
      contracts::operation_id_json(k.op.operation_id));
  if (k.op.summary) t += ",\"summary\":\"" + escape_json_text(*k.op.summary) + "\"";
  if (!k.op.codes.empty()) {
    t += ",\"responses\":[";
    for (size_t i = 0; i < k.op.codes.size(); ++i)
      t += (i ? ",\"" : "\"") + escape_json_text(k.op.codes[i]) + "\"";
    t += ']';
  }
  if (!k.op.typed.empty()) {
    t += ",\"response_types\":{";
    for (size_t i = 0; i < k.op.typed.size(); ++i)
      t += (i ? ",\"" : "\"") + escape_json_text(k.op.typed[i].first) + "\":\"" +
           escape_json_text(k.op.typed[i].second) + "\"";
    t += '}';
  }
  t += '}';
  return t;
}

}  // namespace

AnnotOutput extract(std::string_view source, std::string_view path, std::string_view language,
                    const graph::FileParse& parse, graph::NodeId parent, graph::RepoId repo) {
  AnnotOutput out;
  auto family = family_of(language);
  if (!family) return out;
  Evidence e;
  // Runs after the file gate, so a file that fails it costs only the gate's own searches.
  auto read_evidence = [&] {
    // Both Java packages start so: a file without it holds neither.
    const bool swagger = contains(source, "io.swagger.");
    e.v3 = swagger && contains(source, "io.swagger.v3.oas.annotations");
    e.v2 = swagger && contains(source, "io.swagger.annotations");
    e.swashbuckle = contains(source, "Swashbuckle.AspNetCore.Annotations");
    e.explorer = contains(source, "Microsoft.AspNetCore.Mvc");
  };
  bool gated = false;
  switch (*family) {
    case Family::Java:
      gated = contains(source, "io.swagger.") &&
              (contains(source, "io.swagger.v3.oas.annotations") ||
               contains(source, "io.swagger.annotations"));
      break;
    case Family::CSharp:
      gated = contains(source, "Swashbuckle.AspNetCore.Annotations") ||
              contains(source, "Microsoft.AspNetCore.Mvc");
      break;
    case Family::NestJs: gated = contains(source, "@nestjs/swagger"); break;
    case Family::Swaggo: gated = contains(source, "@Router") || contains(source, "@router"); break;
    case Family::Rswag:
      // A quoted path call alone is common in Ruby, so one of the helper or rswag names must
      // appear too.
      gated = (contains(source, "path '") || contains(source, "path \"")) &&
              (contains(source, "swagger_helper") || contains(source, "openapi_helper") ||
               contains(source, "rswag"));
      break;
  }
  if (!gated) return out;
  // The blocks' gates read every family's evidence.
  read_evidence();
  std::vector<AnnotationBlock> blocks;
  switch (*family) {
    case Family::Swaggo: blocks = swaggo_blocks(source); break;
    case Family::Rswag: blocks = rswag_blocks(source); break;
    case Family::CSharp: blocks = annotation_blocks(source, '[', true); break;
    default: blocks = annotation_blocks(source, '@', false); break;
  }
  // The span table of the parse, built on the first block that needs it.
  std::optional<marker_swap::SpanTable> span_table;
  // The table is kept in the enclosing optional, so the returned reference stays good for the
  // whole call and the spans are computed at most once.
  auto spans = [&]() -> const marker_swap::SpanTable& {
    if (!span_table) span_table = marker_swap::function_spans(parse.nodes, parse.nav);
    return *span_table;
  };
  // Holds from one Controller block until the next. After @Controller('users'), the method
  // decorators in later blocks are joined to "users".
  std::string prefix;
  std::vector<KeyedOperation> keyed;
  std::vector<FrameworkCount> counts;
  for (const auto& b : blocks) {
    // Must run before the gate: a controller's block often has no swagger annotation and would be
    // skipped before its prefix was seen.
    for (const auto& a : b.annotations)
      if (a.name == "Controller") {
        prefix = ts_routes::first_string_arg(a.text).value_or("");
        break;
      }
    auto word = gate(*family, e, b.annotations);
    if (!word) continue;
    AnnotatedOp op;
    read_block(*family, *word, b.annotations, op);
    // Hidden operations leave before the counters, so they show up neither as ops nor as unkeyed.
    if (op.hidden) continue;
    std::vector<OpRoute> routes;
    // Swaggo and rswag blocks have this set even when the list is empty, which keeps them from
    // falling through to the parse record.
    if (b.routes)
      routes = *b.routes;
    else if (*family == Family::NestJs)
      for (auto& [m, p] : nest_routes(b.annotations, prefix)) routes.push_back({m, p, p, b.line});
    else
      routes = parsed_routes(parse, spans(), b.line);
    // The row iterator is used further down, so nothing may be inserted into counts again within
    // this pass.
    auto row = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.framework == *word; });
    if (row == counts.end()) row = counts.insert(counts.end(), FrameworkCount{*word});
    if (routes.empty()) {
      row->unkeyed += 1;
      continue;
    }
    for (const auto& r : routes) {
      auto existing = std::find_if(keyed.begin(), keyed.end(), [&](const KeyedOperation& k) {
        return k.method == r.method && k.path == r.path;
      });
      if (existing != keyed.end()) {
        // A later block only fills gaps: a summary or operation id already present is kept.
        if (!existing->op.summary) existing->op.summary = op.summary;
        if (!existing->op.operation_id) existing->op.operation_id = op.operation_id;
        // codes lists every response while typed holds just those with a type, so each code looks
        // up its type and may pass none.
        for (const auto& code : op.codes) {
          std::optional<std::string> type;
          for (const auto& [c, t] : op.typed)
            if (c == code) type = t;
          record_response(existing->op, code, type);
        }
        continue;
      }
      keyed.push_back({r.method, r.path, r.raw_path, op, *word, r.line});
      row->ops += 1;
    }
  }
  contracts::ContractExtraction x;
  std::string module = parsers::code::path_to_module_qname(path);
  // In a module m, GET on /users becomes "contract::m::GET:/users" with the display name "GET
  // /users". Merging has already made each method and path pair unique.
  for (const auto& k : keyed)
    contracts::push_contract_node(x, fmt::format("contract::{}::{}:{}", module, k.method, k.path),
                                  fmt::format("{} {}", k.method, k.path), k.op.operation_id, path,
                                  k.line, provenance_of(k), parent, repo);
  out.nodes = std::move(x.nodes);
  out.nav = std::move(x.nav);
  for (const auto& c : counts)
    out.lines.push_back(fmt::format("[openapi-annot] framework={} ops={} unkeyed={} in {}",
                                    c.framework, c.ops, c.unkeyed, path));
  return out;
}

}  // namespace vesk::parsers::code::extractors::openapi_annot
