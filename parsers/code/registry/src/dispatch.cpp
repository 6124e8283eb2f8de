// Routing one code file to its language parser through the registry.
#include "vesk/parsers/code/dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/language.hpp"
#include "vesk/parsers/code/module_path.hpp"
#include "vesk/parsers/code/ts_node.hpp"

namespace vesk::parsers::code {

const LanguageDef* find_language(std::string_view dispatch_name) {
  for (const LanguageDef* def : languages()) {
    for (std::string_view n : def->dispatch) {
      if (n == dispatch_name) return def;
    }
  }
  return nullptr;
}

namespace {

// A constant's or field's code is its value (`API_TOKEN = "…"`, `DB_PASSWORD =
// os.getenv("DB_PASSWORD", "…")`): in every language it is stored verbatim except for
// secret-looking values. A text redaction leaves unchanged leaves the cell as it was.
void redact_declared_values(graph::FileParse& fp, code_domain::CodeSyntax syntax) {
  for (graph::Node& n : fp.nodes) {
    auto kind = graph::kind_of(fp.nav, n.id);
    if (kind != graph::NodeKind::STATE_VAR && kind != graph::NodeKind::ATTRIBUTE) continue;
    for (graph::Cell& c : n.cells) {
      if (c.kind != graph::CellType::CODE) continue;
      if (auto red = code_domain::redact_code(c.payload.data.view(), syntax); red.count > 0)
        c.payload.data = std::move(red.text);
    }
  }
}

// A call's receiver kept as text (`client.get(url).basic_auth("u", Some("…"))` of a `.send()`)
// is stored with the call: a secret given to a call inside it is masked there as the file's
// code masks it.
void redact_call_receivers(graph::FileParse& fp, code_domain::CodeSyntax syntax) {
  auto mask = [syntax](graph::CallQualifier& q) {
    auto* r = std::get_if<graph::QComplexReceiver>(&q);
    if (r == nullptr || r->receiver.find_first_of("\"'`") == std::string::npos) return;
    if (auto red = code_domain::redact_code(r->receiver, syntax); red.count > 0) r->receiver = std::move(red.text);
  };
  for (graph::CallSite& c : fp.calls) mask(c.qualifier);
  for (graph::UnresolvedRef& u : fp.unresolved) mask(u.qualifier);
}

size_t line_count(std::string_view s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

std::optional<std::string> quotable_source(std::string_view path, std::string_view source) {
  const auto lang = language_for_path(path);
  const LanguageDef* def = lang ? find_language(*lang) : nullptr;
  std::string text(source);
  bool configuration = def == nullptr;
  if (def && def->mask_source) {
    // The grammar is gated here as a parse gates it: a refused one masks nothing it could
    // misread, and the whole text is then read as configuration.
    if (!def->grammar || check_grammar_abi(def->grammar())) text = def->mask_source(source);
    else configuration = true;
  }
  auto red = configuration ? code_domain::redact(text)
                           : code_domain::redact_code(text, code_domain::code_syntax_of_language(lang ? *lang : ""));
  if (red.count == 0) return text;
  if (line_count(red.text) != line_count(source)) return std::nullopt;
  return std::move(red.text);
}

// A file of the size limit must fit the memory bound's cap.
static_assert(kMaxParseBytes == kParseMemoryCapBytes);

std::expected<graph::FileParse, std::string> dispatch_parse(std::string_view source,
                                                            std::string_view path,
                                                            std::string_view lang,
                                                            graph::RepoId repo,
                                                            const GoModules& go_modules,
                                                            std::string_view module_qname,
                                                            ParseScratch* scratch) {
  const LanguageDef* def = find_language(lang);
  if (def == nullptr || (def->parse == nullptr && def->parse_go == nullptr)) {
    return std::unexpected(fmt::format("unsupported language: {}", lang));
  }
  // A parse tree costs tens to hundreds of times its source, and tree-sitter cannot report
  // running out of memory: it ends the process. Past the limit the file is refused instead.
  if (source.size() > kMaxParseBytes)
    return std::unexpected(fmt::format("file too large to parse ({} bytes, limit {})",
                                       source.size(), kMaxParseBytes));
  // A grammar built for another runtime ABI would misread its own tables: refuse it here,
  // before any parser is handed the grammar.
  if (def->grammar != nullptr) {
    if (auto ok = check_grammar_abi(def->grammar()); !ok) {
      return std::unexpected(to_string(ok.error()));
    }
  }
  try {
    ParseResult r = def->parse_go != nullptr
                        ? def->parse_go(source, path, module_qname, go_modules, repo, scratch)
                        : def->parse(source, path, module_qname, repo, scratch);
    if (!r) return std::unexpected(to_string(r.error()));
    const code_domain::CodeSyntax syntax = code_domain::code_syntax_of_language(lang);
    redact_declared_values(*r, syntax);
    redact_call_receivers(*r, syntax);
    return std::move(*r);
  } catch (const std::exception& e) {
    // One bad file must not take the build down; it becomes that file's error.
    return std::unexpected(fmt::format("{} parser failed on {}: {}", def->name, path, e.what()));
  } catch (...) {
    return std::unexpected(fmt::format("{} parser failed on {}", def->name, path));
  }
}

std::expected<graph::FileParse, std::string> parse_file_with_module_path(
    std::string_view source, std::string_view path, std::string_view lang, graph::RepoId repo,
    const GoModules& go_modules) {
  std::string module = graph::language_from_name(lang) == graph::Language::C_CPP
                           ? c_cpp_module_path_of_file(path)
                           : module_path_of_file(path);
  return dispatch_parse(source, path, lang, repo, go_modules, module);
}

std::expected<graph::FileParse, std::string> parse_standalone(std::string_view source,
                                                              std::string_view path,
                                                              std::string_view lang) {
  // A blank module text gives an empty Go module list.
  const GoModules no_modules;
  return parse_file_with_module_path(source, path, lang, 1, no_modules);
}

}  // namespace vesk::parsers::code
