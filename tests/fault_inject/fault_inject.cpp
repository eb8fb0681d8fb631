// A preload library for tests only: it makes the operating system misbehave on one file, the
// way a failing disk or network share would, so that korvidel's read and close failures can be
// reached on demand. Everything else passes straight through.
//
//   KORVIDEL_FAULT_FILE=path        the file whose reads and close are faulted
//   KORVIDEL_FAULT_READ_AFTER=n     once n bytes of it were handed out, every read fails (EIO)
//   KORVIDEL_FAULT_READ_PIECE=n     a read hands out at most n bytes
//   KORVIDEL_FAULT_READ_EINTR=1     every read is interrupted by a signal once (EINTR) first
//   KORVIDEL_FAULT_CLOSE=1          close releases the file but reports failure (EIO)
//
// and, for any file, the faults of a state that is saved (korvidel-catchup):
//
//   KORVIDEL_FAULT_FSYNC=file|dir   fsync of every regular file, or of every directory, fails
//                                   (EIO)
//   KORVIDEL_FAULT_RENAME=1         rename and renameat fail (EIO) and rename nothing
//   KORVIDEL_FAULT_WRITE_ZERO=1     a write to a regular file writes nothing and returns 0
//   KORVIDEL_FAULT_FLOCK_UNLINK=p   the first flock removes the file p first, as another
//                                   process could between an open and a lock
//
// The file is told by its device and inode, whatever descriptor or path reaches it. The
// variables are removed from the environment at load, so the commands korvidel runs, which
// inherit the preload, are left alone.

#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

struct fault_plan {
  bool active = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool limit_reads = false;
  std::size_t read_after = 0;
  std::size_t piece = 0;
  bool interrupt = false;
  bool fail_close = false;

  int fsync_kind = 0;  // 0 none, S_IFREG or S_IFDIR
  bool fail_rename = false;
  bool write_zero = false;
  const char *flock_unlink = nullptr;

  std::size_t handed_out = 0;
  bool interrupted = false;
};

fault_plan plan;

std::size_t number(const char *name) {
  const char *text = std::getenv(name);
  return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}

__attribute__((constructor)) void load_plan() {
  const char *path = std::getenv("KORVIDEL_FAULT_FILE");
  struct stat info {};
  if (path != nullptr && ::stat(path, &info) == 0) {
    plan.active = true;
    plan.dev = info.st_dev;
    plan.ino = info.st_ino;
    plan.limit_reads = std::getenv("KORVIDEL_FAULT_READ_AFTER") != nullptr;
    plan.read_after = number("KORVIDEL_FAULT_READ_AFTER");
    plan.piece = number("KORVIDEL_FAULT_READ_PIECE");
    plan.interrupt = number("KORVIDEL_FAULT_READ_EINTR") != 0;
    plan.fail_close = number("KORVIDEL_FAULT_CLOSE") != 0;
  }
  if (const char *kind = std::getenv("KORVIDEL_FAULT_FSYNC")) {
    plan.fsync_kind = kind[0] == 'd' ? S_IFDIR : S_IFREG;
  }
  plan.fail_rename = number("KORVIDEL_FAULT_RENAME") != 0;
  plan.write_zero = number("KORVIDEL_FAULT_WRITE_ZERO") != 0;
  // Kept: the environment's string goes with unsetenv.
  static std::array<char, 4096> unlink_path{};
  if (const char *victim = std::getenv("KORVIDEL_FAULT_FLOCK_UNLINK")) {
    std::strncpy(unlink_path.data(), victim, unlink_path.size() - 1);
    plan.flock_unlink = unlink_path.data();
  }
  for (const char *name :
       {"KORVIDEL_FAULT_FILE", "KORVIDEL_FAULT_READ_AFTER", "KORVIDEL_FAULT_READ_PIECE",
        "KORVIDEL_FAULT_READ_EINTR", "KORVIDEL_FAULT_CLOSE", "KORVIDEL_FAULT_FSYNC",
        "KORVIDEL_FAULT_RENAME", "KORVIDEL_FAULT_WRITE_ZERO", "KORVIDEL_FAULT_FLOCK_UNLINK"}) {
    ::unsetenv(name);
  }
}

bool is_target(int fd) {
  if (!plan.active) return false;
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_dev == plan.dev && info.st_ino == plan.ino;
}

template <typename F>
F next_definition(const char *name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool is_kind(int fd, int kind) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && static_cast<int>(info.st_mode & S_IFMT) == kind;
}

using read_fn = ssize_t (*)(int, void *, std::size_t);
using write_fn = ssize_t (*)(int, const void *, std::size_t);
using fsync_fn = int (*)(int);
using flock_fn = int (*)(int, int);
using rename_fn = int (*)(const char *, const char *);
using renameat_fn = int (*)(int, const char *, int, const char *);
using close_fn = int (*)(int);

ssize_t faulty_read(int fd, void *into, std::size_t capacity) {
  static const auto real_read = next_definition<read_fn>("read");
  if (!is_target(fd)) return real_read(fd, into, capacity);
  if (plan.interrupt && !plan.interrupted) {
    plan.interrupted = true;
    errno = EINTR;
    return -1;
  }
  plan.interrupted = false;
  if (plan.limit_reads) {
    if (plan.handed_out >= plan.read_after) {
      errno = EIO;
      return -1;
    }
    const std::size_t left = plan.read_after - plan.handed_out;
    if (capacity > left) capacity = left;
  }
  if (plan.piece != 0 && capacity > plan.piece) capacity = plan.piece;
  const ssize_t got = real_read(fd, into, capacity);
  if (got > 0) plan.handed_out += static_cast<std::size_t>(got);
  return got;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void *into, std::size_t capacity) { return faulty_read(fd, into, capacity); }

// What a fortified build calls in place of read.
ssize_t __read_chk(int fd, void *into, std::size_t capacity, std::size_t /*buffer_size*/) {
  return faulty_read(fd, into, capacity);
}

int close(int fd) {
  static const auto real_close = next_definition<close_fn>("close");
  const bool fail = plan.fail_close && is_target(fd);
  const int result = real_close(fd);
  if (!fail) return result;
  errno = EIO;
  return -1;
}

ssize_t write(int fd, const void *from, std::size_t size) {
  static const auto real_write = next_definition<write_fn>("write");
  if (plan.write_zero && size > 0 && is_kind(fd, S_IFREG)) return 0;
  return real_write(fd, from, size);
}

int fsync(int fd) {
  static const auto real_fsync = next_definition<fsync_fn>("fsync");
  if (plan.fsync_kind != 0 && is_kind(fd, plan.fsync_kind)) {
    errno = EIO;
    return -1;
  }
  return real_fsync(fd);
}

int flock(int fd, int operation) noexcept {
  static const auto real_flock = next_definition<flock_fn>("flock");
  if (plan.flock_unlink != nullptr) {
    (void)::unlink(plan.flock_unlink);
    plan.flock_unlink = nullptr;
  }
  return real_flock(fd, operation);
}

int rename(const char *from, const char *to) noexcept {
  static const auto real_rename = next_definition<rename_fn>("rename");
  if (!plan.fail_rename) return real_rename(from, to);
  errno = EIO;
  return -1;
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) noexcept {
  static const auto real_renameat = next_definition<renameat_fn>("renameat");
  if (!plan.fail_rename) return real_renameat(from_dir, from, to_dir, to);
  errno = EIO;
  return -1;
}
}
