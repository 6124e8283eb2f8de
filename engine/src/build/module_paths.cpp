// Module path text rules.
#include "build/module_paths.hpp"

#include "build/registry_glue.hpp"
#include "vesk/graph/language.hpp"

namespace vesk::engine::build {
namespace {

// Turns repository paths into "::" module paths in three forms and picks the right form for a
// file's language before the text goes to the parser registry.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // Scanning resumes after the matched text, so inserted text is never matched again; from must
    // not be empty, or i would stop advancing.
    if (s.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
    } else {
      out += s[i++];
    }
  }
  s = std::move(out);
}

}  // namespace

std::string module_path_of_file(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  size_t name_at = sep == std::string_view::npos ? 0 : sep + 1;
  std::string_view name = path.substr(name_at);
  size_t dot = name.rfind('.');
  std::string out(path);
  if (dot != std::string_view::npos && dot != 0 && name != "..") out.resize(name_at + dot);
  std::string res;
  res.reserve(out.size() + 8);
  for (char c : out) {
    if (c == '/' || c == '\\')
      res += "::";
    else
      res += c;
  }
  return res;
}

std::string c_cpp_module_path_of_file(std::string_view path) {
  std::string p(path);
  for (auto& c : p)
    if (c == '\\') c = '/';
  size_t slash = p.rfind('/');
  // A path without a directory part comes back as its bare name.
  if (slash == std::string::npos) return p;
  std::string dir = p.substr(0, slash);
  replace_all(dir, "/", "::");
  return dir + "::" + p.substr(slash + 1);
}

std::string dir_module_path(std::string_view dir) {
  std::string s(dir);
  replace_all(s, "/", "::");
  return s;
}

std::string_view language_family(std::string_view lang) {
  auto l = graph::language_from_name(lang);
  // An unknown language is its own family; that result views the caller's buffer, which must
  // outlive it.
  return l ? graph::language_name(graph::language_row(*l).family) : lang;
}

Result<graph::FileParse> parse_file_with_module_path(std::string_view source,
                                                     std::string_view path,
                                                     std::string_view lang, graph::RepoId repo,
                                                     const std::vector<GoModuleRoot>& go_modules) {
  std::string module =
      graph::language_from_name(lang) == graph::Language::C_CPP ? c_cpp_module_path_of_file(path)
                                                                : module_path_of_file(path);
  return registry::dispatch_parse(source, path, lang, repo, registry::go_modules_of(go_modules),
                                  module, nullptr);
}

}  // namespace vesk::engine::build
