// Parse cache costs on one repository whose cache exists: load (read, LZ4, decode), encode,
// and an unchanged save (encode, compress, compare).
//   vesk_parse_cache_bench <repo>
#include <chrono>
#include <cstdio>

#include "cache/parse_cache.hpp"
#include "cache/records.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_parse_cache_bench <repo>\n");
    return 2;
  }
  using clk = std::chrono::steady_clock;
  auto ms = [](clk::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  auto t0 = clk::now();
  auto c = vesk::engine::cache::load_parse_cache(argv[1]);
  auto t1 = clk::now();
  std::string body = vesk::engine::cache::encode_cache(c, "stamp");
  auto t2 = clk::now();
  (void)vesk::engine::cache::save_parse_cache(c, argv[1]);
  auto t3 = clk::now();
  std::printf("entries=%zu body=%zu bytes load=%.1fms encode=%.1fms unchanged_save=%.1fms\n",
              c.entries.size(), body.size(), ms(t1 - t0), ms(t2 - t1), ms(t3 - t2));
}
