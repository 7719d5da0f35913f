/*
 * Runs a child process with pipes on its three standard streams and gathers what it writes.
 * ReadLine hands out the gathered output line by line, while Finish closes the input, drains both
 * outputs and then waits for the exit, all against one deadline. If the start failed, process_
 * stays empty and the methods return at once.
 */
#include "Child.h"

#include <signal.h>

#include <algorithm>

namespace kz3::test {

Child::Child(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.argv = argv;
  options.in = ChildStream::Pipe();
  options.out = ChildStream::Pipe();
  options.err = ChildStream::Pipe();
  Result<Process> process = Process::Spawn(std::move(options));
  if (process) process_ = std::move(*process);
}

Child::~Child() {
  // Asked to end first, and read meanwhile so that it never waits on a full pipe; one still
  // running after that is killed as its Process goes.
  Signal(SIGTERM);
  Finish(std::chrono::seconds(5));
}

void Child::Signal(int signal) {
  if (process_) process_->Signal(signal);
}

std::optional<std::string> Child::ReadLine(std::chrono::milliseconds timeout) {
  const Process::Clock::time_point deadline = Process::Clock::now() + timeout;
  // lineStart_ marks the first byte not yet handed out: with "a\nb" gathered, "a" is returned and
  // lineStart_ becomes 2. The unfinished "b" is not returned as a line.
  while (process_) {
    const std::size_t end = out_.find('\n', lineStart_);
    if (end != std::string::npos) {
      std::string line = out_.substr(lineStart_, end - lineStart_);
      lineStart_ = end + 1;
      return line;
    }
    if (!process_->Out() || !process_->ReadOutput(out_, err_, deadline)) break;
  }
  return std::nullopt;
}

int Child::Finish(std::chrono::milliseconds timeout) {
  if (!process_) return -1;
  // Comes before the reading, since a program that reads its input to the end would otherwise not
  // finish.
  process_->In().Reset();
  const Process::Clock::time_point deadline = Process::Clock::now() + timeout;
  while (process_->ReadOutput(out_, err_, deadline)) {
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max<Process::Clock::duration>(deadline - Process::Clock::now(), {}));
  const std::optional<Ended> ended = process_->Wait(left);
  return ended ? ended->Status() : -1;
}

void Child::Write(const std::string& text) {
  if (process_ && process_->In())
    WriteAll(process_->In().Get(), text, Process::Clock::now() + std::chrono::seconds(60));
}

Ran RunProgram(const std::vector<std::string>& argv, const std::string& input) {
  SpawnOptions options;
  options.argv = argv;
  const kz3::Ran ran = RunToEnd(std::move(options), input, std::chrono::seconds(60));
  return {ran.Status(), ran.out, ran.err};
}

}  // namespace kz3::test
