// The bench servers run until SIGINT or SIGTERM, then stop their engine cleanly.
#pragma once

#include <signal.h>

namespace ov::bench {

inline void WaitForStopSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
}

}  // namespace ov::bench
