// Throughput of the configuration readers, single-threaded, in MB/s per extractor: first over a
// generated tree held in memory (20,000 Kubernetes and compose YAML files, as many dotenv files
// and Dockerfiles, 1,000 appsettings files, one in ten of 2,500 leaves); then, given a folder,
// over its files: the needle presence pass alone and with the code readers behind it
// (configuration reads, data sources, secrets and flags), the YAML passes over its .yaml/.yml
// files, and hostile texts (literal reads with a hint, unclosed arguments, a needle without a
// hint, deep secret references) as a cost per MB against the plain files.
//   vesk_config_docs_bench [DIR]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text_rate.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/config.hpp"
#include "vesk/parsers/code/extractors/data_sources.hpp"
#include "vesk/parsers/code/extractors/iac.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/secrets_flags.hpp"

namespace ex = vesk::parsers::code::extractors;
using vesk::bench::repeat;
using vesk::bench::seconds_per_mb;

namespace {

struct File {
  std::string path, text;
};

// The presence pass with no reader behind it. main takes this cost away from that of secrets_flags
// to print the readers' own share.
size_t presence_only(const File& f) { return ex::find_needles(f.text).any; }

// Runs one presence pass and builds one guard, then hands both to the two extractors, so the time
// covers a single needle search however many readers follow. The added 1 keeps the result above
// zero for a file that yields no nodes.
size_t secrets_flags(const File& f) {
  auto presence = ex::find_needles(f.text);
  auto guard = ex::code_guard::make_file_guard(f.text, f.path);
  // Starts empty for each file, so nothing an extractor may leave in it for one text can reach the
  // next.
  std::vector<std::string> lines;
  auto s = ex::secrets_flags::extract_secrets(f.text, f.path, 1, 2, guard, &presence, lines);
  auto fl = ex::secrets_flags::extract_flags(f.text, f.path, 1, 2, guard, &presence, lines);
  return s.nodes.size() + fl.nodes.size() + 1;
}

// Same scheme as secrets_flags with configuration reads and data sources added. Its cost per MB
// over the folder is the divisor for the hostile code texts in main.
size_t code_readers(const File& f) {
  auto presence = ex::find_needles(f.text);
  auto guard = ex::code_guard::make_file_guard(f.text, f.path);
  std::vector<std::string> lines;
  auto c = ex::config::extract_code_reads(f.text, f.path, 1, 2, guard, &presence, lines);
  auto d = ex::data_sources::extract(f.text, f.path, 1, 2, guard, &presence);
  auto s = ex::secrets_flags::extract_secrets(f.text, f.path, 1, 2, guard, &presence, lines);
  auto fl = ex::secrets_flags::extract_flags(f.text, f.path, 1, 2, guard, &presence, lines);
  return c.nodes.size() + d.nodes.size() + s.nodes.size() + fl.nodes.size() + 1;
}

// Used for the generated files, the folder's files and the deep secret text alike, so the ratio
// printed at the end compares the same work on different input.
size_t yaml(const File& f) { return ex::config::extract_yaml(f.text, 1, 2).nodes.size() + 1; }
size_t compose(const File& f) { return ex::iac::extract_compose(f.text, 1, 2).nodes.size() + 1; }
size_t dotenv(const File& f) { return ex::config::extract_dotenv(f.text, 1, 2).nodes.size() + 1; }
// This and docker_images read the same Dockerfiles through two different extractors, so their two
// rates are over the same bytes.
size_t docker_env(const File& f) { return ex::config::extract_dockerfile(f.text, 1, 2).nodes.size() + 1; }
size_t docker_images(const File& f) { return ex::iac::extract_dockerfile(f.text, f.path, 1, 2).nodes.size() + 1; }
size_t settings(const File& f) { return ex::config::extract_settings_file(f.text, f.path, 1, 2).nodes.size() + 1; }

// The conversion has to be explicit: adding a size_t to a string literal would move the pointer,
// and adding one to a std::string does not compile.
std::string n(size_t i) { return std::to_string(i); }

// Two YAML documents per file, a Deployment and the Secret its secretKeyRef names. For i = 123 the
// image is svc-123:1.4 (123 % 7 = 4), PORT is "803" and both secret names are db-23. The registry
// carries a port, so the tag follows the second colon of the image, not the first.
std::string k8s_yaml(size_t i) {
  return "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: svc-" + n(i) +
         "\nspec:\n  replicas: 2\n  template:\n    spec:\n      containers:\n        - name: app\n"
         "          image: registry.example:5000/team/svc-" + n(i) + ":1." + n(i % 7) +
         "\n          env:\n            - name: PORT\n              value: \"80" + n(i % 10) +
         "\"\n            - name: DB_PASSWORD\n              valueFrom:\n                secretKeyRef:\n"
         "                  name: db-" + n(i % 50) + "\n                  key: password\n"
         "          envFrom:\n            - configMapRef:\n                name: cfg-" + n(i) +
         "\n---\napiVersion: v1\nkind: Secret\nmetadata:\n  name: db-" + n(i % 50) + "\ndata:\n  password: c2VjcmV0\n";
}
// Holds both forms of environment: a list of KEY=value under the api service and a mapping under
// cache. For i = 123 the image tag is 6 and the Redis database 11.
std::string compose_yaml(size_t i) {
  return "services:\n  api-" + n(i) + ":\n    image: example/api:" + n(i % 9) +
         "\n    environment:\n      - REDIS_URL=redis://cache:6379/" + n(i % 16) +
         "\n      - LOG_LEVEL=info\n    depends_on:\n      - cache\n  cache:\n    image: redis:7\n"
         "    environment:\n      MAXMEMORY: 256mb\n";
}
// One line for each form a reader has to tell apart: a comment, a plain pair, a URL value, an
// export prefix, and a quoted value with a comment after it.
std::string dotenv_text(size_t i) {
  return "# service " + n(i) + "\nPORT=80" + n(i % 10) + "\nREDIS_URL=redis://cache:6379/0\nexport DB_HOST=db-" + n(i) +
         "\nDB_PASS=s3cret" + n(i) + "\nFEATURE_X=\"on\" # toggled\n";
}
// Two stages: the first FROM has a platform flag and an alias, the second is pinned by digest. ENV
// appears both as two KEY=value pairs on one line and as the key, space, value form; for i = 123
// the latter gives PORT 8023.
std::string dockerfile_text(size_t i) {
  return "FROM --platform=linux/amd64 golang:1.22 AS build\nWORKDIR /src\nCOPY . .\nENV CGO_ENABLED=0 GOOS=linux\n"
         "RUN go build -o /out/svc-" + n(i) + "\nFROM gcr.io/distroless/static@sha256:abcdef\nENV PORT " +
         n(8000 + i % 100) + "\nCOPY --from=build /out /\n";
}
// The number of leaves sets the file size. With i = 7 and leaves = 2 the Svc object is
// {"k0":"v7","k1":"v7"}; with no leaves it is {} and the JSON stays valid.
std::string appsettings(size_t i, size_t leaves) {
  std::string s = "{\"Logging\":{\"LogLevel\":{\"Default\":\"Information\"}},\"ConnectionStrings\":{\"Main\":"
                  "\"Server=db;Password=x\"},\"Svc\":{";
  for (size_t k = 0; k < leaves; ++k) s += (k ? ",\"k" : "\"k") + n(k) + "\":\"v" + n(i) + "\"";
  return s + "}}";
}

// Returns the seconds per MB of extract_yaml over the generated YAML files.
double generated() {
  // kYaml counts both YAML kinds together, so the first loop makes 10,000 of each, while dotenv
  // files and Dockerfiles get 20,000 each.
  constexpr size_t kYaml = 20000, kSettings = 1000;
  std::vector<File> k8s, comp, env, docker, json;
  for (size_t i = 0; i < kYaml / 2; ++i) {
    k8s.push_back({"deploy/svc-" + n(i) + ".yaml", k8s_yaml(i)});
    comp.push_back({"svc-" + n(i) + "/docker-compose.yml", compose_yaml(i)});
  }
  for (size_t i = 0; i < kYaml; ++i) {
    env.push_back({"svc-" + n(i) + "/.env", dotenv_text(i)});
    docker.push_back({"svc-" + n(i) + "/Dockerfile", dockerfile_text(i)});
  }
  // Every tenth file is large: 100 files with 2,500 leaves and 900 with 20.
  for (size_t i = 0; i < kSettings; ++i)
    json.push_back({"svc-" + n(i) + "/appsettings.json", appsettings(i, i % 10 == 0 ? 2500 : 20)});
  // Both YAML extractors run over this mixed list, so the rate of extract_compose includes the
  // Kubernetes files and that of extract_yaml the compose files.
  std::vector<File> yamls = k8s;
  yamls.insert(yamls.end(), comp.begin(), comp.end());
  double yaml_s = seconds_per_mb(yamls, yaml);
  // Rates are the inverse of seconds per MB. The calls among these arguments may run in any order;
  // yaml_s is measured beforehand because it is also returned.
  std::printf("generated yaml=%zu dotenv=%zu dockerfile=%zu appsettings=%zu MB/s: extract_yaml=%.1f "
              "extract_compose=%.1f extract_dotenv=%.1f extract_dockerfile(env)=%.1f "
              "extract_dockerfile(images)=%.1f extract_settings_file=%.1f\n",
              yamls.size(), env.size(), docker.size(), json.size(), 1 / yaml_s,
              1 / seconds_per_mb(yamls, compose), 1 / seconds_per_mb(env, dotenv),
              1 / seconds_per_mb(docker, docker_env), 1 / seconds_per_mb(docker, docker_images),
              1 / seconds_per_mb(json, settings));
  return yaml_s;
}

// Compares the last extension, dot included and case-sensitive: "a.d.ts" matches as .ts, while
// "a.tsx" and "A.PY" do not.
bool is_code(const std::filesystem::path& p) {
  static const char* kExt[] = {".py", ".js", ".ts", ".go", ".java", ".cs", ".rb", ".rs", ".php", ".kt"};
  for (const char* e : kExt)
    if (p.extension() == e) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  double plain_yaml = generated();
  // The hostile ratios need the cost of plain code files as their divisor, so without a folder the
  // run ends after the generated part.
  if (argc < 2) return 0;
  std::vector<File> code, yamls;
  size_t code_bytes = 0, yaml_bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!e.is_regular_file()) continue;
    bool y = e.path().extension() == ".yaml" || e.path().extension() == ".yml";
    if (!y && !is_code(e.path())) continue;
    // Binary mode keeps the bytes as stored, so the byte totals match the file sizes.
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    // An empty file inserts nothing and sets the stream's failbit; str() then gives an empty text
    // and the file still counts. The stream is new for each file, so that state does not carry
    // over.
    ss << in.rdbuf();
    auto& to = y ? yamls : code;
    (y ? yaml_bytes : code_bytes) += ss.str().size();
    to.push_back({e.path().string(), ss.str()});
  }
  // Each of the three measurements contains the work of the one before it, so differences between
  // them give the cost of the added part. sf - pres also includes building the guard, which
  // presence_only does not do.
  double pres = seconds_per_mb(code, presence_only);
  double sf = seconds_per_mb(code, secrets_flags);
  double all = seconds_per_mb(code, code_readers);
  std::printf("code files=%zu bytes=%zu presence=%.1f MB/s presence+secrets_flags=%.1f MB/s "
              "presence+config+data_sources+secrets_flags=%.1f MB/s (secrets_flags alone %.4f s/MB)\n",
              code.size(), code_bytes, 1 / pres, 1 / sf, 1 / all, sf - pres);
  if (!yamls.empty()) {
    double y = seconds_per_mb(yamls, yaml);
    std::printf("yaml files=%zu bytes=%zu extract_yaml=%.1f MB/s\n", yamls.size(), yaml_bytes, 1 / y);
  }
  // Hostile texts, as a cost per MB against the plain code files' readers.
  std::vector<File> needles{{"a.js", "// vault\n" + repeat("x.read('a/b'); ", 70000)}};
  // About 1 MB of calls whose parenthesis and bracket never close, so a search for the end of any
  // argument list finds none before the end of the text.
  std::vector<File> unclosed{{"a.js", "// openfeature\n" + repeat("c.getBooleanValue('k', [", 40000)}};
  std::vector<File> nohint{{"a.py", repeat("f.read(x)\n", 100000)}};
  // A single env key with 20,000 list entries, about 1.3 MB. The nesting depth is the same for
  // each entry; it is the length of the list that grows.
  std::vector<File> deep{{"a.yaml", repeat("env:\n", 1) + repeat("  - name: A\n    valueFrom:\n      secretKeyRef:\n        name: s\n", 20000)}};
  // A ratio of 1.00 means the same cost per MB as ordinary input; 0.030 s/MB against 0.010 prints
  // 3.00. The code texts are divided by the folder's figure, the YAML text by that of the
  // generated files.
  std::printf("hostile (x plain readers per MB): literal reads with hint %.2f, unclosed arguments %.2f, "
              "needle without hint %.2f; deep secret references (x generated YAML) %.2f\n",
              seconds_per_mb(needles, code_readers) / all, seconds_per_mb(unclosed, code_readers) / all,
              seconds_per_mb(nohint, code_readers) / all,
              seconds_per_mb(deep, yaml) / plain_yaml);
  return 0;
}
