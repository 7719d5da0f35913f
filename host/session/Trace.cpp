#include "host/session/Trace.h"

#include <cstdio>

#include "clock/Clock.h"

namespace kz3 {

void Trace::StartClock() {
  if (!origin_) origin_ = Clock::Instance().NowMs();
}

std::string Trace::Begin() const {
  const std::int64_t t = origin_ ? Clock::Instance().NowMs() - *origin_ : 0;
  return "{\"t\":" + std::to_string(t);
}

void Trace::End(std::string line) {
  line += "}\n";
  // Flushed line by line: a run that stops early still leaves every line it got to.
  out_ << line << std::flush;
}

void Trace::Call(const SiteCall& call) {
  std::string line = Begin();
  line += ",\"call\":\"" + std::string(SiteCallName(call.kind)) + "\"";
  switch (call.kind) {
    case SiteCall::Kind::kReadValue:
      line +=
          ",\"index\":" + std::to_string(call.index) + ",\"capacity\":" + std::to_string(call.size);
      break;
    case SiteCall::Kind::kReadNodeName:
      line += ",\"capacity\":" + std::to_string(call.size);
      break;
    case SiteCall::Kind::kWriteValue:
      if (call.status == 0) ++acceptedWrites_;
      line +=
          ",\"index\":" + std::to_string(call.index) + ",\"length\":" + std::to_string(call.size);
      break;
  }
  line +=
      ",\"status\":" + std::to_string(call.status) + ",\"bytes\":\"" + HexBytes(call.bytes) + "\"";
  End(std::move(line));
}

void Trace::Message(std::string_view text, std::string_view title) {
  End(Begin() + ",\"message\":" + JsonString(text) + ",\"title\":" + JsonString(title));
}

void Trace::Action(std::string_view name) {
  End(Begin() + ",\"action\":" + JsonString(name));
}

void Trace::Tab(std::string_view caption) {
  End(Begin() + ",\"action\":\"tab\",\"caption\":" + JsonString(caption));
}

void Trace::Type(int id, std::string_view text) {
  End(Begin() + ",\"action\":\"type\",\"id\":" + std::to_string(id) +
      ",\"text\":" + JsonString(text));
}

void Trace::Click(int id) {
  End(Begin() + ",\"action\":\"click\",\"id\":" + std::to_string(id));
}

void Trace::Wait(std::int64_t ms) {
  End(Begin() + ",\"action\":\"wait\",\"ms\":" + std::to_string(ms));
}

}  // namespace kz3
