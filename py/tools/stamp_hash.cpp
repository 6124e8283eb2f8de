// Prints the XXH64 (seed 0) of relpath\0bytes over the files listed in argv[2] (one
// repository-relative path per line, already sorted), read below the root argv[1].
// The build stamp of vesk_py is this digest: any change to a listed file changes it.
#include <xxhash.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stamp_hash ROOT LIST\n");
    return 2;
  }
  std::string root = argv[1];
  std::ifstream list(argv[2]);
  if (!list) {
    std::fprintf(stderr, "stamp_hash: cannot read %s\n", argv[2]);
    return 1;
  }
  XXH64_state_t* st = XXH64_createState();
  XXH64_reset(st, 0);
  std::string rel;
  char buf[65536];
  while (std::getline(list, rel)) {
    if (rel.empty()) continue;
    XXH64_update(st, rel.data(), rel.size());
    XXH64_update(st, "", 1);
    std::ifstream f(root + "/" + rel, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "stamp_hash: cannot read %s\n", rel.c_str());
      XXH64_freeState(st);
      return 1;
    }
    while (f.read(buf, sizeof buf) || f.gcount() > 0) XXH64_update(st, buf, size_t(f.gcount()));
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(XXH64_digest(st)));
  XXH64_freeState(st);
  return 0;
}
