// The front-end extractors (route tables, navigation links, components) per byte: over the
// script files below the given folders (real and minified bundles), over hostile files of
// unclosed decorators, route tags and braces, and over a generated single-page application
// whose routes and links are known. Prints seconds per MB, the hostile-to-ordinary ratio per
// byte, the time ratio of a doubled corpus, and recall on the corpus.
//   vesk_frontend_bench [folder ...]
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vesk/parsers/code/extractors/components.hpp"
#include "vesk/parsers/code/extractors/nav_links.hpp"
#include "vesk/parsers/code/extractors/nav_routes.hpp"

namespace {

namespace ex = vesk::parsers::code::extractors;

double cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Found {
  uint64_t routes = 0, links = 0;
};

// The web block's front-end steps on one text, as the file job runs them for "typescript".
Found run(const std::string& text, const std::string& path) {
  Found f;
  auto routes = ex::nav_routes::extract(text, 1, 1);
  auto links = ex::nav_links::extract(text, path.ends_with(".vue") ? "vue" : "typescript", 1);
  f.routes = routes.routes;
  f.links = links.refs.size();
  if (path.ends_with(".vue")) {
    (void)ex::vue::extract(text, path, "m", 1, 1);
  } else {
    (void)ex::react::extract(text, "m", 1, 1);
    (void)ex::angular::extract(text, "m", 1, 1);
  }
  return f;
}

struct Timed {
  double seconds = 0;
  size_t bytes = 0;
  Found found;
  double per_mb() const { return bytes ? seconds / (static_cast<double>(bytes) / 1e6) : 0; }
};

Timed time_files(const std::vector<std::pair<std::string, std::string>>& files) {
  Timed t;
  double c0 = cpu();
  for (const auto& [path, text] : files) {
    Found f = run(text, path);
    t.found.routes += f.routes;
    t.found.links += f.links;
    t.bytes += text.size();
  }
  t.seconds = cpu() - c0;
  return t;
}

// One page module: a route table of `k` routes, and links to each route by a tag and a call.
std::string spa_file(size_t i, size_t k) {
  std::ostringstream s;
  s << "import { Link, useNavigate } from 'react-router-dom';\n";
  s << "export const routes" << i << " = [\n";
  for (size_t r = 0; r < k; ++r)
    s << "  { path: '/p" << i << "/r" << r << "', component: Page" << i << "_" << r << " },\n";
  s << "];\n";
  s << "export function Menu" << i << "() {\n  const navigate = useNavigate();\n";
  for (size_t r = 0; r < k; ++r) s << "  const go" << r << " = () => navigate('/p" << i << "/c" << r << "');\n";
  s << "  return (<nav>\n";
  for (size_t r = 0; r < k; ++r) s << "    <Link to=\"/p" << i << "/r" << r << "\">Page " << r << "</Link>\n";
  s << "  </nav>);\n}\n";
  return s.str();
}

std::vector<std::pair<std::string, std::string>> corpus(size_t files, size_t k) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < files; ++i) out.emplace_back("src/page" + std::to_string(i) + ".tsx", spa_file(i, k));
  return out;
}

std::string repeated(const std::string& unit, size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> real;
  for (int a = 1; a < argc; ++a) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(argv[a], ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec || !it->is_regular_file()) continue;
      std::string p = it->path().string();
      for (std::string_view ext : {".js", ".mjs", ".cjs", ".ts", ".tsx", ".jsx", ".vue"})
        if (p.ends_with(ext)) {
          std::ifstream in(p, std::ios::binary);
          std::ostringstream ss;
          ss << in.rdbuf();
          real.emplace_back(p, ss.str());
          break;
        }
    }
  }
  if (!real.empty()) {
    Timed t = time_files(real);
    std::printf("real files=%zu mb=%.2f s_per_mb=%.4f routes=%llu links=%llu\n", real.size(),
                static_cast<double>(t.bytes) / 1e6, t.per_mb(), static_cast<unsigned long long>(t.found.routes),
                static_cast<unsigned long long>(t.found.links));
  }

  constexpr size_t kFiles = 400, kRoutes = 12;
  auto spa = corpus(kFiles, kRoutes);
  Timed one = time_files(spa);
  auto twice = corpus(2 * kFiles, kRoutes);
  Timed two = time_files(twice);
  // Each file's table routes are linked by a tag; each call names a path with no route.
  double route_recall = static_cast<double>(one.found.routes) / static_cast<double>(kFiles * kRoutes);
  double link_recall = static_cast<double>(one.found.links) / static_cast<double>(2 * kFiles * kRoutes);
  std::printf("corpus files=%zu mb=%.2f s_per_mb=%.4f route_recall=%.2f link_recall=%.2f doubled_ratio=%.2f\n",
              kFiles, static_cast<double>(one.bytes) / 1e6, one.per_mb(), route_recall, link_recall,
              one.seconds > 0 ? two.seconds / one.seconds : 0.0);

  constexpr size_t kHostile = 5'000'000;
  const std::string ordinary = repeated(spa_file(0, kRoutes), kHostile);
  Timed base = time_files({{"src/big.tsx", ordinary}});
  std::printf("ordinary mb=%.2f s_per_mb=%.4f\n", static_cast<double>(base.bytes) / 1e6, base.per_mb());
  for (std::string unit : {"@Component(", "<Route ", "{", "<Route path=\"/a\" x={", "router.push(", "`${"}) {
    std::string text = "import 'react-router-dom';\n" + repeated(unit, kHostile);
    Timed h = time_files({{"src/hostile.tsx", text}});
    std::printf("hostile unit=\"%s\" s_per_mb=%.4f over_ordinary=%.2f\n", unit.c_str(), h.per_mb(),
                base.per_mb() > 0 ? h.per_mb() / base.per_mb() : 0.0);
  }
  return 0;
}
