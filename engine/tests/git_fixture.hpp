// Small git repositories made on the fly for the revision tests: fixed identities and dates,
// no user or system configuration.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vesk/code_domain/process.hpp"

namespace vesk::engine::test_git {

namespace fs = std::filesystem;

// A fresh folder under the temp directory, removed with the value.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vesk-gittest-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
    path = fs::canonical(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Sets an environment variable for one scope.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

// Replaces the first `from` in the file with `to`; a file without `from` fails the test.
inline void replace_in_file(const fs::path& p, const std::string& from, const std::string& to) {
  std::ifstream in(p, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  write_file(p, text);
}

// Runs git in `dir` and returns its standard output; a failure fails the test.
inline std::string git(const fs::path& dir, std::vector<std::string> args, const std::string& date = "1700000000") {
  process::Command c;
  c.program = "git";
  c.args = {"-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@t", "-c", "init.defaultBranch=main",
            "-c", "commit.gpgsign=false", "-c", "tag.gpgsign=false"};
  c.args.insert(c.args.end(), args.begin(), args.end());
  c.env = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"},
           {"GIT_AUTHOR_DATE", "@" + date + " +0000"}, {"GIT_COMMITTER_DATE", "@" + date + " +0000"},
           {"GIT_DIR", std::nullopt}, {"GIT_WORK_TREE", std::nullopt}};
  auto r = process::run(c, true);
  EXPECT_TRUE(r && process::exit_code(r->status) == 0)
      << "git " << (args.empty() ? "" : args[0]) << ": " << (r ? r->err : r.error().text);
  return r ? r->out : "";
}

// A repository with one commit per entry of `commits` (each a list of path -> text writes).
inline void init_repo(const fs::path& dir, const std::string& format = "sha1") {
  git(dir, {"init", "-q", "--object-format=" + format});
}

inline void commit_all(const fs::path& dir, const std::string& message, const std::string& date = "1700000000") {
  git(dir, {"add", "-A"}, date);
  git(dir, {"commit", "-q", "--allow-empty", "-m", message}, date);
}

// Removes the loose object of `rev:path`'s blob, as a damaged or cut-down copy of a
// repository lacks it; returns the blob's id.
inline std::string drop_blob(const fs::path& dir, const std::string& rev_path) {
  std::string id = git(dir, {"rev-parse", rev_path});
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  std::error_code ec;
  EXPECT_TRUE(fs::remove(dir / ".git/objects" / id.substr(0, 2) / id.substr(2), ec)) << rev_path;
  return id;
}

}  // namespace vesk::engine::test_git
