// How a run of korvidel-catchup ends: korvidel's statuses 0 to 5 with their meanings, and its
// own above them.
#pragma once

namespace korvidel::catchup {

enum exit_status : int {
  status_normal = 0,  // also when it already ran today
  status_usage = 1,
  status_open_failed = 2,  // the command file
  status_close_failed = 3,
  status_command_failed = 4,  // also: no date today, output lost
  status_read_failed = 5,
  status_bad_state = 6,  // the state file cannot be read or holds anything else
  status_busy = 7,       // another run holds the lock; nothing ran
  status_not_saved = 8,  // the lock file or the state cannot be written
};

}  // namespace korvidel::catchup
