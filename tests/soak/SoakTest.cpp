// Random node contents, random host failures, random actions on random tabs. After every action:
// no write of the shared records 20, 48 and 55 changed a byte or bit the writing page does not
// own, and no handler wrote a value whose read had just failed.
//
//   KZ3_SOAK_ACTIONS=100000 KZ3_SOAK_SEED=7 build/bin/kz3_soak_tests   (the long run)
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "support/SheetFixture.h"

// After the sheet's headers: libmodbus defines TRUE and FALSE as macros.
#include "link/ModbusClient.h"
#include "server/Faults.h"
#include "server/Listener.h"
#include "server/NodeServer.h"
#include "server/NodeUnits.h"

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
const std::set<int> kWrittenWhole = {2, 10, 11, 19, 41, 50, 52, 54};
// Values whose command a handler withdraws after sending it: index and command byte.
const std::map<int, int> kCommands = {{20, 14}, {25, 1}};

struct Violation {
  std::string what;
};

struct Counts {
  long actions = 0;  // run, up to the first that broke a rule
  long failures = 0;
  long writes = 0;
};

class Soak : public SheetFixture {
 protected:
  std::mt19937 random{static_cast<unsigned>(EnvOr("KZ3_SOAK_SEED", 1))};

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

  // The number of actions the variable asks for; nullopt (and a failure) when it or the seed is
  // not a number, or the count is below 1.
  std::optional<long> Actions(const char* variable, long fallback) {
    const std::optional<long> seed = EnvNumber("KZ3_SOAK_SEED", 1);
    EXPECT_TRUE(seed) << "KZ3_SOAK_SEED must be a number, found \"" << std::getenv("KZ3_SOAK_SEED")
                      << "\"";
    const std::optional<long> count = EnvNumber(variable, fallback);
    EXPECT_TRUE(count && *count > 0)
        << variable << " must be a positive number, found \"" << std::getenv(variable) << "\"";
    if (!seed || !count || *count < 1) return std::nullopt;
    return count;
  }

  // The calls of an action, for a failure's report.
  std::string CallsFrom(std::size_t first) {
    std::string list = "; calls:";
    for (std::size_t i = first; i < site.calls.size(); ++i) list += " " + site.calls[i].ToString();
    return list;
  }

  // Random actions, each checked as it ends; stops at the first action that breaks a rule.
  Counts Run(long actions) {
    Counts counts;
    for (long n = 0; n < actions; ++n) {
      ++counts.actions;
      if (Uniform(0, 200) == 0) RandomNode();
      const std::size_t first = site.calls.size();
      const std::string action = Act();
      const int writer = static_cast<int>(Sheet().GetPage(Driver().FrontTab())->TemplateId());
      for (const Violation& v : Check(first, writer))
        ADD_FAILURE() << "action " << n << " (" << action << "): " << v.what << CallsFrom(first);
      for (std::size_t i = first; i < site.calls.size(); ++i) {
        counts.failures += site.calls[i].status != 0;
        counts.writes += site.calls[i].kind == SiteCall::Kind::WriteValue;
      }
      if (HasFailure()) break;
      if (site.calls.size() > 100000) site.ClearCalls();
    }
    return counts;
  }

  virtual void RandomNode() {
    for (const ValueInfo& v : catalogue::kValues) {
      std::vector<BYTE> bytes(static_cast<std::size_t>(v.length));
      for (BYTE& b : bytes) b = static_cast<BYTE>(Uniform(0, 255));
      site.Set(v.index, bytes);
    }
    site.name.clear();
    for (int i = Uniform(0, 60); i > 0; --i)
      site.name.push_back(static_cast<BYTE>(Uniform(1, 255)));
  }

  std::string RandomText() {
    static const char* const kTexts[] = {
        "",      "0",      "1",       "-1",     "12.5", "127.5",      "255",  "500",
        "70000", "-32768", "1e999",   "-1e999", "nan",  "inf",        "-inf", "abc",
        "8.30",  "24.45",  "  42xyz", "0x1F",   "1.15", "99999999999"};
    switch (Uniform(0, 3)) {
      case 0:
        return kTexts[Uniform(0, std::size(kTexts) - 1)];
      case 1:
        return std::to_string(Uniform(-400, 70000) / (Uniform(0, 1) ? 1.0 : 10.0));
      case 2:
        return std::string(static_cast<std::size_t>(Uniform(100, 3000)), '9');
      default: {
        std::string garbage;
        for (int i = Uniform(0, 20); i > 0; --i)
          garbage.push_back(static_cast<char>(Uniform(1, 127)));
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
    Window* c =
        controls[static_cast<std::size_t>(Uniform(0, static_cast<int>(controls.size()) - 1))];
    if (c->kind == ControlKind::Edit) {
      const std::string text = RandomText();
      UserType(c, text);
      return "tab " + std::to_string(tab) + " type " + std::to_string(c->id) + " \"" +
             text.substr(0, 20) + "\"";
    }
    UserClick(c);
    return "tab " + std::to_string(tab) + " click " + std::to_string(c->id);
  }

  // The checks on the calls one action made, with the page in front as the writer.
  std::vector<Violation> Check(std::size_t first, int writerPage) {
    std::vector<Violation> found = std::move(callViolations);
    callViolations.clear();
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
      if (command != kCommands.end() &&
          call.bytes.size() > static_cast<std::size_t>(command->second) &&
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

  // What the calls themselves found wrong since the last check (the link soak's node hook).
  std::vector<Violation> callViolations;
};

TEST_F(Soak, RandomActionsNeverTouchWhatAnotherPageOwns) {
  const std::optional<long> actions = Actions("KZ3_SOAK_ACTIONS", 3000);
  ASSERT_TRUE(actions);
  RandomNode();
  // About a third of the host calls fail.
  site.failurePolicy = [this](SiteCall::Kind, int) {
    return Uniform(0, 2) == 0 ? Uniform(1, 9) : 0;
  };
  Open();
  const Counts counts = Run(*actions);
  RecordProperty("actions", std::to_string(*actions));
  std::cout << "soak: " << counts.actions << " actions, " << counts.writes << " writes, "
            << counts.failures << " host calls failed\n";
}

// The same over the network link: the sheet's calls go through the host's Modbus client to a
// node served by kz3-node's server in this process, which faults a fifth of the requests. After
// every action, besides the checks above (on the server's node bytes): no call whose answer
// never came reported success (no request of a successful call was dropped or closed after
// applying on its connection), and every setting a call read is the node's own bytes (also when
// the client took an answer that came late).
//
//   KZ3_LINK_SOAK_ACTIONS=100000 KZ3_SOAK_SEED=7 build/bin/kz3_soak_tests
//   --gtest_filter='LinkSoak.*'
class LinkSoak : public Soak {
 protected:
  static constexpr int kUnit = 1;
  // Short, so that many faulted requests still make a quick run; a late answer comes well after.
  static constexpr int kTimeoutMs = 25;
  static constexpr int kLateMs = 60;
  static constexpr double kFaultRate = 0.2;

  LinkSoak()
      : faults_({static_cast<std::uint32_t>(EnvOr("KZ3_SOAK_SEED", 1)), kFaultRate}, kLateMs),
        listener_(kz3::Listener::Open({"127.0.0.1", 0}, listenError_)) {}

  void SetUp() override {
    ASSERT_TRUE(listener_) << listenError_;
    ASSERT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    kz3::ServerLimits limits;
    limits.connection.faults = &faults_;
    server_ =
        std::thread([this, limits] { kz3::RunServer(*listener_, units_, limits, stop_[0], log_); });
    const int port = std::stoi(listener_->Address().substr(listener_->Address().rfind(':') + 1));
    link_ = std::make_unique<kz3::link::ModbusClient>(
        kz3::link::NodeAddress{"127.0.0.1", port, kUnit}, kTimeoutMs);
    site.node = [this](SiteCall& call) { return ThroughLink(call); };
  }

  void TearDown() override {
    if (server_.joinable()) {
      EXPECT_EQ(::write(stop_[1], "x", 1), 1);
      server_.join();
    }
    for (int fd : stop_)
      if (fd != -1) ::close(fd);
  }

  // Settings get random bytes on the node itself; live values follow the node's room.
  void RandomNode() override {
    for (const ValueInfo& v : catalogue::kValues) {
      if (NodeKind(v.index) != kz3::link::Kind::kSetting) continue;
      std::vector<std::uint16_t> registers(
          static_cast<std::size_t>(kz3::link::RegistersFor(v.length)));
      for (std::uint16_t& r : registers) r = static_cast<std::uint16_t>(Uniform(0, 0xFFFF));
      units_.Answer({kUnit, kz3::link::kWriteMany, kz3::link::FirstRegister(v.index),
                     static_cast<int>(registers.size()), registers},
                    false);
    }
  }

  kz3::link::Kind NodeKind(int index) {
    const kz3::link::Reply reply = units_.Answer(
        {kUnit, kz3::link::kReadInput, kz3::link::kKindRegisters + index, 1, {}}, true);
    return reply.registers.empty() ? kz3::link::Kind::kAbsent
                                   : static_cast<kz3::link::Kind>(reply.registers[0]);
  }

  // The node's bytes of a value, read in the server's process, past every fault.
  std::vector<BYTE> NodeBytes(int index) {
    const kz3::link::Reply length = units_.Answer(
        {kUnit, kz3::link::kReadInput, kz3::link::kLengthRegisters + index, 1, {}}, true);
    const kz3::link::Reply reply = units_.Answer({kUnit,
                                                  kz3::link::kReadHolding,
                                                  kz3::link::FirstRegister(index),
                                                  kz3::link::kRegistersPerValue,
                                                  {}},
                                                 true);
    if (length.registers.empty() || reply.exception != 0) return {};
    std::vector<BYTE> bytes(length.registers[0]);
    kz3::link::RegistersToBytes(reply.registers, bytes);
    return bytes;
  }

  std::int32_t ThroughLink(SiteCall& call) {
    // Unanswered requests counted on the connection a call begins on; a call that opens a new one
    // starts from none there. A late request of a connection the client has given up can land on
    // a port a new connection reuses, so only what happens during the call counts.
    const int portBefore = link_->LocalPort();
    const std::uint64_t unansweredBefore =
        portBefore == 0 ? 0 : faults_.UnansweredOn(static_cast<std::uint16_t>(portBefore));
    std::int32_t status = 0;
    std::vector<BYTE> buffer(static_cast<std::size_t>(std::max(call.size, 0)));
    switch (call.kind) {
      case SiteCall::Kind::ReadValue: {
        std::size_t filled = 0;
        status = link_->ReadValue(call.index, buffer, filled);
        call.bytes.assign(buffer.begin(), buffer.begin() + static_cast<long>(filled));
        if (status == 0 && NodeKind(call.index) == kz3::link::Kind::kSetting) {
          std::vector<BYTE> node = NodeBytes(call.index);
          node.resize(std::min(node.size(), call.bytes.size()));
          if (node != call.bytes)
            callViolations.push_back(
                {"read of value " + std::to_string(call.index) + " is not the node's bytes"});
        }
        break;
      }
      case SiteCall::Kind::ReadNodeName:
        status = link_->ReadName(buffer);
        call.bytes = buffer;
        break;
      case SiteCall::Kind::WriteValue:
        call.previous = NodeBytes(call.index);
        status = link_->WriteValue(call.index, call.bytes);
        break;
    }
    const int portAfter = link_->LocalPort();
    const std::uint64_t unansweredAfter =
        faults_.UnansweredOn(static_cast<std::uint16_t>(portAfter));
    if (status == 0 && unansweredAfter > (portAfter == portBefore ? unansweredBefore : 0))
      callViolations.push_back(
          {"call " + call.ToString() + " reported success, but a request got no answer (ports " +
           std::to_string(portBefore) + " " + std::to_string(portAfter) + " counts " +
           std::to_string(unansweredBefore) + " " + std::to_string(unansweredAfter) + ")"});
    return status;
  }

  kz3::Faults faults_;

 private:
  std::string listenError_;
  std::optional<kz3::Listener> listener_;
  kz3::NodeUnits units_{kUnit, 1};
  int stop_[2] = {-1, -1};
  std::ostream log_{nullptr};  // connections opened and closed: too many to keep
  std::thread server_;
  std::unique_ptr<kz3::link::ModbusClient> link_;
};

TEST_F(LinkSoak, FaultedRequestsNeverBreakTheRulesOrPassForSuccess) {
  const std::optional<long> actions = Actions("KZ3_LINK_SOAK_ACTIONS", 300);
  ASSERT_TRUE(actions);
  RandomNode();
  Open();
  const auto start = std::chrono::steady_clock::now();
  const Counts counts = Run(*actions);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "link soak: " << counts.actions << " actions, " << counts.writes << " writes, "
            << counts.failures << " host calls failed; " << faults_.Summary() << " (" << seconds
            << " s)\n";
}

}  // namespace
