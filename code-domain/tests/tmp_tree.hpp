// A scratch directory tree for tests that need links, `.git` entries or exact sizes, which
// committed fixtures cannot hold. Removed when the object goes away.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vesk::test {

class TmpTree {
 public:
  TmpTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-cd-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    root_ = made ? std::filesystem::path(made) : std::filesystem::path(tmpl);
  }
  ~TmpTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TmpTree(const TmpTree&) = delete;
  TmpTree& operator=(const TmpTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view rel) const { return root_ / std::string(rel); }

  // Writes `rel` (parents created) with the given bytes.
  std::filesystem::path write(std::string_view rel, std::string_view bytes) const {
    auto p = path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::filesystem::path mkdir(std::string_view rel) const {
    auto p = path(rel);
    std::filesystem::create_directories(p);
    return p;
  }
  void link(std::string_view rel, const std::filesystem::path& target) const {
    auto p = path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace vesk::test
