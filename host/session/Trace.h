// The trace of a run: one JSON object a line for every call the plug-in makes on the client
// site, every message box and every user action, in order, with "t" in milliseconds of the host
// clock since the sheet was first opened.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "common/JsonText.h"
#include "host/session/NodeSite.h"

namespace kz3 {

class Trace {
 public:
  explicit Trace(std::ostream& out) : out_(out) {}

  // Times count from the first call; before it every line has t 0.
  void StartClock();

  void Call(const SiteCall& call);
  void Message(std::string_view text, std::string_view title);
  void Open() { Action("open"); }
  void Close() { Action("close"); }
  void Tab(std::string_view caption);
  void Type(int id, std::string_view text);
  void Click(int id);
  void Wait(std::int64_t ms);

  bool Failed() const { return out_.fail(); }
  // Writes the node accepted while traced: what a run that lost its trace changed.
  int AcceptedWrites() const { return acceptedWrites_; }

 private:
  void Action(std::string_view name);
  OrderedJson Begin() const;  // {"t": N}
  void End(const OrderedJson& line);

  std::ostream& out_;
  std::optional<std::int64_t> origin_;
  int acceptedWrites_ = 0;
};
}  // namespace kz3
