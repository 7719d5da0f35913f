/*
 * Supplies commands to an open sheet, first from a preset queue and then from a descriptor, one
 * parsed line per call of Next. ReadLine gathers chunks in buffer_ and cuts lines off its front;
 * while it waits for more, PumpUntilReadable keeps the timers running. A read error counts as the
 * end of input.
 */
#include "host/script/InputSource.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "host/script/RealTime.h"

namespace kz3 {
namespace {
// A line longer than this is not a command: it is refused whole, up to its end.
constexpr std::size_t kMaxLine = 64 * 1024;
}  // namespace

InputSource::InputSource(int fd, std::ostream& prompt, std::deque<std::string> first)
    : fd_(fd), prompt_(prompt), interactive_(::isatty(fd) == 1), first_(std::move(first)) {}

InputSource::Read InputSource::ReadLine(std::string& line) {
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    if (discarding_) {
      // The rest of a line already refused: dropped up to its end, never run.
      buffer_.erase(0, end == std::string::npos ? buffer_.size() : end + 1);
      discarding_ = end == std::string::npos;
      if (!discarding_) continue;
    } else {
      // A line whose end has not come yet is measured too, so input without '\n' is refused soon
      // after 65536 bytes instead of growing buffer_ further.
      if ((end == std::string::npos ? buffer_.size() : end) > kMaxLine) {
        discarding_ = true;
        return Read::kTooLong;
      }
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return Read::kLine;
      }
      // Input that ends without '\n' still yields its last line; the next call finds buffer_ empty
      // and returns kEnd.
      if (ended_ && !buffer_.empty()) {
        line = std::exchange(buffer_, {});
        return Read::kLine;
      }
    }
    if (ended_) return Read::kEnd;
    if (!PumpUntilReadable(fd_)) {
      ended_ = true;
      continue;
    }
    std::array<char, 4096> chunk;
    const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Goes round once more instead of returning, so that what buffer_ still holds is handed out
      // first.
      ended_ = true;
      continue;
    }
    buffer_.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

std::optional<ParsedLine> InputSource::Next() {
  if (!first_.empty()) {
    ParsedLine parsed = ParseScriptLine(first_.front(), 0);
    first_.pop_front();
    return parsed;
  }
  if (interactive_ && line_ == 0 && !hinted_) {
    hinted_ = true;
    prompt_ << "\nThe sheet is open. Type script commands (tab, type, click, wait, print, "
               "expect ..., node ...); close or end of input (Ctrl-D) closes it.\n";
  }
  if (interactive_) prompt_ << "kz3> " << std::flush;
  std::string line;
  switch (ReadLine(line)) {
    case Read::kEnd:
      if (interactive_) prompt_ << std::endl;
      return std::nullopt;
    case Read::kTooLong: {
      ParsedLine refused;
      refused.line = ++line_;
      refused.error = "line longer than " + std::to_string(kMaxLine) + " bytes; none of it runs";
      return refused;
    }
    case Read::kLine:
      break;
  }
  return ParseScriptLine(line, ++line_);
}

}  // namespace kz3
