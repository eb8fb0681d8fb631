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
// The file is told by its device and inode, whatever descriptor or path reaches it. The
// variables are removed from the environment at load, so the commands korvidel runs, which
// inherit the preload, are left alone.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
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
  for (const char *name :
       {"KORVIDEL_FAULT_FILE", "KORVIDEL_FAULT_READ_AFTER", "KORVIDEL_FAULT_READ_PIECE",
        "KORVIDEL_FAULT_READ_EINTR", "KORVIDEL_FAULT_CLOSE"}) {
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

using read_fn = ssize_t (*)(int, void *, std::size_t);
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
}
