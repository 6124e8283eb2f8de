#include "vesk/code_domain/identity.hpp"

#include <gtest/gtest.h>

#include "tmp_tree.hpp"

namespace vesk::code_domain {
namespace identity_test {

std::string config_with(std::string_view remotes) {
  return "[core]\n\tbare = false\n" + std::string(remotes);
}

TEST(Identity, NormalizeRemoteUrl) {
  struct Case {
    const char* name;
    const char* url;
    const char* want;  // nullptr: none
  };
  constexpr Case kCases[] = {
      {"scheme user port", "https://user@Host.io:8443/Group/Project.git", "host.io/group/project"},
      {"scp form", "user@Host.io:Group/Project.git", "host.io/group/project"},
      {"ssh scheme", "ssh://git@host.io/a/b.git/", "host.io/a/b"},
      {"query and fragment", "https://host.io/a/b?x=1#y", "host.io/a/b"},
      {"repeated .git", "https://host.io/a.git/.git", "host.io/a"},
      {"host only", "https://host.io", "host.io"},
      {"non-numeric port kept", "https://host.io:abc/x", "host.io:abc/x"},
      {"windows drive", "C:\\Work\\Repo.git", "c:\\work\\repo"},
      {"local path", "/srv/git/Repo.git", "srv/git/repo"},
      {"empty", "   ", nullptr},
      // Credentials never survive, in any form.
      {"user and password", "https://bob:s3cret@host.io/a/b.git", "host.io/a/b"},
      {"password with at", "https://u:p@ss@host.io/x", "host.io/x"},
      {"bare token", "https://ghp_abcdefghijklmnop@host.io/a/b", "host.io/a/b"},
      {"token and x-oauth", "https://tok3n:x-oauth-basic@host.io/a", "host.io/a"},
      {"password with slash", "https://u:pa/ss@host.io/x", "host.io/x"},
      {"scp with password", "u:pw@host.io:a/b", "host.io/a/b"},
      {"scp password with at", "u:p@w@host.io:a/b", "host.io/a/b"},
      {"user at drive letter", "me@C:\\repo", "me@c:\\repo"},
      {"at in path kept", "https://host.io/@scope/pkg", "host.io/@scope/pkg"},
      {"port then at in path", "https://host.io:8080/@scope", "host.io/@scope"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto got = normalize_remote_url(c.url);
    if (!c.want) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
    for (const char* secret : {"s3cret", "ss@", "ghp_", "tok3n", "pa/ss", "bob", "pw", "p@w"})
      EXPECT_EQ(got->find(secret), std::string::npos) << *got;
  }
}

TEST(Identity, RemoteFromConfig) {
  EXPECT_EQ(remote_url_from_config(config_with("[remote \"upstream\"]\n url = https://u/x\n")),
            "https://u/x");
  EXPECT_EQ(remote_url_from_config(config_with("[remote \"upstream\"]\n\turl = https://u/x\n"
                                               "[remote \"origin\"]\n\turl = https://o/x\n")),
            "https://o/x");
  EXPECT_EQ(remote_url_from_config(config_with("[remote \"origin\"]\n\turl = https://a\n"
                                               "\turl = https://b\n")),
            "https://a");
  EXPECT_EQ(remote_url_from_config("[remote.origin]\nURL = \"https://q/x\" ; note\n"),
            "https://q/x");
  EXPECT_EQ(remote_url_from_config("[remote \"origin\"]\nurl = a\\#b # c\n"), "a#b");
  EXPECT_FALSE(remote_url_from_config("[branch \"main\"]\nurl = x\n"));
  EXPECT_FALSE(remote_url_from_config("url = x\n"));
}

TEST(Identity, FromWorkTree) {
  test::TmpTree t;
  t.write("shop/.git/config", config_with("[remote \"origin\"]\n\turl = git@Host.io:Acme/Shop.git\n"));
  t.mkdir("shop/a/b");
  RepoIdentity top = repo_identity(t.path("shop"));
  EXPECT_EQ(top, (RepoIdentity{"git:host.io/acme/shop", IdentitySource::git_remote}));
  EXPECT_EQ(repo_identity(t.path("shop/a/b")).key, "git:host.io/acme/shop/a/b");
  EXPECT_EQ(identity_source_name(top.source), "git-remote");

  // A linked worktree reaches the main repository's config through commondir.
  t.write("shop/.git/worktrees/feat/commondir", "../..\n");
  t.write("feat/.git", "gitdir: " + t.path("shop/.git/worktrees/feat").string() + "\n");
  EXPECT_EQ(repo_identity(t.path("feat")).key, "git:host.io/acme/shop");

  t.mkdir("local/.git");
  t.write("local/.git/config", "[core]\n");
  EXPECT_EQ(repo_identity(t.path("local")),
            (RepoIdentity{"gitdir:local", IdentitySource::git_local}));

  t.mkdir("bare/app.git");
  t.write("linked/.git", "gitdir: ../bare/app.git\n");
  EXPECT_EQ(repo_identity(t.path("linked")).key, "gitdir:app");

  t.write("broken/.git", "no gitdir line\n");
  EXPECT_EQ(repo_identity(t.path("broken")).key, "gitdir:broken");
}

TEST(Identity, OutsideAnyWorkTree) {
  test::TmpTree a, b;
  a.mkdir("same");
  b.mkdir("same");
  RepoIdentity ia = repo_identity(a.path("same"));
  EXPECT_EQ(ia, (RepoIdentity{"dir:same", IdentitySource::dir}));
  EXPECT_EQ(repo_identity(b.path("same")), ia);
  EXPECT_EQ(repo_id_of(ia), graph::repo_id("dir:same"));
}

TEST(Identity, SearchStopsAfter64Directories) {
  test::TmpTree t;
  t.mkdir("w/.git");
  std::string deep = "w";
  for (int i = 0; i < 63; ++i) deep += "/d";
  t.mkdir(deep);
  EXPECT_EQ(repo_identity(t.path(deep)).source, IdentitySource::git_local);  // 64th is w
  t.mkdir(deep + "/d");
  EXPECT_EQ(repo_identity(t.path(deep + "/d")), (RepoIdentity{"dir:d", IdentitySource::dir}));
}

TEST(Identity, PathHelpers) {
  EXPECT_EQ(canonical_path("/no/such/./x/../y"), std::filesystem::path("/no/such/y"));
  EXPECT_EQ(normal_components("/a/./b/"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(path_name_text("/a/b"), "b");
  EXPECT_EQ(path_name_text("/"), "/");
}

}  // namespace
}  // namespace vesk::code_domain
