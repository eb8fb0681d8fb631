// The command file as the operating system hands it out: raw bytes, no text translation.
#pragma once

#include <span>

#include "core/reader.h"

namespace korvidel {

class command_file final : public byte_source {
 public:
  command_file() = default;
  command_file(const command_file &) = delete;
  command_file &operator=(const command_file &) = delete;

  /// False when `path` cannot be opened for reading or names a directory.
  bool open(const char *path);
  /// Also fails, with `changed()` set, when a regular file has changed since it was opened
  /// and part of it is still unread: what follows could belong to another file. A file read to
  /// the size it had at the open is at its end, whatever happened to it since.
  long read(std::span<char> into) override;
  /// Fails, with `changed()` set, when a regular file has changed since it was opened and the
  /// bytes of a read after the first have not been confirmed since: they could be another
  /// file's.
  bool confirm() override;
  /// False when the operating system refuses to close the handle.
  bool close();

  /// The system's error number of the open, read or close that failed.
  [[nodiscard]] int error() const { return error_; }
  [[nodiscard]] bool changed() const { return changed_; }
  /// True when the file is the pipe or FIFO that is also korvidel's standard input, as in
  /// `generate | korvidel /dev/stdin`: a command that reads its input would eat its lines.
  [[nodiscard]] bool is_standard_input() const { return standard_input_; }

 private:
  // What tells a regular file's contents apart, in the platform's own terms: its size and the
  // time it was last written.
  struct version {
    long long size = 0;
    long long written = 0;
    long long written_fraction = 0;
    [[nodiscard]] bool operator==(const version &other) const {
      return size == other.size && written == other.written &&
             written_fraction == other.written_fraction;
    }
  };
  // The platform's part: the file's version now, and one read as the system does it; both
  // note the error number when they fail.
  bool current(version &now);
  long read_raw(std::span<char> into);

  int fd_ = -1;
  int error_ = 0;
  bool changed_ = false;
  // Pipes, FIFOs and devices have no contents to compare; only a regular file is watched.
  bool regular_ = false;
  bool read_before_ = false;
  // A read after the first was made since the file was last found unchanged.
  bool unconfirmed_ = false;
  bool standard_input_ = false;
  version opened_;
  long long consumed_ = 0;
};

}  // namespace korvidel
