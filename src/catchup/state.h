// The state file of korvidel-catchup, in the platform's own terms: the lock that lets one run
// at a time work on it, its reading, and its atomic replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvidel::catchup {

// The lock is taken on a file of its own beside the state file, STATEFILE.lock, and never on
// the state file: the state is replaced by a rename, which gives the name a new file, so a
// lock on the old one would no longer keep out a run that opens the name afresh. The lock file
// is never removed either: a run that opened it just before the removal would lock a file that
// no longer has the name, beside a run that created it again. The lock ends with the process,
// however it ends, and the commands do not inherit its handle.
class state_lock {
 public:
  enum class result { held, busy, failed };

  state_lock() = default;
  state_lock(const state_lock &) = delete;
  state_lock &operator=(const state_lock &) = delete;
  ~state_lock();

  /// Takes the lock on `path` without waiting; `busy` when another run holds it.
  result take(const char *path);
  [[nodiscard]] int error() const { return error_; }

 private:
  std::intptr_t handle_ = -1;
  int error_ = 0;
};

enum class state_read { found, missing, failed };

/// Reads the start of the file `path` into `into`; `size` is the count of bytes read (one more
/// than fit tells a longer file), `error` the system's error number when it fails.
state_read read_state(const char *path, std::span<char> into, std::size_t &size, int &error);

/// Replaces the file `path` by one that holds `text`: written to `temporary` (in the same
/// directory), flushed to the disk, renamed over `path`, and the directory flushed where the
/// system can. False with `error` set when any step fails; `path` is then as it was.
bool write_state(const char *path, const char *temporary, std::string_view text, int &error);

}  // namespace korvidel::catchup
