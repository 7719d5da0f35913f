// Snapshot save and restore through a link that can fail chosen calls or report another program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "../control/TempFolder.h"
#include "host/cli/Printer.h"
#include "host/session/Trace.h"
#include "host/snapshot/Snapshot.h"
#include "host/snapshot/SnapshotDiff.h"
#include "node/SimulatedNode.h"

namespace kz3 {
namespace {

constexpr std::int32_t kInjected = -1;

// A link to the simulated node that fails the calls a test picks and passes the rest on. The
// faults are plain public fields, so a test can save through a healthy link first and set them
// just before the step they are meant to disturb.
class FaultyLink : public SimulatedNodeLink {
 public:
  explicit FaultyLink(SimulatedNode& node) : SimulatedNodeLink(node) {}

  std::int32_t ReadValue(int index, std::span<std::uint8_t> buffer, std::size_t& filled) override {
    // Returns before the base class is called, so buffer and filled stay as the caller left them.
    if (failReads.contains(index)) return kInjected;
    return SimulatedNodeLink::ReadValue(index, buffer, filled);
  }
  std::int32_t WriteValue(int index, std::span<const std::uint8_t> bytes) override {
    if (failWrites.contains(index)) return kInjected;
    // Counts a write only once it is past the failure check, so a refused write is not in the
    // total.
    ++writes;
    return SimulatedNodeLink::WriteValue(index, bytes);
  }
  std::int32_t ReadProgramId(ProgramId& id) override {
    SimulatedNodeLink::ReadProgramId(id);
    // XOR with 0xFF changes the byte whatever it holds. The status stays 0, so a restore can
    // refuse only by comparing ids, not because the read failed.
    if (otherProgram) id[7] ^= 0xFF;
    return 0;
  }

  std::set<int> failReads, failWrites;
  bool otherProgram = false;
  int writes = 0;
};

// Taken from the catalogue rather than listed by hand, so the comparison also covers settings that
// no test changed.
std::vector<int> Settings() {
  std::vector<int> indices;
  for (const NodeValueInfo& info : NodeCatalogue())
    if (info.kind == ValueKind::kSetting) indices.push_back(info.index);
  return indices;
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A changed heating setpoint (23.0) and light 1's override level (55.5).
    source_.SetBytes(node_value::kTemperatureSetpoints, setpoint_byte::kHeatingOccupied,
                     std::vector<std::uint8_t>{0x09, 0x00});
    // The level is held in half percents: 0x6F is 111, and 111 / 2 gives 55.5.
    source_.SetBytes(node_value::kSettings, settings_byte::kLight1Override,
                     std::vector<std::uint8_t>{0x6F});
    source_.SetName("Room 2.14");
  }

  // Both helpers return the exit status and add their text to the shared out_ and err_. The text
  // piles up from call to call, so a test that compares a whole output must clear it first.
  int Save(NodeLink& link) { return SaveSnapshot(link, path_, out_, err_); }
  int Restore(NodeLink& link, bool dryRun = false) {
    return RestoreSnapshot(link, path_, dryRun, out_, err_);
  }

  // Has to stay above path_: members are initialised in the order they are declared, and path_ is
  // built from this folder.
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

  // The dry run goes first, while the target still differs from the snapshot; after a real restore
  // there would be nothing left to report.
  ASSERT_EQ(Restore(onto, true), 0) << err_.str();
  EXPECT_EQ(onto.writes, 0);
  EXPECT_NE(out_.str().find("would write value 54: "), std::string::npos) << out_.str();

  // Drops the dry run's lines, so the exact comparison below sees only the real restore.
  out_.str("");
  ASSERT_EQ(Restore(onto), 0) << err_.str();
  // Only the two values that differ are written, each as a whole value and in index order,
  // although SetUp changed just a few bytes of them.
  EXPECT_EQ(out_.str(), "wrote value 20: " + HexBytes(source_.Bytes(20)) +
                            "\nwrote value 54: " + HexBytes(source_.Bytes(54)) + "\n");
  for (int index : Settings()) EXPECT_EQ(target_.Bytes(index), source_.Bytes(index)) << index;
  EXPECT_NE(target_.Name(), source_.Name()) << "the name is never written";
}

TEST_F(SnapshotTest, AReadFailingMidwayLeavesNoFile) {
  FaultyLink from(source_);
  from.failReads = {node_value::kSettings};
  EXPECT_EQ(Save(from), 1);
  // rfind from position 0 can match only at the start, so this checks how the message begins.
  EXPECT_EQ(err_.str().rfind("kz3-host: cannot read value 20 of sim: ", 0), 0u) << err_.str();
  const std::string said = err_.str();
  // One newline means the failure is told as a single line.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(std::filesystem::exists(path_));

  // Even when told to replace a file, a save that fails keeps the one there.
  WriteFile(path_, "earlier\n");
  // Leave to replace must not empty the old file before every read has succeeded.
  EXPECT_EQ(SaveSnapshot(from, path_, out_, err_, Existing::kReplace), 1);
  EXPECT_EQ(ReadFile(path_), "earlier\n");
}

TEST_F(SnapshotTest, RestoreOntoAnotherProgramWritesNothing) {
  FaultyLink from(source_), onto(target_);
  ASSERT_EQ(Save(from), 0);
  // Set after the save, so the file names the real program and only the restore meets a different
  // one.
  onto.otherProgram = true;
  // A refusal gives 2; a read or write that fails on the way gives 1, as in the tests around this
  // one.
  EXPECT_EQ(Restore(onto), 2);
  EXPECT_EQ(onto.writes, 0);
  EXPECT_NE(err_.str().find("nothing written"), std::string::npos) << err_.str();
}

TEST_F(SnapshotTest, AFailedWriteIsNamedAndTheOthersAreStillWritten) {
  FaultyLink from(source_), onto(target_);
  ASSERT_EQ(Save(from), 0);
  onto.failWrites = {node_value::kSettings};
  EXPECT_EQ(Restore(onto), 1);
  // Value 54 is written after value 20, so finding it in place shows that the restore went on past
  // the failure.
  EXPECT_EQ(target_.Bytes(54), source_.Bytes(54));
  EXPECT_NE(target_.Bytes(20), source_.Bytes(20));
  // The line break straight after 20 proves that no other value is listed as failed.
  EXPECT_NE(err_.str().find("failed for values 20\n"), std::string::npos) << err_.str();
}

// Snapshots saved from nodes; diffs decoded by the plug-in built with the tests.
class SnapshotDiffTest : public SnapshotTest {
 protected:
  // Uses EXPECT, so a failed save is reported and the path still returned. Snapshots compared in
  // one test need different names, as they share a folder.
  std::string SaveFrom(SimulatedNode& node, const std::string& name) {
    FaultyLink link(node);
    const std::string path = folder_.File(name);
    EXPECT_EQ(SaveSnapshot(link, path, out_, err_), 0) << err_.str();
    return path;
  }
  // Returns 0 for no differences, 1 for some and 2 for input it cannot use. The first argument is
  // the old side and the second the new one. Only out_ is cleared here; err_ keeps growing.
  int Diff(const std::string& a, const std::string& b) {
    out_.str("");
    DiffRequest request{a, b, folder_.File("registry.reg"), "", {}};
    request.options.modulePath = KZ3_MODULE_PATH;
    return DiffSnapshots(request, out_, err_);
  }
};

TEST_F(SnapshotDiffTest, OneSetpointAndOneBitAreTwoLinesInTheSheetsWords) {
  SimulatedNode changed;
  changed.SetBytes(node_value::kTemperatureSetpoints, setpoint_byte::kHeatingOccupied,
                   std::vector<std::uint8_t>{0x09, 0x00});
  // Flips the lowest bit of the byte the node holds now, so exactly one bit differs whatever the
  // factory value is.
  changed.SetBytes(node_value::kSwitches, 0,
                   std::vector<std::uint8_t>{
                       static_cast<std::uint8_t>(changed.Bytes(node_value::kSwitches)[0] ^ 1)});
  const std::string factory = SaveFrom(target_, "factory.snap");
  const std::string other = SaveFrom(changed, "changed.snap");
  EXPECT_EQ(Diff(factory, other), 1) << err_.str();
  // The two setpoint bytes make one line. 0x0900 is 2304 hundredths of a degree, 23.04, which the
  // sheet shows as 23.0.
  EXPECT_EQ(out_.str(),
            "Light override: Light 1: Override: \"Off\" -> \"On\"\n"
            "HVAC setpt: Heating: Occupied (\u00B0C): \"21.0\" -> \"23.0\"\n");
  EXPECT_EQ(Diff(factory, factory), 0);
  EXPECT_EQ(out_.str(), "no differences\n");
}

TEST_F(SnapshotDiffTest, ABytesNoPageShowsIsNamedByValueAndOffset) {
  SimulatedNode changed;
  changed.SetBytes(node_value::kSettings, 11, std::vector<std::uint8_t>{0x48});
  EXPECT_EQ(Diff(SaveFrom(target_, "factory.snap"), SaveFrom(changed, "changed.snap")), 1);
  EXPECT_EQ(out_.str(), "value 20 offset 11: 08 -> 48\n");
}

TEST_F(SnapshotDiffTest, BadInputIsExit2) {
  EXPECT_EQ(Diff(folder_.File("missing.snap"), "sim"), 2);
  const std::string state = folder_.File("plain.state");
  // nullopt means the file was written. It is a sound state file, so only the absent snapshot
  // header can cause the refusal below.
  ASSERT_EQ(SaveNodeStateFile(state, NodeState{"Room", {}}), std::nullopt);
  EXPECT_EQ(Diff(state, "sim"), 2) << "a state file without its header is no snapshot";
}

// A node whose setpoint and light override were changed, restored onto a fresh node: the two
// read the same; against a factory node the changes show in the sheet's words.
TEST_F(SnapshotDiffTest, RestoredNodeDiffsEqualAndFactoryShowsTheChanges) {
  // Saved before the restore, because the restore changes target_ itself and the factory state
  // would be gone.
  const std::string factory = SaveFrom(target_, "factory.snap");
  FaultyLink onto(target_);
  ASSERT_EQ(RestoreSnapshot(onto, SaveFrom(source_, "source.snap"), false, out_, err_), 0);
  const std::string restored = SaveFrom(target_, "restored.snap");
  EXPECT_EQ(Diff(folder_.File("source.snap"), restored), 0) << out_.str();
  EXPECT_EQ(out_.str(), "no differences\n");
  EXPECT_EQ(Diff(factory, restored), 1);
  EXPECT_NE(out_.str().find("HVAC setpt: Heating: Occupied (\u00B0C): \"21.0\" -> "),
            std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("Light override: Light 1: Override level (%): \"80.0\" -> \"55.5\"\n"),
            std::string::npos)
      << out_.str();
}

}  // namespace
}  // namespace kz3
