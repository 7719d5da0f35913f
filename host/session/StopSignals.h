#pragma once
// The host's one place for the signals that end a run early: SIGINT (Ctrl-C), SIGTERM and SIGHUP
// (a closed terminal). A long run (a batch, a trend) holds a StopSignals while it works and asks
// Requested() between steps, so that it can end its children, write what it has and say so.
// Signals this process was started ignoring (nohup) stay ignored; the previous handlers come
// back when the StopSignals goes.
#include <csignal>

namespace kz3 {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that asked to stop, 0 while none did.
  static int Requested();
  // A descriptor that becomes readable when a stop is asked for, for poll loops; -1 without one.
  static int WakeFd();
  // Asks the runs holding a StopSignals to stop as if signal had come (a window's Cancel, from
  // any thread); nothing when none holds one.
  static void Request(int signal);
};

}  // namespace kz3
