/* peak_rss COMMAND [ARG...]: runs the command and prints its peak resident set size in KiB
 * (VmHWM, read from /proc as the process exits) on standard error.
 *
 * getrusage() and /usr/bin/time report the same peak from counters that the kernel keeps per
 * CPU and folds together in batches (32 pages at a time on a machine of a dozen cores), so two
 * runs that differ by a few pages may be reported 128 KiB apart or not at all. /proc sums the
 * counters exactly. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peak_rss COMMAND [ARG...]\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  /* Stopped at the exec. */
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return 2;
  ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, pid, NULL, NULL);
  long peak = -1;
  for (;;) {
    if (waitpid(pid, &status, 0) != pid) return 2;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      /* About to exit, its memory still whole. */
      char path[64];
      char line[256];
      snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
      FILE *proc = fopen(path, "r");
      while (proc != NULL && fgets(line, sizeof line, proc) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0) peak = strtol(line + 6, NULL, 10);
      }
      if (proc != NULL) fclose(proc);
      ptrace(PTRACE_CONT, pid, NULL, NULL);
      continue;
    }
    /* Any other stop is a signal for the command: hand it on. */
    ptrace(PTRACE_CONT, pid, NULL, (void *)(long)WSTOPSIG(status));
  }
  if (peak < 0) return 2;
  fprintf(stderr, "%ld\n", peak);
  return 0;
}
