// Snapshot save and restore through a link that can fail chosen calls or report another program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "../control/TempFolder.h"
#include "host/Snapshot.h"
#include "host/Trace.h"
#include "node/SimulatedNode.h"

namespace kz3 {
namespace {

constexpr std::int32_t kInjected = -1;

class FaultyLink : public SimulatedNodeLink {
 public:
  explicit FaultyLink(SimulatedNode& node) : SimulatedNodeLink(node) {}

  std::int32_t ReadValue(int index, std::span<std::uint8_t> buffer, std::size_t& filled) override {
    if (failReads.contains(index)) return kInjected;
    return SimulatedNodeLink::ReadValue(index, buffer, filled);
  }
  std::int32_t WriteValue(int index, std::span<const std::uint8_t> bytes) override {
    if (failWrites.contains(index)) return kInjected;
    ++writes;
    return SimulatedNodeLink::WriteValue(index, bytes);
  }
  std::int32_t ReadProgramId(ProgramId& id) override {
    SimulatedNodeLink::ReadProgramId(id);
    if (otherProgram) id[7] ^= 0xFF;
    return 0;
  }

  std::set<int> failReads, failWrites;
  bool otherProgram = false;
  int writes = 0;
};

std::vector<int> Settings() {
  std::vector<int> indices;
  for (const NodeValueInfo& info : NodeCatalogue())
    if (info.kind == ValueKind::kSetting) indices.push_back(info.index);
  return indices;
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A changed setpoint and a changed bit of the settings record.
    source_.SetBytes(node_value::kTemperatureSetpoints, setpoint_byte::kHeatingOccupied,
                     std::vector<std::uint8_t>{0x00, 0xE6});
    source_.SetBytes(node_value::kSettings, settings_byte::kSwitchBits,
                     std::vector<std::uint8_t>{
                         static_cast<std::uint8_t>(source_.Bytes(node_value::kSettings)[17] ^ 1)});
    source_.SetName("Room 2.14");
  }

  int Save(NodeLink& link) { return SaveSnapshot(link, path_, out_, err_); }
  int Restore(NodeLink& link, bool dryRun = false) {
    return RestoreSnapshot(link, path_, dryRun, out_, err_);
  }

  TempFolder folder_;
  std::string path_ = folder_.File("room.snapshot");
  SimulatedNode source_, target_;
  std::ostringstream out_, err_;
};

TEST_F(SnapshotTest, SaveThenRestoreOntoAFactoryNodeGivesEqualSettings) {
  FaultyLink from(source_), onto(target_);
  ASSERT_EQ(Save(from), 0) << err_.str();
  const std::string text = ReadFile(path_);
  EXPECT_NE(text.find("# program 93 4B 5A 33 5F 31 45 2E\n# node sim\n# saved "),
            std::string::npos);
  // A snapshot is a state file too.
  EXPECT_TRUE(LoadNodeStateFile(path_).status == LoadedNodeState::Status::kLoaded);

  ASSERT_EQ(Restore(onto, true), 0) << err_.str();
  EXPECT_EQ(onto.writes, 0);
  EXPECT_NE(out_.str().find("would write value 54: "), std::string::npos) << out_.str();

  out_.str("");
  ASSERT_EQ(Restore(onto), 0) << err_.str();
  EXPECT_EQ(out_.str(), "wrote value 20: " + HexBytes(source_.Bytes(20)) +
                            "\nwrote value 54: " + HexBytes(source_.Bytes(54)) + "\n");
  for (int index : Settings()) EXPECT_EQ(target_.Bytes(index), source_.Bytes(index)) << index;
  EXPECT_NE(target_.Name(), source_.Name()) << "the name is never written";
}

TEST_F(SnapshotTest, AReadFailingMidwayLeavesNoFile) {
  FaultyLink from(source_);
  from.failReads = {node_value::kSettings};
  EXPECT_EQ(Save(from), 1);
  EXPECT_EQ(err_.str().rfind("kz3-host: cannot read value 20 of sim: ", 0), 0u) << err_.str();
  const std::string said = err_.str();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(std::filesystem::exists(path_));

  WriteFile(path_, "earlier\n");
  EXPECT_EQ(Save(from), 1);
  EXPECT_EQ(ReadFile(path_), "earlier\n");
}

TEST_F(SnapshotTest, RestoreOntoAnotherProgramWritesNothing) {
  FaultyLink from(source_), onto(target_);
  ASSERT_EQ(Save(from), 0);
  onto.otherProgram = true;
  EXPECT_EQ(Restore(onto), 2);
  EXPECT_EQ(onto.writes, 0);
  EXPECT_NE(err_.str().find("nothing written"), std::string::npos) << err_.str();
}

TEST_F(SnapshotTest, AFailedWriteIsNamedAndTheOthersAreStillWritten) {
  FaultyLink from(source_), onto(target_);
  ASSERT_EQ(Save(from), 0);
  onto.failWrites = {node_value::kSettings};
  EXPECT_EQ(Restore(onto), 1);
  EXPECT_EQ(target_.Bytes(54), source_.Bytes(54));
  EXPECT_NE(target_.Bytes(20), source_.Bytes(20));
  EXPECT_NE(err_.str().find("failed for values 20\n"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace kz3
