/*
 * Gathers what became of one node while its job runs, and hands it over in one piece at the end.
 * Error text goes through a stream buffer that keeps its first line; node calls go through a
 * wrapper that counts answers and keeps failures, or, for a script, are taken from the runner.
 * Finish weighs these with the exit status to settle outcome and message, then moves the report to
 * the job. The watched session or link is not owned, so it must still be alive when Finish runs.
 */
#include "host/jobs/JobRecorder.h"

#include <algorithm>
#include <array>
#include <streambuf>

#include "common/TextForms.h"
#include "host/session/Trace.h"

namespace kz3 {

// Passes every byte on and keeps the first line.
class JobRecorder::Tee : public std::streambuf {
 public:
  explicit Tee(std::ostream& to) : to_(to) {}
  const std::string& FirstLine() const { return first_; }

 protected:
  // The buffer sets up no put area, so a byte put singly arrives here; sending it through xsputn
  // keeps the first line the same however the text is written.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Line breaks before any text are skipped: an empty line, then "lost", then "more" keeps
    // "lost". Bytes past kMaxLine are left out of the kept copy but still passed on below.
    for (std::streamsize i = 0; i < n && !done_; ++i) {
      if (s[i] == '\n' && !first_.empty())
        done_ = true;
      else if (s[i] != '\n' && first_.size() < kMaxLine)
        first_ += s[i];
    }
    to_.write(s, n);
    // Reporting 0 bytes taken makes the wrapping stream fail too, so a writer can tell that err
    // broke.
    return to_ ? n : 0;
  }
  int sync() override { return to_.flush() ? 0 : -1; }

 private:
  static constexpr std::size_t kMaxLine = 4096;
  std::ostream& to_;
  std::string first_;
  bool done_ = false;
};

// The link as given, with what became of each call kept: whether the node ever answered, and
// every call that failed.
class JobRecorder::WatchedLink : public NodeLink {
 public:
  explicit WatchedLink(NodeLink& link) : link_(link) {}
  NodeLink& Inner() { return link_; }
  int Calls() const { return calls_; }
  int Answered() const { return answered_; }
  const std::vector<FailedCall>& Failed() const { return failed_; }
  const WriteLedger& Writes() const { return writes_; }

  std::int32_t ReadValue(int index, std::span<std::uint8_t> buffer, std::size_t& filled) override {
    return Seen("ReadValue", index, link_.ReadValue(index, buffer, filled));
  }
  std::int32_t ReadName(std::span<std::uint8_t> buffer) override {
    return Seen("ReadNodeName", -1, link_.ReadName(buffer));
  }
  std::int32_t WriteValue(int index, std::span<const std::uint8_t> bytes) override {
    const std::int32_t status = link_.WriteValue(index, bytes);
    writes_.Note(index, status == 0);
    return Seen("WriteValue", index, status);
  }
  std::int32_t ReadProgramId(ProgramId& id) override {
    return Seen("ReadProgramId", -1, link_.ReadProgramId(id));
  }
  std::int32_t ReadSettingIndices(std::vector<int>& indices) override {
    return Seen("ReadKinds", -1, link_.ReadSettingIndices(indices));
  }
  bool Remote() const override { return link_.Remote(); }
  std::string Url() const override { return link_.Url(); }
  std::string StateText() const override { return link_.StateText(); }
  void SetCallRunner(CallRunner runner) override { link_.SetCallRunner(std::move(runner)); }

 private:
  // Status 0 counts as an answer. At kMaxFailedCalls the list stops growing and keeps the earliest
  // failures, while calls_ goes on counting.
  std::int32_t Seen(const char* call, int index, std::int32_t status) {
    ++calls_;
    if (status == 0)
      ++answered_;
    else if (failed_.size() < ScriptRunner::kMaxFailedCalls)
      failed_.push_back({call, index, status});
    return status;
  }
  NodeLink& link_;
  int calls_ = 0;
  int answered_ = 0;
  std::vector<FailedCall> failed_;
  WriteLedger writes_;
};

namespace {

// The node's name and program, read through the link as it stands (not the plug-in's site).
void ReadIdentity(NodeLink& link, JobReport& report) {
  ProgramId id{};
  if (link.ReadProgramId(id) == 0) report.programId = HexBytes(id);
  std::array<std::uint8_t, link::kNameBytes> name{};
  // The name ends at its first zero byte, or fills the whole array when there is none. A failed
  // read leaves the report's earlier value, so what Watch read at the start outlasts a node lost
  // later.
  if (link.ReadName(name) == 0)
    report.name.assign(name.begin(), std::find(name.begin(), name.end(), 0));
}

// The first call that lost the node, in words; empty when none did.
std::string LostAt(const std::vector<FailedCall>& calls) {
  for (const FailedCall& call : calls)
    if (LostLink(call.status)) return "lost the node at " + CallText(call);
  return "";
}

}  // namespace

JobRecorder::JobRecorder(JobReport* report, std::ostream& err) : sink_(report), plainErr_(err) {
  if (!sink_) return;
  tee_ = std::make_unique<Tee>(err);
  err_ = std::make_unique<std::ostream>(tee_.get());
}

// Defaulted here, where Tee and WatchedLink are complete types, as their unique_ptrs need to
// delete them.
JobRecorder::~JobRecorder() = default;

std::ostream& JobRecorder::Err() {
  return err_ ? *err_ : plainErr_;
}

void JobRecorder::Watch(HostSession& session) {
  session_ = &session;
  // Read now: a node lost during the run can no longer tell its name at the end.
  if (sink_ && !session.ProgramId().empty()) ReadIdentity(session.Link(), report_);
}

NodeLink& JobRecorder::Watch(NodeLink& link) {
  if (!sink_) return link;
  link_ = std::make_unique<WatchedLink>(link);
  return *link_;
}

void JobRecorder::Ran(const ScriptRunner& runner) {
  if (const auto& step = runner.FailedStep()) {
    report_.line = step->line;
    report_.message = step->message;
  }
  report_.failedCalls = runner.FailedCalls();
  report_.writes = runner.Writes();
}

int JobRecorder::Finish(int status) {
  if (!sink_) return status;
  bool unreachable = false;
  NodeLink* answered = nullptr;  // a link whose node answered
  if (session_ != nullptr) {
    unreachable = session_->Unreachable();
    if (!session_->ProgramId().empty()) answered = &session_->Link();
  } else if (link_) {
    // A run that made no call is not unreachable: a reference snapshot that fails to load leaves 0
    // calls and ends as kFailed, while 5 calls with 0 answers end as kUnreachable.
    unreachable = link_->Calls() > 0 && link_->Answered() == 0;
    // The inner link, so that reading the identity below adds nothing to the watched counts.
    if (link_->Answered() > 0) answered = &link_->Inner();
    report_.failedCalls = link_->Failed();
    report_.writes = link_->Writes();
  }
  // A connection that broke or timed out mid-run: whatever failed after it, the node was lost.
  const std::string lost = status == 0 ? "" : LostAt(report_.failedCalls);
  if (!lost.empty()) {
    unreachable = true;
    answered = nullptr;
    // The failed step's line goes with its message, since the report now speaks of the lost node;
    // with answered cleared, the node is not asked for its identity again.
    report_.line = 0;
    report_.message = lost;
  }
  report_.outcome = status == 0   ? JobReport::Outcome::kPassed
                    : unreachable ? JobReport::Outcome::kUnreachable
                                  : JobReport::Outcome::kFailed;
  // The last resort for a message: a failed step or a lost node has set its own by now.
  if (report_.line == 0 && report_.message.empty()) report_.message = tee_->FirstLine();
  if (answered) ReadIdentity(*answered, report_);
  *sink_ = std::move(report_);
  // report_ has been moved out, so a second Finish just returns its status.
  sink_ = nullptr;
  return status;
}

}  // namespace kz3
