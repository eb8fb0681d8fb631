#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "catchup/state.h"
#include "core/trust.h"

namespace korvidel::catchup {

namespace {

// A lock file that is replaced or removed each time it is taken is someone's doing: after this
// many tries the run gives up.
constexpr int lock_tries = 8;
// Names for the temporary file tried before the run gives up: each is taken only where nothing
// stands under it.
constexpr int temporary_tries = 100;

using name_buffer = std::array<char, NAME_MAX + 1>;

void name_path(state_problem &problem, const char *path, const char *suffix = "") {
  (void)std::snprintf(problem.path.data(), problem.path.size(), "%s%s", path, suffix);
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directory that holds the state, opened once: every later name is taken in it, so that
// it stays the directory that was checked whatever happens to the path meanwhile.
int open_directory(const char *path, const char *name) {
  std::array<char, PATH_MAX> dir{'.', '\0'};
  if (name != path) {
    const auto n = static_cast<std::size_t>(name - path);
    if (n >= dir.size()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(dir.data(), path, n);
    dir[n] = '\0';
  }
  return ::open(dir.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The state's directory: the caller's or root's, and written to by nobody else, the sticky bit
// notwithstanding, since the run makes files of fixed names in it that another user could
// take first. Above it, whoever may replace a directory may replace the state's.
bool trusted_directory(int fd, const char *path, const char *name, state_problem &problem) {
  std::array<char, PATH_MAX> written{'.', '\0'};
  const auto length = static_cast<std::size_t>(name - path);
  if (length > 0 && length < written.size()) {
    std::memcpy(written.data(), path, length);
    written[length] = '\0';
  }
  std::array<char, PATH_MAX> real{};
  struct stat opened {};
  struct stat named {};
  const std::optional<access_facts> own = access_of_descriptor(fd);
  if (!own || ::fstat(fd, &opened) != 0 || !real_path(written.data(), real) ||
      ::stat(real.data(), &named) != 0 || !same_file(opened, named)) {
    problem.first = "cannot tell who may change the directory of the state file ";
    name_path(problem, path);
    problem.error = errno != 0 ? errno : EIO;
    return false;
  }
  if (others_may_change(*own)) {
    problem.first = "the directory ";
    name_path(problem, real.data());
    problem.after = own->other_owner
                        ? " of the state file belongs to another user, who could replace the "
                          "state: keep it in a directory of your own"
                        : " of the state file can be written to by other users, who could take "
                          "the names of its files: keep the state in a directory of your own";
    return false;
  }
  char *const slash = std::strrchr(real.data(), '/');
  if (slash == nullptr || slash[1] == '\0') return true;  // the root
  slash[slash == real.data() ? 1 : 0] = '\0';
  bool trusted = true;
  for_each_directory_up(real, [&](const char *above) {
    const std::optional<access_facts> facts = access_of_path(above);
    if (!facts || (!others_may_replace(*facts) && !facts->other_owner)) return true;
    problem.first = "the directory ";
    name_path(problem, above);
    problem.after = facts->other_owner
                        ? ", above the state file, belongs to another user, who could put "
                          "another directory in the place of the state's"
                        : ", above the state file, can be written to by other users, who could "
                          "put another directory in the place of the state's";
    trusted = false;
    return false;
  });
  return trusted;
}

// The lock and the state alike: a regular file of the caller's or root's own, written to by
// nobody else.
bool own_regular_file(int fd, const struct stat &info, const char *path, const char *suffix,
                      const char *what, state_problem &problem) {
  const std::optional<access_facts> facts = access_of_descriptor(fd);
  if (S_ISREG(info.st_mode) && facts && !others_may_change(*facts)) return true;
  problem.first = what;
  name_path(problem, path, suffix);
  if (!S_ISREG(info.st_mode)) {
    problem.after = " is not a regular file";
  } else if (!facts) {
    problem.after = ": cannot tell who may change it";
    problem.error = errno;
  } else {
    problem.after = facts->other_owner ? " belongs to another user, who could change it"
                                       : " can be changed by other users";
  }
  return false;
}

bool write_all(int fd, std::string_view text, state_problem &problem) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem.after = ": writing the new state";
      problem.error = errno;
      return false;
    }
    if (n == 0) {
      // No error number: a stale one would name a cause that was not.
      problem.after = ": the system wrote no byte of the new state";
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

enum class lock_try { held, busy, failed, again };

lock_try lock_failure(const char *path, state_problem &problem) {
  problem.first = "cannot lock ";
  name_path(problem, path, ".lock");
  problem.error = errno;
  return lock_try::failed;
}

// One try at the lock: the lock file opened, or made, checked, locked, and still the file under
// its name; `again` when it is not. `lock` holds the descriptor from then on.
lock_try try_lock(int dir, const char *lock_name, const char *path, std::intptr_t &lock,
                  state_problem &problem) {
  // Close-on-exec: a command that outlives the run (started in the background) must not keep
  // the next run out. Non-blocking: a FIFO under the name opens at once, to be refused.
  constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::openat(dir, lock_name, flags | O_CREAT | O_EXCL, 0600);
  const bool created = fd >= 0;
  if (!created && errno == EEXIST) fd = ::openat(dir, lock_name, flags);
  if (fd < 0 && errno == ENOENT) return lock_try::again;  // removed since: made anew next
  if (fd < 0 && errno == ELOOP) {
    problem.first = "the lock file ";
    problem.after = " is a symbolic link";
    name_path(problem, path, ".lock");
    return lock_try::failed;
  }
  if (fd < 0) return lock_failure(path, problem);
  if (lock >= 0) (void)::close(static_cast<int>(lock));
  lock = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return lock_failure(path, problem);
  if (!own_regular_file(fd, info, path, ".lock", "the lock file ", problem)) {
    return lock_try::failed;
  }
  // Only the caller may open the lock: whoever can open it can hold it.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
    problem.first = "cannot keep other users from the lock file ";
    name_path(problem, path, ".lock");
    problem.error = errno;
    return lock_try::failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? lock_try::busy : lock_failure(path, problem);
  }
  struct stat now {};
  if (::fstatat(dir, lock_name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(info, now)) {
    return lock_try::again;
  }
  // A lock file that had to be made anew may have been removed under a run that still holds
  // it, and holds the directory shared, as every run does. Such a run keeps this one out; the
  // lock file goes again, so that no later run takes it for a lock nobody holds.
  if (created && ::flock(dir, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    (void)::unlinkat(dir, lock_name, 0);
    return lock_try::busy;
  }
  (void)::flock(dir, LOCK_SH | LOCK_NB);
  return lock_try::held;
}

}  // namespace

state_store::~state_store() {
  if (lock_ >= 0) (void)::close(static_cast<int>(lock_));
  if (directory_ >= 0) (void)::close(static_cast<int>(directory_));
}

state_store::lock_result state_store::lock(const char *path, state_problem &problem) {
  path_ = path;
  const char *slash = std::strrchr(path, '/');
  name_ = slash == nullptr ? path : slash + 1;
  name_buffer lock_name{};
  const int n = std::snprintf(lock_name.data(), lock_name.size(), "%s.lock", name_);
  if (*name_ == '\0' || n <= 0 || static_cast<std::size_t>(n) >= lock_name.size()) {
    problem.first = "the state file ";
    name_path(problem, path);
    problem.after = *name_ == '\0' ? " names a directory, not a file" : "'s name is too long";
    return lock_result::failed;
  }
  // The lock's name, for a run that finds it held. A directory that cannot be opened is named
  // as the lock it keeps from being taken.
  name_path(problem, path, ".lock");
  const int dir = open_directory(path, name_);
  if (dir < 0) {
    problem.first = "cannot lock ";
    name_path(problem, path, ".lock");
    problem.error = errno;
    return lock_result::failed;
  }
  directory_ = dir;
  if (!trusted_directory(dir, path, name_, problem)) return lock_result::failed;

  for (int attempt = 0; attempt < lock_tries; ++attempt) {
    switch (try_lock(dir, lock_name.data(), path, lock_, problem)) {
      case lock_try::held:
        return lock_result::held;
      case lock_try::busy:
        return lock_result::busy;
      case lock_try::failed:
        return lock_result::failed;
      case lock_try::again:
        break;
    }
  }
  problem.first = "the lock file ";
  name_path(problem, path, ".lock");
  problem.after = " was replaced each time it was taken";
  return lock_result::failed;
}

state_store::read_result state_store::read(std::span<char> into, std::size_t &size,
                                           state_problem &problem) {
  size = 0;
  const int dir = static_cast<int>(directory_);
  const int fd = ::openat(dir, name_, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return read_result::missing;
  if (fd < 0) {
    problem.first = errno == ELOOP ? "the state file " : "cannot read the state file ";
    problem.after = errno == ELOOP
                        ? " is a symbolic link, which the catch-up does not follow: name its "
                          "target instead"
                        : "";
    problem.error = errno == ELOOP ? 0 : errno;
    name_path(problem, path_);
    return read_result::unreadable;
  }
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  const int stat_error = errno;
  if (!known || S_ISDIR(info.st_mode)) {
    (void)::close(fd);
    problem.first = "cannot read the state file ";
    name_path(problem, path_);
    problem.error = known ? EISDIR : stat_error;
    return read_result::unreadable;
  }
  if (!own_regular_file(fd, info, path_, "", "the state file ", problem)) {
    (void)::close(fd);
    return S_ISREG(info.st_mode) ? read_result::untrusted : read_result::unreadable;
  }
  while (size < into.size()) {
    const ssize_t n = ::read(fd, into.data() + size, into.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem.first = "cannot read the state file ";
      name_path(problem, path_);
      problem.error = errno;
      (void)::close(fd);
      return read_result::unreadable;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  (void)::close(fd);
  found_ = true;
  mode_ = info.st_mode & 0777;
  old_size_ = std::min(size, old_.size());
  std::memcpy(old_.data(), into.data(), old_size_);
  return read_result::found;
}

namespace {

// Writes `text` to a new file beside the state, with `mode` when `keep_mode` (else as the umask
// leaves it), and renames it over `name`.
bool replace(int dir, const char *name, bool keep_mode, mode_t mode, std::string_view text,
             state_problem &problem) {
  name_buffer temporary{};
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < temporary_tries; ++attempt) {
    const int n = std::snprintf(temporary.data(), temporary.size(), "%s.new-%ld-%d", name,
                                static_cast<long>(::getpid()), attempt);
    if (n <= 0 || static_cast<std::size_t>(n) >= temporary.size()) {
      errno = ENAMETOOLONG;
      break;
    }
    fd = ::openat(dir, temporary.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  keep_mode ? mode : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    problem.after = ": making the new state";
    problem.error = errno;
    return false;
  }
  // The umask may have taken bits from the old state's mode, which the new state keeps.
  bool done = true;
  if (keep_mode && ::fchmod(fd, mode) != 0) {
    problem.after = ": giving the new state the old one's mode";
    problem.error = errno;
    done = false;
  }
  done = done && write_all(fd, text, problem);
  if (done && ::fsync(fd) != 0) {
    problem.after = ": flushing the new state to the disk";
    problem.error = errno;
    done = false;
  }
  if (::close(fd) != 0 && done) {
    problem.after = ": closing the new state";
    problem.error = errno;
    done = false;
  }
  if (done && ::renameat(dir, temporary.data(), dir, name) != 0) {
    problem.after = ": renaming the new state over it";
    problem.error = errno;
    done = false;
  }
  if (!done) (void)::unlinkat(dir, temporary.data(), 0);
  return done;
}

}  // namespace

bool state_store::save(std::string_view text, state_problem &problem) {
  const int dir = static_cast<int>(directory_);
  problem.first = "cannot save the state file ";
  name_path(problem, path_);
  const auto mode = static_cast<mode_t>(mode_);
  if (!replace(dir, name_, found_, mode, text, problem)) return false;
  // The rename reaches the disk only with its directory. Where it cannot, the old state goes
  // back, so that what the run reports (its lines run again) holds after a crash too.
  if (::fsync(dir) == 0) return true;
  problem.after = ": flushing its directory to the disk";
  problem.error = errno;
  state_problem ignored;
  if (found_) {
    (void)replace(dir, name_, true, mode, std::string_view(old_.data(), old_size_), ignored);
  } else {
    (void)::unlinkat(dir, name_, 0);
  }
  return false;
}

}  // namespace korvidel::catchup
