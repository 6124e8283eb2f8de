// The Vue and React/Angular entries: both run the TypeScript parser.
#include <string>

#include "registry.hpp"

namespace vesk::parsers::code {
namespace {

ParseResult typescript_parse(std::string_view source, std::string_view path,
                             std::string_view module_qname, graph::RepoId repo,
                             ParseScratch* scratch) {
#if VESK_REGISTER_TYPESCRIPT
  return typescript::LANGUAGE.parse(source, path, module_qname, repo, scratch);
#else
  (void)source, (void)path, (void)module_qname, (void)repo, (void)scratch;
  return std::unexpected(language_init_error("typescript parser not built"));
#endif
}

}  // namespace

namespace vue {

std::string script_view(std::string_view source) {
  size_t open = source.find("<script");
  if (open == std::string_view::npos) return std::string(source);
  size_t gt = source.find('>', open);
  if (gt == std::string_view::npos) return std::string(source);
  size_t body = gt + 1;
  size_t close = source.find("</script>", body);
  if (close == std::string_view::npos) return std::string(source);
  // Blank, rather than cut, the text around the block: rows, columns and byte offsets the
  // parser reports then stay those of the .vue file itself.
  std::string out(source);
  for (size_t i = 0; i < out.size(); ++i) {
    if ((i < body || i >= close) && out[i] != '\n') out[i] = ' ';
  }
  return out;
}

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  std::string script = script_view(source);
  return typescript_parse(script, path, module_qname, repo, scratch);
}

}  // namespace vue

namespace react {

ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_qname, graph::RepoId repo,
                       ParseScratch* scratch) {
  return typescript_parse(source, path, module_qname, repo, scratch);
}

}  // namespace react

}  // namespace vesk::parsers::code
