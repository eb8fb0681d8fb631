#include "core/cmdfile.h"

namespace korvidel {

// korvidel runs the file as it was when the run began. A command may rewrite it in place (a
// copy over it, a truncation, a shell redirection): the bytes behind what was read would then
// be another file's, and lines would run twice or not at all. Nothing has run before the first
// read, so only later reads look whether the file is still the one opened.
long command_file::read(std::span<char> into) {
  if (regular_ && read_before_) {
    version now;
    if (!current(now)) return -1;
    if (!(now == opened_)) {
      // Read up to the size it had: nothing of the file as it was is left unread.
      if (consumed_ >= opened_.size) return 0;
      changed_ = true;
      return -1;
    }
  }
  read_before_ = true;
  const long got = read_raw(into);
  if (got > 0) consumed_ += got;
  return got;
}

}  // namespace korvidel
