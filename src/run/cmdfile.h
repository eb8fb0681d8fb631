// The command file as the operating system hands it out: raw bytes, no text translation.
#pragma once

#include <cstddef>

#include "datematch.h"

namespace korvidel {

class command_file final : public byte_source {
 public:
  command_file() = default;
  command_file(const command_file &) = delete;
  command_file &operator=(const command_file &) = delete;

  /// False when `path` cannot be opened for reading or names a directory.
  bool open(const char *path);
  long read(char *into, std::size_t capacity) override;
  /// False when the operating system refuses to close the handle.
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace korvidel
