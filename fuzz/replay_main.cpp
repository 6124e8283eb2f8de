// The replay driver: links a fuzz target's LLVMFuzzerTestOneInput into an ordinary program that
// runs it once on every file of its seeds and on a fixed set of mutations of them. The test
// command runs these from the normal build (the sanitizers come with `scripts/test debug`);
// only bench/fuzz.sh builds the libFuzzer-instrumented programs, for long runs.
//
// fuzz_<name> [-mutations=N] [-max_len=N] [-verbose=1] SEED_PATH...
// Folders are read recursively (regular files only, links not followed). The mutations come
// from a fixed seed, so a failure repeats; -verbose=1 names each input before it runs.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target, as under libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

struct Options {
  size_t mutations = 300;
  size_t max_len = 65536;  // as the libFuzzer runs (fuzz/run.sh): longer inputs are cut
  bool verbose = false;
  std::vector<std::string> paths;
};

// An input that runs longer than this is a hang: the alarm ends the program, and the test fails.
constexpr unsigned kSecondsPerInput = 60;

struct Seed {
  std::string path;
  Bytes bytes;
};

bool read_file(const fs::path& p, size_t max_len, Bytes& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (out.size() > max_len) out.resize(max_len);
  return !in.bad();
}

void add_seeds(const std::string& path, size_t max_len, std::vector<Seed>& seeds) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  std::vector<fs::path> files;
  if (fs::is_regular_file(st)) {
    files.push_back(path);
  } else if (fs::is_directory(st)) {
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    Seed s{f.string(), {}};
    if (read_file(f, max_len, s.bytes)) seeds.push_back(std::move(s));
  }
}

// splitmix64: small, fixed and the same on every machine.
struct Rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

// Bytes the readers treat specially: delimiters, quotes, escapes, line ends, extremes.
constexpr uint8_t kSpecial[] = {0, 0xff, 0x7f, 0x80, 0xc0, '"', '\'', '\\', '\n', '\r', '{', '}',
                                '[', ']', '(', ')', '<', '>', ':', ',', '=', '#', '/', '*', ' ', '\t'};

// One to four edits of one seed: flip, overwrite, insert, erase, repeat a run, cut, or splice
// the tail of another seed.
Bytes mutate(const std::vector<Seed>& seeds, Rng& rng, size_t max_len, std::string& how) {
  const Seed& base = seeds[rng.below(seeds.size())];
  Bytes b = base.bytes;
  how = base.path;
  size_t edits = 1 + rng.below(4);
  for (size_t e = 0; e < edits; ++e) {
    size_t at = rng.below(b.size() + 1);
    switch (rng.below(7)) {
      case 0:
        if (!b.empty()) b[std::min(at, b.size() - 1)] ^= static_cast<uint8_t>(1u << rng.below(8));
        how += " flip";
        break;
      case 1:
        if (!b.empty()) b[std::min(at, b.size() - 1)] = kSpecial[rng.below(std::size(kSpecial))];
        how += " set";
        break;
      case 2: {
        size_t n = 1 + rng.below(8);
        for (size_t i = 0; i < n; ++i) {
          uint8_t v = rng.below(2) ? kSpecial[rng.below(std::size(kSpecial))]
                                   : static_cast<uint8_t>(rng.next());
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), v);
        }
        how += " insert";
        break;
      }
      case 3: {
        size_t n = std::min(b.size() - at, 1 + rng.below(64));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        how += " erase";
        break;
      }
      case 4: {
        size_t n = std::min(b.size() - at, 1 + rng.below(64));
        Bytes run(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        size_t times = 1 + rng.below(8);
        for (size_t i = 0; i < times; ++i) b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        how += " repeat";
        break;
      }
      case 5:
        b.resize(at);
        how += " cut";
        break;
      default: {
        const Seed& other = seeds[rng.below(seeds.size())];
        size_t from = rng.below(other.bytes.size() + 1);
        b.resize(at);
        b.insert(b.end(), other.bytes.begin() + static_cast<std::ptrdiff_t>(from), other.bytes.end());
        how += " splice:" + other.path;
        break;
      }
    }
    if (b.size() > max_len) b.resize(max_len);
  }
  return b;
}

bool number_flag(std::string_view arg, std::string_view name, size_t& out) {
  if (!arg.starts_with(name)) return false;
  out = std::strtoull(std::string(arg.substr(name.size())).c_str(), nullptr, 10);
  return true;
}

void run_one(const Bytes& b, bool verbose, const std::string& label) {
  if (verbose) {
    std::fprintf(stderr, "[replay] %s (%zu bytes)\n", label.c_str(), b.size());
    std::fflush(stderr);
  }
  alarm(kSecondsPerInput);
  // An empty vector's data() may be null; the entry expects a valid pointer.
  static const uint8_t kEmpty = 0;
  LLVMFuzzerTestOneInput(b.empty() ? &kEmpty : b.data(), b.size());
  alarm(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    size_t v = 0;
    if (number_flag(a, "-mutations=", opt.mutations) || number_flag(a, "-max_len=", opt.max_len)) continue;
    if (number_flag(a, "-verbose=", v)) {
      opt.verbose = v != 0;
      continue;
    }
    if (a.starts_with("-")) {
      std::fprintf(stderr, "usage: %s [-mutations=N] [-max_len=N] [-verbose=1] SEED_PATH...\n", argv[0]);
      return 2;
    }
    opt.paths.emplace_back(a);
  }
  std::vector<Seed> seeds;
  for (const std::string& p : opt.paths) add_seeds(p, opt.max_len, seeds);
  // No seed at all: the mutations grow from the empty input.
  if (seeds.empty()) seeds.push_back({"(empty)", {}});
  for (const Seed& s : seeds) run_one(s.bytes, opt.verbose, s.path);
  Rng rng{0x5eed};
  std::string how;
  for (size_t i = 0; i < opt.mutations; ++i) {
    Bytes b = mutate(seeds, rng, opt.max_len, how);
    run_one(b, opt.verbose, "mutation " + std::to_string(i) + ": " + how);
  }
  std::printf("%s seeds=%zu mutations=%zu\n", fs::path(argv[0]).filename().c_str(), seeds.size(),
              opt.mutations);
  return 0;
}
