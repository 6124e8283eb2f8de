// Child processes on POSIX: a program and its arguments as an argument vector (never a shell
// line, so no caller text is re-parsed), an edited copy of the inherited environment, standard
// input from the null device or a pipe, outputs drained with poll so neither pipe can fill and
// stall the child, and a wait that kills the child once its time is up. The git runners of the
// engine and of the snapshot writers stand on it; each brings its own environment.
//
// Thread-safety: every call is independent; pipes are opened close-on-exec so a child started
// on another thread never inherits them. Reading the inherited environment races with a
// concurrent setenv, as every getenv does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::process {

// One change to the inherited environment: set to `value`, or removed when it is none.
struct EnvChange {
  std::string name;                  // "GIT_DIR"
  std::optional<std::string> value;  // none: the variable is removed
  bool operator==(const EnvChange&) const = default;
};

struct Command {
  std::string program;             // "git": looked up on the search path unless it holds a '/'
  std::vector<std::string> args;   // after the program name, passed as they are
  std::vector<EnvChange> env;      // applied in order over the inherited environment
  bool operator==(const Command&) const = default;
};

// Where a captured run stops the child: more output than this, or no exit by the deadline.
struct Limits {
  size_t max_stdout = size_t{1} << 30;  // bytes
  size_t max_stderr = size_t{1} << 20;  // bytes; only when standard error is captured
  std::chrono::milliseconds timeout{std::chrono::minutes(10)};
  // The longest the child may go without writing a byte to a captured output; none for no
  // such limit. A child waiting on an input that never comes prints nothing, while a long
  // run that streams its output goes on.
  std::optional<std::chrono::milliseconds> quiet;
  bool operator==(const Limits&) const = default;
};

enum class Failure : uint8_t {
  Start = 0,     // the program could not be started (not found, not executable, no pipes)
  Io = 1,        // reading its output or waiting for it failed
  TooLarge = 2,  // it printed more than the limit; it was killed
  TimedOut = 3,  // it did not exit in time; it was killed
};

struct RunError {
  Failure kind = Failure::Start;
  std::string text;  // the system's error text, or what the limit was
  bool operator==(const RunError&) const = default;
};

struct Finished {
  int status = 0;    // the raw wait status (see exit_code, status_text)
  std::string out;   // all of standard output
  std::string err;   // all of standard error when it was captured, else empty
};

// The exit code of a normal exit, none when a signal ended the child.
std::optional<int> exit_code(int wait_status);
// "exit code: 1", "exit code: 0x80000000" (high bit set), "signal: 9".
std::string status_text(int wait_status);

// Runs the command to its end: standard input from the null device, standard output captured,
// standard error captured or sent to the null device. Never blocks past the limit's timeout,
// nor past its quiet limit without output (a TimedOut error: "printed nothing for 30 s").
std::expected<Finished, RunError> run(const Command& cmd, bool capture_stderr, const Limits& limits = {});

// A child the caller talks to: `in` writes its standard input, `out` reads its standard output
// (-1 when not piped). The caller closes them, and always waits for the child.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

// Starts the command with the chosen pipes; what is not piped is the null device, standard
// error always is.
std::expected<Child, RunError> spawn(const Command& cmd, bool pipe_stdin, bool pipe_stdout);
// Waits for the child's exit and returns the raw wait status; the pid is cleared either way.
std::expected<int, std::string> wait(Child& child);
// Sends SIGKILL; the result is not examined (the child may have exited already).
void kill(const Child& child);
// Kills the child once `limit` has passed: the time limit of a child the caller feeds or
// reads with blocking calls, which end when the child does. Call settle() before wait():
// it returns once the child has exited (on its own or killed) and disarms the limit while the
// child is not yet reaped, so no later process that reuses its id is ever signalled.
class KillAfter {
 public:
  KillAfter(const Child& child, std::chrono::milliseconds limit);
  KillAfter(const KillAfter&) = delete;
  KillAfter& operator=(const KillAfter&) = delete;
  ~KillAfter();
  void settle();
  // True when the limit killed the child.
  bool fired() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// True only when the system says no process has this id (a process of another user counts
// as alive): what a file named after a dead writer is judged by before it is reclaimed.
bool process_gone(long pid);
// Closes one pipe end and marks it closed.
void close_fd(int& fd);

}  // namespace vesk::process
