// The configuration and infrastructure readers over outside bytes: the first byte picks the
// reader (dotenv, Dockerfile ENV, settings JSON, compose and Kubernetes YAML for both
// infrastructure and configuration, Dockerfile images with the secret and flag scanners, the
// seven package manifests), the rest is the file text. No kept value may hold a secret-named
// key's value: every cell of a key that names a credential is withheld.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/config.hpp"
#include "vesk/parsers/code/extractors/iac.hpp"
#include "vesk/parsers/code/extractors/packages.hpp"
#include "vesk/parsers/code/extractors/secrets_flags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace cfg = vesk::parsers::code::extractors::config;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  cfg::ConfigExtraction x;
  constexpr std::string_view kManifests[] = {"go.mod", "Gemfile", "Cargo.toml", "package.json",
                                             "composer.json", "pyproject.toml", "requirements.txt"};
  if (data[0] >= 128) {
    (void)vesk::parsers::code::extractors::packages::extract(text, kManifests[data[0] % 7], 1, 2);
    return 0;
  }
  switch (data[0] % 5) {
    case 0: x = cfg::extract_dotenv(text, 1, 2); break;
    case 1: x = cfg::extract_dockerfile(text, 1, 2); break;
    case 2: x = cfg::extract_settings_file(text, "appsettings.json", 1, 2); break;
    case 3:
      (void)vesk::parsers::code::extractors::iac::extract_compose(text, 1, 2);
      x = cfg::extract_yaml(text, 1, 2);
      break;
    default: {
      (void)vesk::parsers::code::extractors::iac::extract_dockerfile(text, "a/Dockerfile", 1, 2);
      namespace sf = vesk::parsers::code::extractors::secrets_flags;
      auto guard = vesk::parsers::code::extractors::code_guard::make_file_guard(text, data[0] & 64 ? "a.py" : "a.js");
      std::vector<std::string> lines;
      (void)sf::extract_secrets(text, guard.path, 1, 2, guard, nullptr, lines);
      x = sf::extract_flags(text, guard.path, 1, 2, guard, nullptr, lines);
      break;
    }
  }
  for (const auto& n : x.nodes) {
    const std::string& q = x.nav.qnames.at(n.id);
    if (cfg::is_secret_like_key(q) && !n.cells.empty() &&
        n.cells[0].payload.data.str().find("\"value\"") != std::string::npos)
      __builtin_trap();
  }
  return 0;
}
