// How a run of korvidel-check ends, as its caller sees it.
#pragma once

namespace korvidel::check {

enum exit_status : int {
  status_clean = 0,     // no error (with --strict: no finding at all)
  status_findings = 1,  // an error (with --strict: any finding)
  status_trouble = 2,   // a usage error, or a file or an output that failed
};

}  // namespace korvidel::check
