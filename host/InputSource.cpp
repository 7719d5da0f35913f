/*
 * Supplies script commands one at a time, first from a queue given at construction, then from a
 * descriptor. ReadLine collects chunks in buffer_ and cuts them at newlines, waiting in
 * PumpUntilReadable so the program keeps running between lines.
 */
#include "host/InputSource.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "host/RealTime.h"

namespace kz3 {
namespace {
// A line longer than this is not a command; it is dropped up to its end.
constexpr std::size_t kMaxLine = 64 * 1024;
}  // namespace

InputSource::InputSource(int fd, std::ostream& prompt, std::deque<std::string> first)
    : fd_(fd), prompt_(prompt), interactive_(::isatty(fd) == 1), first_(std::move(first)) {}

bool InputSource::ReadLine(std::string& line) {
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    // A last line without a newline still counts; the exchange empties the buffer, so the
    // following call reports the end.
    if (ended_) {
      if (buffer_.empty()) return false;
      line = std::exchange(buffer_, {});
      return true;
    }
    if (!PumpUntilReadable(fd_)) {
      ended_ = true;
      continue;
    }
    std::array<char, 4096> chunk;
    const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    // A read broken off by a signal is retried; other errors end the input just as its real end
    // does.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      continue;
    }
    buffer_.append(chunk.data(), static_cast<std::size_t>(n));
    if (buffer_.size() > kMaxLine && buffer_.find('\n') == std::string::npos) buffer_.clear();
  }
}

std::optional<ParsedLine> InputSource::Next() {
  if (!first_.empty()) {
    // Queued lines carry number 0; lines read from the descriptor count from 1.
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
  if (!ReadLine(line)) {
    if (interactive_) prompt_ << std::endl;
    return std::nullopt;
  }
  return ParseScriptLine(line, ++line_);
}

}  // namespace kz3
