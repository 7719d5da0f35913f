/*
 * Compares the node's clock with this machine's through the sheet's clock page and, unless it is a
 * dry run, presses that page's send button. SetNodeClock makes up to two passes, each with its own
 * WithHeadlessSheet call: the first reads the drift and sends, the second reads the drift again.
 * ReadDrift turns the page's fields into two ShownClock values and subtracts them. An error in the
 * first pass prevents the second.
 */
#include "host/sheet/NodeClock.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "host/sheet/Dump.h"
#include "host/sheet/SheetWatch.h"

namespace kz3 {
namespace {

constexpr const char* kClockPage = "Set time / date";
constexpr int kSendButton = 342;
constexpr const char* kParts[] = {"Year", "Month", "Day", "Hour", "Minutes", "Seconds"};

// A clock as its page shows it, in seconds of its own calendar; nullopt when a field is no
// whole number or the date is no date.
struct ShownClock {
  std::optional<std::int64_t> seconds;
  std::string text;
};

// Finds the six parts by full name, such as "Set time / date: Current time in NODE: Year", so the
// labels must match kParts exactly. A missing, empty or partly numeric field gives an empty
// ShownClock.
ShownClock ReadClock(const std::vector<SheetField>& fields, const std::string& group) {
  int part[6] = {};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string name = std::string(kClockPage) + ": " + group + ": " + kParts[i];
    const SheetField* found = nullptr;
    for (const SheetField& f : fields)
      if (FieldName(f) == name) found = &f;
    if (found == nullptr) return {};
    const std::string& t = found->text;
    if (std::from_chars(t.data(), t.data() + t.size(), part[i]).ptr != t.data() + t.size() ||
        t.empty())
      return {};
  }
  std::tm tm{};
  tm.tm_year = part[0] - 1900;
  tm.tm_mon = part[1] - 1;
  tm.tm_mday = part[2];
  tm.tm_hour = part[3];
  tm.tm_min = part[4];
  tm.tm_sec = part[5];
  // timegm normalises tm in place, so this copy keeps what the page showed: 30 February 2023
  // becomes 2 March and no longer matches.
  const std::tm asked = tm;
  const std::time_t seconds = ::timegm(&tm);
  // timegm moves "February 30" on to March: such a date is no date.
  if (tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon || tm.tm_hour != asked.tm_hour)
    return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", part[0], part[1], part[2],
                part[3], part[4], part[5]);
  return {static_cast<std::int64_t>(seconds), text};
}

// The node's clock and its drift from this machine's, as the page in front shows them.
std::string ReadDrift(SheetDriver& driver, std::string& nodeText,
                      std::optional<std::int64_t>& drift) {
  // Both clocks come from one collection of fields and are converted alike, so no time zone enters
  // the drift: 09:00:05 on the node against 09:00:00 here gives 5.
  const std::vector<SheetField> fields = TabFields(driver, driver.FrontTab());
  const ShownClock node = ReadClock(fields, "Current time in NODE");
  const ShownClock pc = ReadClock(fields, "Current time on PC");
  nodeText = node.text;
  if (!node.seconds) return "the node's clock shows no date and time";
  if (!pc.seconds) return "the page shows no time of this machine";
  drift = *node.seconds - *pc.seconds;
  return {};
}

}  // namespace

ClockOutcome SetNodeClock(HostSession& session, bool dryRun) {
  ClockOutcome out;
  // Spans both passes: the inner watches forward their calls to it, so failedCalls can include
  // failures from either.
  CallWatch all(session.Site());
  for (const bool readBack : {false, true}) {
    if (readBack && (dryRun || !out.error.empty())) break;
    CallWatch watch(session.Site());
    const std::string sheetError =
        WithHeadlessSheet(session, [&](SheetDriver& driver, std::vector<ShownMessage>& messages) {
          watch.Take(messages);  // the other pages' reads are not the clock's
          if (!driver.ShowTab(kClockPage)) {
            out.error = "the sheet has no \"" + std::string(kClockPage) + "\" page";
            return;
          }
          if (std::string why = watch.Take(messages); !why.empty()) {
            out.error = "cannot read the node's clock: " + why;
            return;
          }
          if (readBack) {
            out.error = ReadDrift(driver, out.nodeAfter, out.driftAfterS);
            return;
          }
          out.error = ReadDrift(driver, out.nodeBefore, out.driftS);
          if (!out.error.empty() || dryRun) return;
          const InputResult clicked = driver.Click(kSendButton);
          std::string why = clicked == InputResult::Ok ? watch.Take(messages) : Describe(clicked);
          // A click can succeed without writing anything, so the send also needs at least one
          // write with status 0.
          if (why.empty() && watch.acknowledged == 0) why = "the node took no write";
          if (!why.empty()) out.error = "cannot send the time: " + why;
        });
    if (!readBack) out.writes = watch.writes;
    if (out.error.empty()) out.error = sheetError;
  }
  out.failedCalls = all.failed;
  // driftAfterS is empty on a dry run, which skips this check; otherwise 2 or -2 passes and 3 is
  // an error.
  if (out.error.empty() && out.driftAfterS &&
      (*out.driftAfterS > kClockSlackS || *out.driftAfterS < -kClockSlackS))
    out.error =
        "the node's clock reads back " + std::to_string(*out.driftAfterS) + " s off this machine's";
  return out;
}

}  // namespace kz3
