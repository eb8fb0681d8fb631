#include "core/cmdfile.h"

namespace korvidel {

// korvidel runs the file as it was when the run began. A command may rewrite it in place (a
// copy over it, a truncation, a shell redirection): the bytes behind what was read would then
// be another file's, and lines would run twice or not at all. Nothing has run before the first
// read, so only the bytes of later reads are looked at, and only when they are about to count:
// the reader confirms them before it yields a line or the end, and no command runs between a
// read and that confirmation, so a file found changed then had changed before the read. A file
// of millions of lines, of which few are due, is so read without a look at the file for each
// read.
long command_file::read(std::span<char> into) {
  const bool later = regular_ && read_before_;
  read_before_ = true;
  // Past the size it had, the file is looked at before it is read on, and what that read
  // yields needs no confirmation.
  const bool at_size = later && consumed_ >= opened_.size;
  if (at_size) {
    version now;
    if (!current(now)) return -1;
    if (!(now == opened_)) {
      // Read up to the size it had, nothing of the file as it was is left unread, unless what
      // was read last is already another file's.
      if (!unconfirmed_) return 0;
      changed_ = true;
      return -1;
    }
    unconfirmed_ = false;
  }
  const long got = read_raw(into);
  if (got > 0) consumed_ += got;
  if (!later || at_size) return got;
  unconfirmed_ = true;
  if (got < 0) {
    // A failed read of what is another file's by now is reported as the change.
    const int read_error = error_;
    confirm();
    error_ = read_error;
  }
  return got;
}

bool command_file::confirm() {
  if (!unconfirmed_) return true;
  unconfirmed_ = false;
  version now;
  if (!current(now)) return false;
  if (now == opened_) return true;
  changed_ = true;
  return false;
}

}  // namespace korvidel
