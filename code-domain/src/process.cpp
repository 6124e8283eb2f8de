// Child processes through posix_spawn: no fork of a large, threaded process, and the exec
// failure comes back as the spawn's own result instead of a child that exits 127.
#include "vesk/code_domain/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace vesk::process {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// The inherited environment with the changes applied; `storage` owns the texts.
std::vector<char*> child_environment(const std::vector<EnvChange>& changes, std::vector<std::string>& storage) {
  // An entry without `=` is taken whole as its name.
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const size_t eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    bool changed = false;
    for (const auto& c : changes) changed = changed || c.name == name;
    if (!changed) storage.emplace_back(entry);
  }
  for (size_t i = 0; i < changes.size(); ++i) {
    // The last change of a name stands.
    bool later = false;
    for (size_t j = i + 1; j < changes.size(); ++j) later = later || changes[j].name == changes[i].name;
    // A change without a value removes the variable: the inherited entry was skipped above and
    // nothing is added. With A=1 inherited and the changes A=2 then A=3, only A=3 is left.
    if (!later && changes[i].value) storage.push_back(changes[i].name + "=" + *changes[i].value);
  }
  std::vector<char*> out;
  out.reserve(storage.size() + 1);
  // Pointers are taken only once `storage` is complete, as growing it could move the strings. The
  // caller must keep it alive and unchanged while the result is in use.
  for (auto& s : storage) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct Pipe {
  int read = -1;
  int write = -1;
};

bool open_pipe(Pipe& p) {
  int fds[2];
  // Close-on-exec keeps both ends out of started programs; the dup2 actions in start() make copies
  // without the flag, so a child gets just the ends meant for it.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = fds[0];
  p.write = fds[1];
  return true;
}

void close_pipe(Pipe& p) {
  close_fd(p.read);
  close_fd(p.write);
}

// Starts the child with stdin/stdout/stderr each taken from `fds` (-1: the null device).
std::expected<pid_t, RunError> start(const Command& cmd, const int (&fds)[3]) {
  std::vector<std::string> env_storage;
  std::vector<char*> envp = child_environment(cmd.env, env_storage);
  std::vector<std::string> argv_storage;
  argv_storage.reserve(cmd.args.size() + 1);
  argv_storage.push_back(cmd.program);
  for (const auto& a : cmd.args) argv_storage.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int e = ::posix_spawn_file_actions_init(&actions); e != 0) return std::unexpected(RunError{Failure::Start, errno_text(e)});
  if (int e = ::posix_spawnattr_init(&attr); e != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(RunError{Failure::Start, errno_text(e)});
  }
  // The posix_spawn calls return the error number itself. `rc` keeps the first failure: later
  // steps are skipped, but both objects are still destroyed before the error is returned.
  int rc = 0;
  for (int target = 0; target < 3 && rc == 0; ++target) {
    if (fds[target] >= 0) rc = ::posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    else rc = ::posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // The interpreter ignores SIGPIPE and may block signals; the child starts with the defaults.
  sigset_t none, pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr, &pipe_only);
  if (rc == 0) rc = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (rc == 0) rc = ::posix_spawnp(&pid, cmd.program.c_str(), &actions, &attr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(RunError{Failure::Start, errno_text(rc)});
  return pid;
}

using SteadyClock = std::chrono::steady_clock;

// Whole milliseconds left, from 0 to 60000, to fit poll's int. Less than 1 ms counts as expired.
// With 90 s left it gives 60000, and the loop in run() polls again for the rest.
int remaining_ms(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left);
}

// Waits until the deadline; none when the child is still running then.
std::optional<std::expected<int, std::string>> wait_until(pid_t pid, SteadyClock::time_point deadline) {
  // Sleeps 1, 2, 4 and so on up to 64 ms: 32 is still below 50 and doubles once more.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    // Asked before the clock is checked, so a child that has already exited is reported even when
    // the deadline is past.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return std::expected<int, std::string>(status);
    if (r < 0 && errno != EINTR) return std::expected<int, std::string>(std::unexpected(errno_text(errno)));
    if (SteadyClock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

// Waits without a limit after the kill, so that no zombie stays behind.
void reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// Takes the raw status from waitpid; none for a child ended by a signal.
std::optional<int> exit_code(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return std::nullopt;
}

// On Linux, raw status 768 gives "exit code: 3" and 9 gives "signal: 9". WEXITSTATUS is 0 to 255,
// so the hex form is reached only by a raw status that is neither an exit nor a signal.
std::string status_text(int wait_status) {
  if (WIFSIGNALED(wait_status)) return fmt::format("signal: {}", WTERMSIG(wait_status));
  const int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : wait_status;
  if (code < 0) return fmt::format("exit code: {:#x}", static_cast<uint32_t>(code));
  return fmt::format("exit code: {}", code);
}

// Resetting to -1 makes a second close do nothing, which run() and spawn() rely on when they close
// a pipe with one end already gone.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Stdin is the null device, and so is stderr unless captured. A nonzero exit code is still a
// Finished; errors stand for failed starts, limits and I/O.
std::expected<Finished, RunError> run(const Command& cmd, bool capture_stderr, const Limits& limits) {
  Pipe out, err;
  if (!open_pipe(out) || (capture_stderr && !open_pipe(err))) {
    // errno is read before the closes, which could overwrite it.
    RunError e{Failure::Start, errno_text(errno)};
    close_pipe(out);
    close_pipe(err);
    return std::unexpected(e);
  }
  const int fds[3] = {-1, out.write, capture_stderr ? err.write : -1};
  auto pid = start(cmd, fds);
  // The parent must drop its write ends: while one is open, read never reports the end of the
  // output.
  close_fd(out.write);
  close_fd(err.write);
  if (!pid) {
    close_pipe(out);
    close_pipe(err);
    return std::unexpected(pid.error());
  }
  const auto deadline = SteadyClock::now() + limits.timeout;
  // Time of the last output on either stream, from which the quiet limit counts.
  auto heard = SteadyClock::now();
  Finished done;
  std::optional<RunError> failure;
  char buf[65536];
  while ((out.read >= 0 || err.read >= 0) && !failure) {
    pollfd pfds[2];
    nfds_t n = 0;
    // Closed streams are left out, so stderr may sit at index 0; below, the descriptor tells the
    // streams apart.
    if (out.read >= 0) pfds[n++] = {out.read, POLLIN, 0};
    if (err.read >= 0) pfds[n++] = {err.read, POLLIN, 0};
    int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) {
      failure = RunError{Failure::TimedOut, fmt::format("no exit within {} s", limits.timeout.count() / 1000)};
      break;
    }
    if (limits.quiet) {
      const int quiet_ms = remaining_ms(heard + *limits.quiet);
      if (quiet_ms == 0) {
        failure = RunError{Failure::TimedOut, fmt::format("printed nothing for {} s", limits.quiet->count() / 1000.0)};
        break;
      }
      wait_ms = std::min(wait_ms, quiet_ms);
    }
    int ready = ::poll(pfds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      failure = RunError{Failure::Io, errno_text(errno)};
      break;
    }
    for (nfds_t i = 0; i < n && !failure; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up may come as POLLHUP alone, and the
      // read then returns 0.
      if (pfds[i].revents == 0) continue;
      const bool is_out = pfds[i].fd == out.read;
      int& fd = is_out ? out.read : err.read;
      std::string& into = is_out ? done.out : done.err;
      const size_t cap = is_out ? limits.max_stdout : limits.max_stderr;
      ssize_t k = ::read(fd, buf, sizeof buf);
      if (k < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        failure = RunError{Failure::Io, errno_text(errno)};
      } else if (k == 0) {
        close_fd(fd);
      } else if (into.size() + static_cast<size_t>(k) > cap) {
        // Exactly `cap` bytes pass. With a cap of 100000, 65536 bytes held and 40000 more read
        // make 105536 and fail.
        failure = RunError{Failure::TooLarge, fmt::format("more than {} bytes of output", cap)};
      } else {
        into.append(buf, static_cast<size_t>(k));
        heard = SteadyClock::now();
      }
    }
  }
  close_pipe(out);
  close_pipe(err);
  if (failure) {
    reap(*pid);
    return std::unexpected(*failure);
  }
  // The end of the output is not the exit: a child may close its streams and go on, so the same
  // deadline bounds this wait.
  auto waited = wait_until(*pid, deadline);
  if (!waited) {
    reap(*pid);
    return std::unexpected(RunError{Failure::TimedOut, fmt::format("no exit within {} s", limits.timeout.count() / 1000)});
  }
  if (!*waited) return std::unexpected(RunError{Failure::Io, waited->error()});
  done.status = **waited;
  return done;
}

// Leaves the child running. The caller gets the parent's pipe ends, -1 where no pipe was asked
// for, and has to call wait() to reap the child. Its stderr goes to the null device.
std::expected<Child, RunError> spawn(const Command& cmd, bool pipe_stdin, bool pipe_stdout) {
  Pipe in, out;
  if ((pipe_stdin && !open_pipe(in)) || (pipe_stdout && !open_pipe(out))) {
    RunError e{Failure::Start, errno_text(errno)};
    close_pipe(in);
    close_pipe(out);
    return std::unexpected(e);
  }
  const int fds[3] = {in.read, out.write, -1};
  auto pid = start(cmd, fds);
  close_fd(in.read);
  close_fd(out.write);
  if (!pid) {
    close_pipe(in);
    close_pipe(out);
    return std::unexpected(pid.error());
  }
  return Child{*pid, in.write, out.read};
}

// Blocks until the exit and gives the raw status. It leaves the pipe ends open, so a child that
// reads stdin to the end needs that end closed first.
std::expected<int, std::string> wait(Child& child) {
  if (child.pid < 0) return std::unexpected(std::string("no child to wait for"));
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // Cleared on failure too, so a later wait() or kill() cannot reach another process that got the
  // same id.
  child.pid = -1;
  if (r < 0) return std::unexpected(errno_text(errno));
  return status;
}

// The guard matters: an id of 0 would signal the caller's own process group, and -1 every process
// it may signal.
void kill(const Child& child) {
  if (child.pid > 0) ::kill(child.pid, SIGKILL);
}

// Shared by the owner and the watch thread; once that thread runs, `armed`, `pid` and `fired`
// change only under `m`.
struct KillAfter::State {
  pid_t pid = -1;
  std::mutex m;
  std::condition_variable cv;
  bool armed = true;
  bool fired = false;
  std::thread watch;
};

KillAfter::KillAfter(const Child& child, std::chrono::milliseconds limit) : state_(std::make_unique<State>()) {
  state_->pid = child.pid;
  State* s = state_.get();
  try {
    s->watch = std::thread([s, limit] {
      std::unique_lock lock(s->m);
      // wait_for gives false only if the limit passed with `armed` still true. The kill happens
      // under the lock, so settle() cannot return halfway through it.
      if (!s->cv.wait_for(lock, limit, [s] { return !s->armed; }) && s->pid > 0) {
        ::kill(s->pid, SIGKILL);
        s->fired = true;
      }
    });
  } catch (const std::system_error&) {
    // No thread: the child runs without this limit, as it would have before.
    s->armed = false;
  }
}

// Has to run before wait() reaps the child. The limit stays armed while this blocks for the exit,
// so a child that hangs is still killed. It leaves `pid` at -1, so a second call, as from the
// destructor, does not wait again.
void KillAfter::settle() {
  if (state_->pid > 0) {
    siginfo_t info{};
    // Waits for the exit without reaping: until the reap, the id still names this child.
    while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }
  {
    std::lock_guard lock(state_->m);
    state_->armed = false;
    state_->pid = -1;
  }
  state_->cv.notify_all();
  // Joined after the lock is released, since the thread needs the mutex to wake up and finish.
  if (state_->watch.joinable()) state_->watch.join();
}

KillAfter::~KillAfter() { settle(); }

// The answer is final only after settle(); before that the limit may still run out.
bool KillAfter::fired() const {
  std::lock_guard lock(state_->m);
  return state_->fired;
}

// Signal 0 sends nothing and only checks the id. A process the caller may not signal (EPERM) and a
// zombie both count as still there. The range check comes first, as 4294967297 would narrow to 1.
bool process_gone(long pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace vesk::process
