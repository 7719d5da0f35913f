// A Modbus tool we did not write, Debian's mbpoll, reads and writes values of kz3-node with the
// bytes the register map says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "link/RegisterMap.h"
#include "node/SimulatedNode.h"
#include "server/NodeProcess.h"

namespace kz3::test {
namespace {

// An unset PATH is read as an empty one: no folder is tried and the answer is false. An empty
// entry, as in "a::b", leaves the bare program name, looked up in the current folder.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (std::filesystem::exists(std::filesystem::path(folder) / program)) return true;
  }
  return false;
}

// The host comes last and callers build on that: more options go in before it, values to write
// after it. -0 makes references count from 0, so FirstRegister's number is passed unshifted, and
// -1 polls once, without which a read would repeat and not end by itself.
std::vector<std::string> MbpollCommand(int port, int unit, int reference, const char* table) {
  return {"mbpoll",
          "-m",
          "tcp",
          "-a",
          std::to_string(unit),
          "-0",
          "-r",
          std::to_string(reference),
          "-t",
          table,
          "-p",
          std::to_string(port),
          "-o",
          "2",
          "-1",
          "127.0.0.1"};
}

// The registers of lines such as "[320]: \t0xA064", in order.
std::vector<std::uint16_t> PolledRegisters(const std::string& out) {
  std::vector<std::uint16_t> registers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t hex = line.find("]: \t0x");
    if (line.starts_with("[") && hex != std::string::npos) {
      // The marker is six characters long, so for "[320]: \t0xA064" the text from hex + 6 is
      // "A064", parsed as 0xA064.
      registers.push_back(static_cast<std::uint16_t>(std::stoi(line.substr(hex + 6), nullptr, 16)));
    }
  }
  return registers;
}

std::vector<std::uint16_t> Registers(std::span<const std::uint8_t> bytes, int count) {
  // count must cover the bytes in pairs, rounded up: 31 bytes need 16 registers.
  std::vector<std::uint16_t> registers(count);
  link::BytesToRegisters(bytes, registers);
  return registers;
}

class Mbpoll : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp and keeps the test body from running; server_ was already started with
    // the fixture and is stopped with it.
    if (!OnPath("mbpoll")) GTEST_SKIP() << "mbpoll is not installed (scripts/install-deps)";
    ASSERT_TRUE(server_.Listening()) << server_.Errors();
  }
  NodeProcess server_{{"--nodes", "20"}};
};

TEST_F(Mbpoll, ReadsValue20OfUnit7) {
  std::vector<std::string> command =
      MbpollCommand(server_.Port(), 7, link::FirstRegister(20), "4:hex");
  command.insert(command.end() - 1, {"-c", "16"});
  const Finished run = RunProgram(command);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Value 20 holds 31 bytes: 15 registers and a last one with the pad byte 0.
  EXPECT_EQ(PolledRegisters(run.out), Registers(SimulatedNode().Bytes(20), 16)) << run.out;
}

TEST_F(Mbpoll, WritesValue54OfUnit3) {
  std::vector<std::string> command =
      MbpollCommand(server_.Port(), 3, link::FirstRegister(54), "4:hex");
  // Words after the host turn the call into a write. Each holds two bytes, high byte first, so
  // 0x0102 arrives as 1, 2 and six words fill the value's 12 bytes.
  command.insert(command.end(), {"0x0102", "0x0304", "0x0506", "0x0708", "0x090A", "0x0B0C"});
  const Finished run = RunProgram(command);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Written 6 references"), std::string::npos) << run.out;

  Client three = Connect(server_.Port(), 3);
  Client four = Connect(server_.Port(), 4);
  ASSERT_TRUE(three && four);
  std::vector<std::uint16_t> got(6);
  ASSERT_EQ(modbus_read_registers(three.get(), link::FirstRegister(54), 6, got.data()), 6);
  EXPECT_EQ(got, Registers(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6));
  // got still holds unit 3's registers, so the count is asserted before the comparison; a failed
  // read returns -1.
  ASSERT_EQ(modbus_read_registers(four.get(), link::FirstRegister(54), 6, got.data()), 6);
  EXPECT_EQ(got, Registers(SimulatedNode().Bytes(54), 6));  // only unit 3 was written
}

TEST_F(Mbpoll, SeesTheExceptionOfAValueTheNodeLacks) {
  std::vector<std::string> command =
      MbpollCommand(server_.Port(), 7, link::FirstRegister(1), "4:hex");
  const Finished run = RunProgram(command);
  EXPECT_NE(run.err.find("Illegal data address"), std::string::npos) << run.out << run.err;
}

}  // namespace
}  // namespace kz3::test
