#pragma once
// The host's one error convention. A function that can fail returns Result<T>: its value, or an
// Error carrying one line for people (naming the file, value or node at fault, without the
// program's name) and the exit status the command ends with. Only the command line prints it.
#include <string>
#include <utility>
#include <variant>

namespace kz3 {

// Exit statuses, the same for every command.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,         // something was done and did not succeed: a check, a refused write
  kExitUsage = 2,          // bad usage or input, a node that cannot be reached, a file not kept
  kExitInterrupted = 130,  // stopped by Ctrl-C (128 + SIGINT), after saying what was done
};

struct Error {
  std::string message;
  int exitStatus = kExitUsage;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: a value is a success
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: an error is a failure

  bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }
  T& Value() { return std::get<0>(state_); }
  const T& Value() const { return std::get<0>(state_); }
  T& operator*() { return Value(); }
  const T& operator*() const { return Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  const Error& Failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// For a function with nothing to return but success.
struct Done {};

}  // namespace kz3
