// Runs script commands against the real plug-in: the Properties verb opens the sheet, whose
// modal run comes back here through the headless backend and runs the commands up to "close".
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "com/Types.h"
#include "headless/SheetDriver.h"
#include "host/sheet/CallRecord.h"
#include "host/script/ScriptParser.h"
#include "host/session/NodeSite.h"
#include "host/session/PropertiesVerb.h"
#include "host/session/Trace.h"

namespace kz3 {

class SimulatedNode;

// Where commands come from: a parsed file, or lines typed while the sheet is open.
class CommandSource {
 public:
  virtual ~CommandSource() = default;
  // The next line with a command or an error; nullopt at the end.
  virtual std::optional<ParsedLine> Next() = 0;
  // The name errors start with ("script.kz3", "stdin").
  virtual const std::string& Name() const = 0;
};

class ParsedScriptSource : public CommandSource {
 public:
  ParsedScriptSource(std::string name, std::vector<ScriptCommand> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  std::optional<ParsedLine> Next() override;
  const std::string& Name() const override { return name_; }

 private:
  std::string name_;
  std::vector<ScriptCommand> commands_;
  std::size_t next_ = 0;
};

struct RunnerOptions {
  // A script stops at its first failure; a session at the keyboard reports it and goes on.
  bool stopOnFailure = true;
  // Print every message box as it is shown (a session without a window).
  bool echoMessages = false;
  // End once the sheet that was opened has closed.
  bool endWithSheet = false;
  // Print every tab of the sheet as soon as it is open ("dump" of the live sheet).
  bool printSheetOnOpen = false;
};

class ScriptRunner {
 public:
  ScriptRunner(SimulatedNode& node, NodeSite& site, PropertiesVerb& verb, Trace* trace,
               std::ostream& out, std::ostream& err, RunnerOptions options = {});
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs every command of source; returns the exit status: 0, 1 when a command failed, 2 when
  // a line did not parse.
  int Run(CommandSource& source);

  // The first command that failed (or line that did not parse): its line and what was wrong.
  struct Step {
    int line = 0;
    std::string message;
  };
  const std::optional<Step>& FailedStep() const { return failedStep_; }
  // The plug-in's calls on the site that returned a non-zero status, in order (at most
  // kMaxFailedCalls: a session at the keyboard may run for days).
  static constexpr std::size_t kMaxFailedCalls = 10000;
  // The script's own failed reads ("expect node") are among them.
  const std::vector<FailedCall>& FailedCalls() const { return failedCalls_; }
  // The values the plug-in wrote, each by its last WriteValue.
  const WriteLedger& Writes() const { return writes_; }

 private:
  void RunCommands();
  void RunSheet(Window& sheet);
  // Runs one command; false when it failed (and was reported).
  bool Execute(const ScriptCommand& c);
  bool Fail(const ScriptCommand& c, const std::string& what);
  bool FailBadReference(const ScriptCommand& c, const std::string& what);
  void Report(int line, const std::string& what, int status);
  bool NeedSheet(const ScriptCommand& c);
  void WaitMs(std::int64_t ms);
  bool ExpectControl(const ScriptCommand& c);
  bool ExpectNode(const ScriptCommand& c);
  bool ExpectMessage(const ScriptCommand& c);
  bool ExpectFailure(const ScriptCommand& c);
  // A run that failed nowhere else fails on the first failed call or message box that no line
  // provoked or expected.
  void JudgeUnexpected();
  bool SelectTab(const ScriptCommand& c);

  SimulatedNode& node_;
  NodeSite& site_;
  PropertiesVerb& verb_;
  Trace* trace_;
  std::ostream& out_;
  std::ostream& err_;
  RunnerOptions options_;

  CommandSource* source_ = nullptr;
  SheetDriver* driver_ = nullptr;  // while the sheet is open
  bool closed_ = false;            // "close" ended the sheet
  bool stopped_ = false;
  int status_ = 0;
  // A message box or failed call not (yet) expected: the line that was running when it came,
  // and its place in time among the others.
  struct PendingMessage {
    ShownMessage shown;
    int line = 0;
    std::uint64_t order = 0;
  };
  struct PendingCall {
    FailedCall call;
    int line = 0;
    std::uint64_t order = 0;
  };
  int line_ = 0;  // of the command running
  std::uint64_t seen_ = 0;
  std::deque<PendingMessage> messages_;
  std::deque<PendingCall> refusals_;  // failed calls the script did not inject
  std::size_t droppedRefusals_ = 0;   // beyond kMaxFailedCalls
  WriteLedger writes_;
  int observer_ = 0;
  std::function<void(const SiteCall&)> previousObserver_;
  std::optional<Step> failedStep_;
  std::vector<FailedCall> failedCalls_;
};

}  // namespace kz3
