// How a run of korvidel ends, as its caller sees it.
#pragma once

namespace korvidel {

enum exit_status : int {
  status_normal = 0,
  status_usage = 1,
  status_open_failed = 2,
  status_close_failed = 3,
  status_command_failed = 4,
  status_read_failed = 5,
};

}  // namespace korvidel
