/*
 * Writes the events of a run as JSON lines stamped with the host clock. Every event method takes a
 * fresh line from Begin, adds its own keys and hands it to End, which writes and flushes it.
 */
#include "host/session/Trace.h"

#include "clock/Clock.h"
#include "common/JsonText.h"
#include "common/TextForms.h"

namespace kz3 {

void Trace::StartClock() {
  // Only the first call sets the origin, so opening the sheet again does not restart the times.
  // With the origin at 5000, an event at 5250 gets t 250.
  if (!origin_) origin_ = Clock::Instance().NowMs();
}

OrderedJson Trace::Begin() const {
  const std::int64_t t = origin_ ? Clock::Instance().NowMs() - *origin_ : 0;
  return {{"t", t}};
}

void Trace::End(const OrderedJson& line) {
  // Text byte for byte, each byte past ASCII as \u00XX: the trace keeps exactly what crossed
  // the site. Flushed line by line: a run that stops early still leaves every line it got to.
  out_ << JsonText(line, true) << '\n' << std::flush;
}

void Trace::Call(const SiteCall& call) {
  OrderedJson line = Begin();
  line["call"] = SiteCallName(call.kind);
  // The size of a call is the room offered by a read but the length of the data in a write, hence
  // the two key names.
  switch (call.kind) {
    case SiteCall::Kind::kReadValue:
      line["index"] = call.index;
      line["capacity"] = call.size;
      break;
    case SiteCall::Kind::kReadNodeName:
      line["capacity"] = call.size;
      break;
    case SiteCall::Kind::kWriteValue:
      // A refused write is still traced, with its status, but not counted.
      if (call.status == 0) ++acceptedWrites_;
      line["index"] = call.index;
      line["length"] = call.size;
      break;
  }
  line["status"] = call.status;
  line["bytes"] = HexBytes(call.bytes);
  End(line);
}

void Trace::Message(std::string_view text, std::string_view title) {
  OrderedJson line = Begin();
  line["message"] = ByteChars(text);
  line["title"] = ByteChars(title);
  End(line);
}

void Trace::Action(std::string_view name) {
  OrderedJson line = Begin();
  line["action"] = ByteChars(name);
  End(line);
}

void Trace::Tab(std::string_view caption) {
  OrderedJson line = Begin();
  line["action"] = "tab";
  line["caption"] = ByteChars(caption);
  End(line);
}

void Trace::Type(int id, std::string_view text) {
  OrderedJson line = Begin();
  line["action"] = "type";
  line["id"] = id;
  line["text"] = ByteChars(text);
  End(line);
}

void Trace::Click(int id) {
  OrderedJson line = Begin();
  line["action"] = "click";
  line["id"] = id;
  End(line);
}

void Trace::Wait(std::int64_t ms) {
  OrderedJson line = Begin();
  line["action"] = "wait";
  line["ms"] = ms;
  End(line);
}

}  // namespace kz3
