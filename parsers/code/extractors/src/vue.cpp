// Vue single-file components: the file's own component, components declared with
// defineComponent( and composition functions.
#include <set>

#include "vesk/parsers/code/extractors/components.hpp"

namespace vesk::parsers::code::extractors::vue {

ComponentNodes extract(std::string_view source, std::string_view path, std::string_view module_qname,
                       graph::NodeId module_id, graph::RepoId repo_id) {
  ComponentNodes out;
  if (path.ends_with(".vue")) {
    std::string p(path);
    for (char& c : p)
      if (c == '\\') c = '/';
    std::string_view file = p;
    if (size_t slash = file.rfind('/'); slash != std::string_view::npos) file = file.substr(slash + 1);
    if (file.size() > 4 && file.ends_with(".vue"))
      emit_component(out, file.substr(0, file.size() - 4), graph::NodeKind::COMPONENT, module_qname, module_id, repo_id);
  }
  std::set<std::string_view> declared, composables;
  for (auto line : declaration_lines(source)) {
    std::string_view prefix = line.starts_with("export const ") ? "export const " : "const ";
    if (line.starts_with(prefix) && line.find("defineComponent(") != std::string_view::npos)
      if (auto name = leading_identifier(line.substr(prefix.size()))) declared.insert(*name);
    if (auto n = react::hook_name(line)) composables.insert(*n);
  }
  // A component object named like its file is that file's component: one node, not two.
  for (auto n : declared) emit_component(out, n, graph::NodeKind::COMPONENT, module_qname, module_id, repo_id);
  for (auto n : composables) emit_component(out, n, graph::NodeKind::COMPOSABLE, module_qname, module_id, repo_id);
  return out;
}

}  // namespace vesk::parsers::code::extractors::vue
