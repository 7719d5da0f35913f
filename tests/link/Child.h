// A program the test starts, talks to through its standard input and output, and always stops:
// every wait is bounded, and the destructor ends what is still running.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/Process.h"

namespace kz3::test {

class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of its standard output, or nullopt at its end or after timeout.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Its exit status once it has ended (still running after timeout: -1), with what it wrote.
  int Finish(std::chrono::milliseconds timeout);
  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }
  void Signal(int signal);
  // Writes text to its standard input (which Finish closes).
  void Write(const std::string& text);

 private:
  std::optional<Process> process_;  // none when it could not be started
  std::string out_, err_;
  std::size_t lineStart_ = 0;
};

// Runs a program to its end (at most 60 s) with input on its standard input: exit status,
// standard output and error.
struct Ran {
  int status = -1;
  std::string out, err;
};
Ran RunProgram(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace kz3::test
