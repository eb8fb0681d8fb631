// The state file of korvidel-catchup, in the platform's own terms: the lock that lets one run
// at a time work on it, its reading, and its atomic replacement.
//
// Only the state's own files are ever opened or written, and only regular files: no name is
// followed through a symbolic link (the state itself included, which is refused), the
// temporary file has a name of its own made with O_EXCL, and what is not a regular file is
// refused without blocking on it. The state's directory, the directories above it and the
// state's files must be nobody else's (core/trust.h): the state's directory may be written
// by the caller alone, since the run makes files of fixed names in it, while above it a
// sticky directory such as /tmp is enough.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvidel::catchup {

/// Why the state cannot be used, for one line on standard error: FIRST 'PATH'AFTER, and the
/// system's text for `error` when it is not 0.
struct state_problem {
  const char *first = "";
  std::array<char, 4096 + 16> path{};
  const char *after = "";
  int error = 0;
};

// The lock is taken on a file of its own beside the state file, STATEFILE.lock, and never on
// the state file: the state is replaced by a rename, which gives the name a new file, so a
// lock on the old one would no longer keep out a run that opens the name afresh. The lock file
// is never removed either; after it is taken, the name must still be that of the locked file
// (else it was replaced or removed meanwhile, and the lock is taken again). A run that has to
// make the lock file anew also holds a lock on the directory for its whole run, and takes it
// only where no other run holds one, so that a lock file removed under a running run (by one
// of its commands, say) lets no second run in. The locks end with the process, however it
// ends, and the commands inherit no handle of them.
class state_store {
 public:
  enum class lock_result { held, busy, failed };
  // `unreadable`: no regular file, or it cannot be read; `untrusted`: others may change it.
  enum class read_result { found, missing, unreadable, untrusted };

  state_store() = default;
  state_store(const state_store &) = delete;
  state_store &operator=(const state_store &) = delete;
  ~state_store();

  /// Opens the state's directory and the lock file beside the state at `path`, both checked to
  /// be nobody else's, and takes the lock without waiting; `busy` when another run holds it.
  /// `path` must outlive the store.
  lock_result lock(const char *path, state_problem &problem);

  /// Reads the start of the state into `into`; `size` is the count of bytes read (one more
  /// than fit tells a longer file). `missing` when there is no state file.
  read_result read(std::span<char> into, std::size_t &size, state_problem &problem);

  /// Replaces the state by a file that holds `text` and has the old state's mode: written to a
  /// temporary file of its own beside it, flushed to the disk, renamed over the state, and the
  /// directory flushed. False with `problem` set when any step fails; the state is then as it
  /// was, the old one put back where the directory could not be flushed.
  bool save(std::string_view text, state_problem &problem);

 private:
  const char *path_ = nullptr;
  const char *name_ = nullptr;  // the state's name in its directory
  std::intptr_t directory_ = -1;
  std::intptr_t lock_ = -1;
  // What read() found, for save(): the mode to keep, and the old bytes to put back.
  bool found_ = false;
  std::uint32_t mode_ = 0;
  std::array<char, 16> old_{};
  std::size_t old_size_ = 0;
};

}  // namespace korvidel::catchup
