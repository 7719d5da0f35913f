// kz3-host's command line: which command, with which arguments and options.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/HostSession.h"

namespace kz3 {

struct CommandLine {
  std::string command;   // register, unregister, list, open, dump, screenshot, script, read, write
  std::string argument;  // MODULE, DIR, FILE or the value index V
  std::vector<std::uint8_t> bytes;      // write: the value's bytes
  std::optional<std::string> registry;  // --registry PATH
  std::optional<std::string> trace;     // --trace FILE
  double scale = 0;                     // --scale N (screenshot); 0: the screen's own
  NodeOptions node;
  bool headless = false;
  bool help = false;
  bool version = false;  // --version
};

// The command line, or the reason it is not one (one line).
struct ParsedCommandLine {
  std::optional<CommandLine> line;
  std::string error;
};
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Runs kz3-host; returns its exit status (0 done, 1 a script's expectation failed, 2 bad usage,
// a script that does not parse, or a plug-in that cannot be found or loaded).
int RunHost(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace kz3
