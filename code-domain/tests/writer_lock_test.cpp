// The writers' flock: a second writer waits and then refuses with the holder's file named, a
// released or dead holder's lock is taken at once, and a link or FIFO at either name is refused
// without blocking.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tmp_tree.hpp"
#include "vesk/code_domain/writer_lock.hpp"

namespace vesk::code_domain {
namespace writer_lock_test {

using std::chrono::milliseconds;

TEST(WriterLock, SecondWriterWaitsThenRefuses) {
  test::TmpTree t;
  {
    // The inner block sets how long `held` lives: leaving it releases the lock, which the
    // zero-wait take after the block depends on.
    auto held = take_writer_lock(t.root(), "x.lock", milliseconds(0));
    ASSERT_TRUE(held) << held.error();
    const auto start = std::chrono::steady_clock::now();
    auto second = take_writer_lock(t.root(), "x.lock", milliseconds(100));
    ASSERT_FALSE(second);
    // Only a lower bound is checked, so a slow machine cannot fail this.
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(100));
    // The whole text is compared, and the 100 ms wait appears in it as 0 s.
    EXPECT_EQ(second.error(),
              "another writer holds " + (t.root() / ".vesk" / "x.lock").string() + " (waited 0 s); nothing written");
  }
  // Released with its holder: taken again without waiting, and the file stays.
  EXPECT_TRUE(take_writer_lock(t.root(), "x.lock", milliseconds(0)));
  EXPECT_TRUE(std::filesystem::exists(t.path(".vesk/x.lock")));
}

TEST(WriterLock, ADeadHoldersLockIsTakenAtOnce) {
  test::TmpTree t;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The parent holds no lock when it forks, so the child shares no inherited lock descriptor and
  // is the sole holder.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = take_writer_lock(t.root(), "x.lock", milliseconds(0));
    char c = held ? 'y' : 'n';
    // This byte tells the parent that the attempt is over; pausing afterwards keeps `held` alive
    // until the kill, so no destructor releases it.
    [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(c, 'y');
  // Refusal while the child lives proves that its death is what frees the lock below.
  EXPECT_FALSE(take_writer_lock(t.root(), "x.lock", milliseconds(0)));
  ::kill(child, SIGKILL);
  // kill only sends the signal; waitpid returns once the child has ended, so the last take cannot
  // race with its exit.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(take_writer_lock(t.root(), "x.lock", milliseconds(0)));
}

TEST(WriterLock, LinksAndFifosAreRefused) {
  struct Case {
    const char* name;
    void (*plant)(const test::TmpTree&);
    const char* says;
  };
  const Case kCases[] = {
      {"fifo at the lock's name",
       [](const test::TmpTree& t) {
         t.mkdir(".vesk");
         ::mkfifo(t.path(".vesk/x.lock").c_str(), 0600);
       },
       "not a regular file"},
      {"link at the lock's name",
       [](const test::TmpTree& t) {
         t.mkdir(".vesk");
         // The target does not exist, so an open that followed the link and created the file would
         // leave `elsewhere` behind.
         std::filesystem::create_symlink(t.path("elsewhere"), t.path(".vesk/x.lock"));
       },
       "lock "},
      {"link in place of .vesk",
       [](const test::TmpTree& t) {
         t.mkdir("out");
         std::filesystem::create_directory_symlink(t.path("out"), t.path(".vesk"));
       },
       "is a symbolic link"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::TmpTree t;
    c.plant(t);
    auto r = take_writer_lock(t.root(), "x.lock", milliseconds(0));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
    EXPECT_FALSE(std::filesystem::exists(t.path("elsewhere")));
    // The first two cases make no `out` and pass on the left half; the third needs it still empty.
    EXPECT_TRUE(!std::filesystem::exists(t.path("out")) || std::filesystem::is_empty(t.path("out")));
  }
}

}  // namespace
}  // namespace vesk::code_domain
