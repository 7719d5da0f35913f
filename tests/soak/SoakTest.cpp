// Random node contents, random host failures, random actions on random tabs. After every action:
// no write of the shared records 20, 48 and 55 changed a byte or bit the writing page does not
// own, and no handler wrote a value whose read had just failed.
//
//   KZ3_SOAK_ACTIONS=100000 KZ3_SOAK_SEED=7 build/bin/kz3_soak_tests   (the long run)
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "support/SheetFixture.h"

namespace {

// The number in the environment variable, fallback when it is unset; nullopt when it is set to
// anything but a decimal number, so that a typo is not run as 0.
std::optional<long> EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  long value = 0;
  const char* end = text + std::strlen(text);
  const auto [at, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || at != end || at == text) return std::nullopt;
  return value;
}

long EnvOr(const char* name, long fallback) {
  return EnvNumber(name, fallback).value_or(fallback);
}

// Values a page builds whole from its controls, without reading them first.
const std::set<int> kWrittenWhole = {2, 19, 41, 50, 52, 54};
// Values whose command a handler withdraws after sending it: index and command byte.
const std::map<int, int> kCommands = {{20, 14}, {25, 1}};

struct Violation {
  std::string what;
};

class Soak : public SheetFixture {
 protected:
  std::mt19937 random{static_cast<unsigned>(EnvOr("KZ3_SOAK_SEED", 1))};

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

  void RandomNode() {
    for (const ValueInfo& v : catalogue::kValues) {
      std::vector<BYTE> bytes(static_cast<std::size_t>(v.length));
      for (BYTE& b : bytes) b = static_cast<BYTE>(Uniform(0, 255));
      site.Set(v.index, bytes);
    }
    site.name.clear();
    for (int i = Uniform(0, 60); i > 0; --i) site.name.push_back(static_cast<BYTE>(Uniform(1, 255)));
  }

  std::string RandomText() {
    static const char* const kTexts[] = {"", "0", "1", "-1", "12.5", "127.5", "255", "500", "70000",
                                         "-32768", "1e999", "-1e999", "nan", "inf", "-inf", "abc",
                                         "8.30", "24.45", "  42xyz", "0x1F", "1.15", "99999999999"};
    switch (Uniform(0, 3)) {
      case 0:
        return kTexts[Uniform(0, std::size(kTexts) - 1)];
      case 1:
        return std::to_string(Uniform(-400, 70000) / (Uniform(0, 1) ? 1.0 : 10.0));
      case 2:
        return std::string(static_cast<std::size_t>(Uniform(100, 3000)), '9');
      default: {
        std::string garbage;
        for (int i = Uniform(0, 20); i > 0; --i) garbage.push_back(static_cast<char>(Uniform(1, 127)));
        return garbage;
      }
    }
  }

  // One random user action; returns a description for the report.
  std::string Act() {
    if (Uniform(0, 5) == 0) {
      const int ms = Uniform(0, 4) * 1000 + Uniform(0, 999);
      Wait(ms);
      return "wait " + std::to_string(ms);
    }
    const int tab = Uniform(0, 18);
    Driver().ShowTab(tab);
    std::vector<Window*> controls;
    for (const auto& c : Driver().FrontPage()->children)
      if (c->visible && c->enabled && c->id > 0 &&
          (c->kind == ControlKind::PushButton || c->kind == ControlKind::RadioButton ||
           (c->kind == ControlKind::Edit && !c->ReadOnly())))
        controls.push_back(c.get());
    if (controls.empty()) return "tab " + std::to_string(tab);
    Window* c = controls[static_cast<std::size_t>(Uniform(0, static_cast<int>(controls.size()) - 1))];
    if (c->kind == ControlKind::Edit) {
      const std::string text = RandomText();
      UserType(c, text);
      return "tab " + std::to_string(tab) + " type " + std::to_string(c->id) + " \"" + text.substr(0, 20) + "\"";
    }
    UserClick(c);
    return "tab " + std::to_string(tab) + " click " + std::to_string(c->id);
  }

  // The checks on the calls one action made, with the page in front as the writer.
  std::vector<Violation> Check(std::size_t first, int writerPage) {
    std::vector<Violation> found;
    std::map<int, bool> lastReadFailed;
    std::map<int, bool> commandSent;
    for (std::size_t i = first; i < site.calls.size(); ++i) {
      const SiteCall& call = site.calls[i];
      if (call.kind == SiteCall::Kind::ReadValue) {
        lastReadFailed[call.index] = call.status != 0;
        continue;
      }
      if (call.kind != SiteCall::Kind::WriteValue) continue;
      auto command = kCommands.find(call.index);
      const bool withdrawal = command != kCommands.end() && commandSent[call.index] &&
                              call.bytes.size() > static_cast<std::size_t>(command->second) &&
                              call.bytes[static_cast<std::size_t>(command->second)] == 0;
      if (command != kCommands.end() && call.bytes.size() > static_cast<std::size_t>(command->second) &&
          call.bytes[static_cast<std::size_t>(command->second)] != 0)
        commandSent[call.index] = true;
      if (lastReadFailed[call.index] && !kWrittenWhole.count(call.index) && !withdrawal)
        found.push_back({"wrote value " + std::to_string(call.index) + " after its read failed"});
      if (call.index != 20 && call.index != 48 && call.index != 55) continue;
      for (std::size_t b = 0; b < call.bytes.size() && b < call.previous.size(); ++b) {
        const BYTE changed = call.bytes[b] ^ call.previous[b];
        for (int bit = 0; bit < 8; ++bit) {
          const BYTE mask = static_cast<BYTE>(1 << bit);
          if (!(changed & mask)) continue;
          const int owner = OwnerOf(call.index, static_cast<int>(b), mask);
          if (owner != writerPage)
            found.push_back({"page " + std::to_string(writerPage) + " changed V" +
                             std::to_string(call.index) + "[" + std::to_string(b) + "]&0x" +
                             std::to_string(mask) + ", owned by " + std::to_string(owner)});
        }
      }
    }
    return found;
  }
};

TEST_F(Soak, RandomActionsNeverTouchWhatAnotherPageOwns) {
  const std::optional<long> seed = EnvNumber("KZ3_SOAK_SEED", 1);
  ASSERT_TRUE(seed) << "KZ3_SOAK_SEED must be a number, found \"" << std::getenv("KZ3_SOAK_SEED")
                    << "\"";
  const std::optional<long> count = EnvNumber("KZ3_SOAK_ACTIONS", 3000);
  ASSERT_TRUE(count && *count > 0) << "KZ3_SOAK_ACTIONS must be a positive number, found \""
                                   << std::getenv("KZ3_SOAK_ACTIONS") << "\"";
  const long actions = *count;
  RandomNode();
  // About a third of the host calls fail.
  site.failurePolicy = [this](SiteCall::Kind, int) { return Uniform(0, 2) == 0 ? Uniform(1, 9) : 0; };
  Open();
  long failures = 0, writes = 0;
  for (long n = 0; n < actions; ++n) {
    if (Uniform(0, 200) == 0) RandomNode();
    const std::size_t first = site.calls.size();
    const std::string action = Act();
    const int writer = static_cast<int>(
        Sheet().GetPage(Driver().FrontTab())->TemplateId());
    for (const Violation& v : Check(first, writer)) ADD_FAILURE() << "action " << n << " (" << action << "): " << v.what;
    for (std::size_t i = first; i < site.calls.size(); ++i) {
      failures += site.calls[i].status != 0;
      writes += site.calls[i].kind == SiteCall::Kind::WriteValue;
    }
    if (HasFailure()) break;
    if (site.calls.size() > 100000) site.ClearCalls();
  }
  RecordProperty("actions", std::to_string(actions));
  std::cout << "soak: " << actions << " actions, " << writes << " writes, " << failures
            << " host calls failed\n";
}

}  // namespace
