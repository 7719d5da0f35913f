/*
 * Carries out commands from a source one at a time on the node, the site, the clock or the open
 * sheet, while two observers collect the message boxes and site calls they cause. The same loop
 * runs at two depths: an open command blocks inside the verb, the modal handler wraps the sheet's
 * window in a driver, and a nested loop reads on from the same source until the sheet ends. A set
 * driver_ means a sheet is open, closed_ ends just the nested loop, and stopped_ ends both. The
 * node, site, verb and streams are held by reference and must outlive the runner.
 */
#include "host/script/ScriptRunner.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "clock/Clock.h"
#include "headless/HeadlessBackend.h"
#include "host/sheet/Dump.h"
#include "host/script/RealTime.h"
#include "node/SimulatedNode.h"
#include "ui/Afx.h"
#include "ui/MessageLoop.h"

namespace kz3 {
namespace {

using Kind = ScriptCommand::Kind;

}  // namespace

// The position lives in the source, not in the loop that reads it, so the nested loop starts right
// after "open" and the outer one resumes right after "close". The error stays empty, since these
// commands have parsed already.
std::optional<ParsedLine> ParsedScriptSource::Next() {
  if (next_ >= commands_.size()) return std::nullopt;
  ParsedLine line;
  line.line = commands_[next_].line;
  line.command = commands_[next_++];
  return line;
}

// Hooks the runner into the backend, the message observers and the site. The callbacks capture
// this, so the object must stay at one address until the destructor unhooks them.
ScriptRunner::ScriptRunner(SimulatedNode& node, NodeSite& site, PropertiesVerb& verb, Trace* trace,
                           std::ostream& out, std::ostream& err, RunnerOptions options)
    : node_(node),
      site_(site),
      verb_(verb),
      trace_(trace),
      out_(out),
      err_(err),
      options_(options) {
  HeadlessBackend::Instance().SetModalHandler([this](Window& window) { RunSheet(window); });
  HeadlessBackend::Instance().TakeMessages();
  observer_ = AddMessageObserver([this](const ShownMessage& m) {
    if (trace_) trace_->Message(m.text, m.caption);
    if (options_.echoMessages)
      out_ << "Message " << ScriptString(m.caption) << ": " << ScriptString(m.text) << std::endl;
    // Messages and refusals draw their order from the same counter, so entries of the two lists
    // can be compared by time.
    messages_.push_back({m, line_, ++seen_});
  });
  // The observer found here is still called after ours and is put back by the destructor. Runners
  // sharing a site must therefore be destroyed in the reverse order of their creation.
  previousObserver_ = site_.Observer();
  site_.SetObserver([this](const SiteCall& call) {
    if (trace_) trace_->Call(call);
    // A failed write is noted too, with false, so that the ledger reflects the last attempt on a
    // value and not its last success.
    if (call.kind == SiteCall::Kind::kWriteValue) writes_.Note(call.index, call.status == 0);
    if (call.status != 0 && failedCalls_.size() < kMaxFailedCalls)
      failedCalls_.push_back({SiteCallName(call.kind), call.index, call.status});
    // A failure the script injected is one it provoked; any other is judged at the end.
    if (call.status != 0 && call.status != NodeSite::kInjectedFailure) {
      // Past the limit the earliest entries are kept and later ones only counted, so memory stays
      // bounded while the number of lost refusals is still known.
      if (refusals_.size() < kMaxFailedCalls)
        refusals_.push_back({{SiteCallName(call.kind), call.index, call.status}, line_, ++seen_});
      else
        ++droppedRefusals_;
    }
    if (previousObserver_) previousObserver_(call);
  });
}

ScriptRunner::~ScriptRunner() {
  site_.SetObserver(previousObserver_);
  RemoveMessageObserver(observer_);
  HeadlessBackend::Instance().SetModalHandler(nullptr);
  HeadlessBackend::Instance().TakeMessages();
}

// The final judgement runs only on a status of 0, so an earlier failure is not followed by a
// second report about its side effects. source_ must stay set through it, because Report takes the
// script's name from there.
int ScriptRunner::Run(CommandSource& source) {
  source_ = &source;
  RunCommands();
  if (status_ == 0) JudgeUnexpected();
  source_ = nullptr;
  return status_;
}

// Called by Run and, while a sheet is open, again by RunSheet further down the same call stack. It
// returns when the source is empty, a failure has stopped the run, or the sheet has ended.
void ScriptRunner::RunCommands() {
  while (!stopped_) {
    std::optional<ParsedLine> next = source_->Next();
    if (!next) return;
    if (!next->error.empty()) {
      Report(next->line, next->error, 2);
    } else if (next->command) {
      // Set before the command runs, because the observers stamp this line on whatever comes up
      // meanwhile.
      line_ = next->line;
      Execute(*next->command);
      // Our own list keeps the messages; the backend's copy is not needed.
      HeadlessBackend::Instance().TakeMessages();
      // Work the command posted is finished here, so the next command sees its effects.
      MessageLoop::Instance().RunUntilIdle();
    }
    // "close", or the sheet's own Exit: what follows runs as with no sheet open.
    if (closed_ || (driver_ != nullptr && driver_->Ended())) return;
  }
}

// Called from inside the verb by way of the modal handler. Returning from here ends the modal run,
// which lets the "open" command waiting in Execute complete.
void ScriptRunner::RunSheet(Window& window) {
  // Only the sheet is driven by the script; any other modal dialog ends at once.
  if (driver_ != nullptr || window.kind != ControlKind::PropertySheet) return;
  SheetDriver driver(window);
  driver_ = &driver;
  MessageLoop::Instance().RunUntilIdle();
  if (options_.printSheetOnOpen) {
    std::vector<ShownMessage> echoed;  // the messages were printed as they came up
    PrintSheet(out_, driver, echoed);
    out_.flush();
  }
  RunCommands();
  // Cleared for the outer loop, which tests it as soon as "open" returns and would otherwise drop
  // the commands after "close".
  closed_ = false;
  // The commands ran out, or one failed, with the sheet still open: press "Exit" for the user.
  if (!driver.Ended()) driver.Close();
  // The driver is a local of this call, so the pointer must not outlive it; null also lets a later
  // "open" pass its check.
  driver_ = nullptr;
}

// The status only rises: a failed command (1) followed by a line that does not parse (2) gives 2,
// and the reverse order gives 2 as well. The failed step keeps the first report, whatever its
// status.
void ScriptRunner::Report(int line, const std::string& what, int status) {
  err_ << source_->Name() << ":" << line << ": " << what << std::endl;
  if (!failedStep_) failedStep_ = Step{line, what};
  status_ = std::max(status_, status);
  if (options_.stopOnFailure) stopped_ = true;
}

bool ScriptRunner::Fail(const ScriptCommand& c, const std::string& what) {
  Report(c.line, what, 1);
  return false;
}

// A script naming what does not exist (a control the page lacks, a value the node lacks) is bad
// input, like a script that does not parse, not a failed expectation.
bool ScriptRunner::FailBadReference(const ScriptCommand& c, const std::string& what) {
  Report(c.line, what, 2);
  return false;
}

bool ScriptRunner::NeedSheet(const ScriptCommand& c) {
  if (driver_ != nullptr) return true;
  return Fail(c, "expected an open sheet, found none (\"open\" opens it)");
}

// Under the virtual clock the message loop is run for the given span; under the real clock the
// wait is left to PumpFor.
void ScriptRunner::WaitMs(std::int64_t ms) {
  if (Clock::Instance().IsVirtual()) {
    MessageLoop::Instance().RunFor(ms);
  } else {
    PumpFor(ms);
  }
}

bool ScriptRunner::Execute(const ScriptCommand& c) {
  // Checked before the switch, so a refused command changes nothing and counts as bad input,
  // status 2.
  if (site_.Link().Remote()) {
    if (const std::string why = SimulatedNodeOnly(c); !why.empty()) {
      Report(c.line, why, 2);
      return false;
    }
  }
  switch (c.kind) {
    case Kind::kNodeSet:
      // One false covers two cases: an index the node lacks is bad input (2), while bytes that do
      // not fit an existing value are a failed command (1).
      if (!node_.SetBytes(c.number, c.offset, c.bytes)) {
        const std::string where = ScriptValueRef(c.number, c.offset);
        if (!node_.Has(c.number))
          return FailBadReference(
              c, "expected a value of the node, found none with index " + std::to_string(c.number));
        return Fail(c, "expected " + std::to_string(c.bytes.size()) + " bytes to fit at " + where +
                           ", found value " + std::to_string(c.number) + " has " +
                           std::to_string(node_.Length(c.number)) + " bytes");
      }
      return true;
    case Kind::kNodeName:
      node_.SetName(c.text);
      return true;
    case Kind::kNodeFail:
      site_.AddFailure(c.failure);
      return true;
    case Kind::kNodeHeal:
      site_.Heal();
      return true;
    case Kind::kSite:
      site_.SetOffer(c.offer);
      return true;
    case Kind::kPcTime:
      if (!Clock::Instance().IsVirtual())
        return Fail(c, "expected the virtual clock of a script, found the real clock");
      Clock::Instance().SetLocalTime(c.time);
      return true;
    case Kind::kOpen: {
      if (driver_ != nullptr) return Fail(c, "expected a closed sheet, found it open already");
      if (trace_) {
        trace_->StartClock();
        trace_->Open();
      }
      // Blocks until the sheet is gone, with the commands up to "close" run inside this call. A
      // failure reported below thus carries the line of "open", though later lines may have run by
      // then.
      const HRESULT result = verb_.Run();
      if (options_.endWithSheet) stopped_ = true;
      if (FAILED(result)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(result));
        return Fail(
            c, std::string("expected the Properties verb to open the sheet, found status ") + hex);
      }
      return true;
    }
    case Kind::kTab:
      return SelectTab(c);
    case Kind::kType: {
      if (!NeedSheet(c)) return false;
      // Traced before the input is tried, so an attempt that fails appears in the trace as well.
      if (trace_) trace_->Type(c.number, c.text);
      const InputResult r = driver_->Type(c.number, c.text);
      if (r == InputResult::Ok) return true;
      if (r == InputResult::NoControl)
        return FailBadReference(c, "expected an edit to type into at " + std::to_string(c.number) +
                                       ", found no control with that ID");
      return Fail(c, "expected an edit to type into at " + std::to_string(c.number) + ", found " +
                         Describe(r));
    }
    case Kind::kClick: {
      if (!NeedSheet(c)) return false;
      if (trace_) trace_->Click(c.number);
      const InputResult r = driver_->Click(c.number);
      if (r == InputResult::Ok) return true;
      if (r == InputResult::NoControl)
        return FailBadReference(c, "expected a button to click at " + std::to_string(c.number) +
                                       ", found no control with that ID");
      return Fail(c, "expected a button to click at " + std::to_string(c.number) + ", found " +
                         Describe(r));
    }
    case Kind::kWait:
      if (trace_) trace_->Wait(c.ms);
      WaitMs(c.ms);
      return true;
    case Kind::kClose:
      if (!NeedSheet(c)) return false;
      if (trace_) trace_->Close();
      driver_->Close();
      // If the sheet stays open, closed_ remains false and driver_ remains set, so a session that
      // goes on after failures can still work with it.
      if (!driver_->Ended()) return Fail(c, "expected \"Exit\" to close the sheet, found it open");
      closed_ = true;
      return true;
    case Kind::kExpectText:
    case Kind::kExpectChecked:
    case Kind::kExpectEnabled:
    case Kind::kExpectVisible:
      return ExpectControl(c);
    case Kind::kExpectNode:
      return ExpectNode(c);
    case Kind::kExpectMessage:
    case Kind::kExpectNoMessage:
      return ExpectMessage(c);
    case Kind::kExpectFailure:
      return ExpectFailure(c);
    case Kind::kPrint:
      if (!NeedSheet(c)) return false;
      PrintFrontPage(out_, *driver_);
      out_.flush();
      return true;
  }
  return true;
}

bool ScriptRunner::SelectTab(const ScriptCommand& c) {
  if (!NeedSheet(c)) return false;
  const std::vector<std::string> captions = driver_->TabCaptions();
  int index = -1;
  // Tab numbers count from 1: with five tabs, "tab 3" gives index 2 and "tab 6" fails.
  if (c.number > 0) {
    if (c.number > static_cast<int>(captions.size()))
      return Fail(c, "expected a tab from 1 to " + std::to_string(captions.size()) +
                         ", found tab " + std::to_string(c.number));
    index = c.number - 1;
  } else {
    // The caption must match exactly, and the first of several equal captions wins.
    const auto it = std::find(captions.begin(), captions.end(), c.text);
    if (it == captions.end()) {
      std::string list;
      for (const std::string& caption : captions)
        list += (list.empty() ? "" : ", ") + ScriptString(caption);
      return Fail(c, "expected a tab " + ScriptString(c.text) + ", found only " + list);
    }
    index = static_cast<int>(it - captions.begin());
  }
  const std::string& caption = captions[static_cast<std::size_t>(index)];
  if (trace_) trace_->Tab(caption);
  if (!driver_->ShowTab(index))
    return Fail(c, "expected tab " + ScriptString(caption) + " to show");
  return true;
}

}  // namespace kz3
