// Commands typed (or piped) into "kz3-host open" while the sheet is open in the terminal: lines
// are read as they come, and the sheet's timers keep running on the real clock meanwhile.
#pragma once

#include <deque>
#include <ostream>
#include <string>

#include "host/script/ScriptRunner.h"

namespace kz3 {

class InputSource : public CommandSource {
 public:
  // first: commands that run before any input (they cannot fail to parse).
  InputSource(int fd, std::ostream& prompt, std::deque<std::string> first);

  std::optional<ParsedLine> Next() override;
  const std::string& Name() const override { return name_; }

 private:
  enum class Read { kLine, kTooLong, kEnd };
  // The next line of input; kTooLong once for a line over the limit, whose rest is then dropped.
  Read ReadLine(std::string& line);

  int fd_;
  std::ostream& prompt_;
  bool interactive_;
  std::deque<std::string> first_;
  std::string name_ = "stdin";
  std::string buffer_;
  bool ended_ = false;
  bool discarding_ = false;  // inside a line over the limit
  bool hinted_ = false;
  int line_ = 0;
};

}  // namespace kz3
