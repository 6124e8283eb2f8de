// The configuration readers over outside bytes: the first byte picks the reader (dotenv,
// Dockerfile ENV, settings JSON), the rest is the file text. No kept value may hold a
// secret-named key's value: every cell of a key that names a credential is withheld.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/parsers/code/extractors/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace cfg = vesk::parsers::code::extractors::config;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  cfg::ConfigExtraction x;
  switch (data[0] % 3) {
    case 0: x = cfg::extract_dotenv(text, 1, 2); break;
    case 1: x = cfg::extract_dockerfile(text, 1, 2); break;
    default: x = cfg::extract_settings_file(text, "appsettings.json", 1, 2); break;
  }
  for (const auto& n : x.nodes) {
    const std::string& q = x.nav.qnames.at(n.id);
    if (cfg::is_secret_like_key(q) && !n.cells.empty() &&
        n.cells[0].payload.data.str().find("\"value\"") != std::string::npos)
      __builtin_trap();
  }
  return 0;
}
