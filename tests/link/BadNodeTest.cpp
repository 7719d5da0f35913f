// kz3-host against nodes that answer wrongly (a server of this process on 127.0.0.1): what it
// prints, saves and exits with when an answer does not fit, when the node gives nothing, when its
// lengths and kinds disagree with its program, and when its name holds terminal control bytes.
#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>

#include "../control/TempFolder.h"
#include "Child.h"
#include "MisbehavingServer.h"
#include "common/QuotedText.h"
#include "host/cli/Printer.h"
#include "host/session/NodeLink.h"
#include "host/snapshot/Snapshot.h"
#include "link/RegisterServer.h"
#include "node/NodeState.h"

namespace kz3::test {
namespace {

using ::testing::HasSubstr;

// Puts the program's path in front as argv[0] and runs it to its end with empty standard input, so
// a test compares the exit status and both streams once the process is gone.
Ran Host(std::vector<std::string> args) {
  args.insert(args.begin(), KZ3_HOST_PATH);
  return RunProgram(args);
}

// One tamper serves both halves: it tells reads from writes by the request's function code, so
// each command meets just the fault meant for it.
TEST(BadNode, AReadOrWriteWhoseAnswerDoesNotFitFailsWithStatus0x23) {
  Misbehaviour how;
  how.tamper = [](const Frame& request, Frame& answer) {
    if (request[kFunctionAt] == link::kReadHolding) answer[kUnitAt] = 2;
    // Moves the echoed address 16 registers on: value 54 starts at register 864, 0x0360, and the
    // echo then says 880, 0x0370. The node has handled the write by then, since tamper sees the
    // finished answer.
    if (request[kFunctionAt] == link::kWriteMany) answer[kFunctionAt + 2] += 16;
  };
  MisbehavingServer server(how, 2);
  ASSERT_NE(server.Port(), 0);
  const Ran read = Host({"read", "20", "--node", server.Url()});
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(read.out, "");
  EXPECT_EQ(read.err,
            "kz3-host: read of value 20 on " + server.Url() + " failed: bad answer (0x23)\n");
  const Ran write = Host({"write", "54", "08", "34", "07", "6C", "06", "A4", "09", "60", "0A", "28",
                          "0A", "F0", "--node", server.Url()});
  EXPECT_EQ(write.status, 1);
  EXPECT_THAT(write.err, HasSubstr("failed: bad answer (0x23)"));
}

// A gateway that answers unit 2's requests from unit 3.
TEST(BadNode, ScanLeavesOutAUnitAnsweredForAnother) {
  Misbehaviour how;
  // Only the unit byte changes, so the answer still carries unit 2's own content under unit 3's
  // number.
  how.tamper = [](const Frame& request, Frame& answer) {
    if (request[kUnitAt] == 2) answer[kUnitAt] = 3;
  };
  MisbehavingServer server(how, 3);
  ASSERT_NE(server.Port(), 0);
  // The registry is named inside this fresh folder, where no such file has been made.
  TempFolder folder;
  const Ran scan = Host({"scan", "modbus://127.0.0.1:" + std::to_string(server.Port()), "--units",
                         "1-3", "--registry", folder.File("none.reg")});
  EXPECT_EQ(scan.status, 0) << scan.err;
  const std::vector<std::string> lines = Lines(scan.out);
  // One line for each unit that answered and one for the count. Unit 2 has no line, and "Room 3"
  // on the last unit's line shows that it is unit 3's own answer and not unit 2's under another
  // number.
  ASSERT_EQ(lines.size(), 3u) << scan.out;
  EXPECT_THAT(lines[0], HasSubstr(server.Url(1) + "  93 4B 5A 33 5F 31 45 2E  \"Room 1\""));
  EXPECT_THAT(lines[1], HasSubstr(server.Url(3) + "  93 4B 5A 33 5F 31 45 2E  \"Room 3\""));
  EXPECT_THAT(lines[2], HasSubstr("2 of 3 units answered"));
}

struct NothingCase {
  const char* name;
  void (*change)(Frame& answer);  // the answer to every value read
};
class NodeThatGivesNothing : public ::testing::TestWithParam<NothingCase> {};

// Only function 3 answers are changed, so the node can still be reached and answers other
// functions properly. The dump must fail because no value came, not because the connection could
// not be made.
TEST_P(NodeThatGivesNothing, FailsTheDump) {
  Misbehaviour how;
  // Runs on a server thread. GetParam is static, which is why the lambda can use it without
  // capturing the test.
  how.tamper = [](const Frame& request, Frame& answer) {
    if (request[kFunctionAt] == link::kReadHolding) GetParam().change(answer);
  };
  MisbehavingServer server(how);
  ASSERT_NE(server.Port(), 0);
  const Ran dump = Host({"dump", "--module", KZ3_MODULE_PATH, "--node", server.Url()});
  EXPECT_EQ(dump.status, 1) << dump.err;
  EXPECT_THAT(dump.err, HasSubstr("every value read of " + server.Url() + " failed"));
}

// The two cases fail differently: the first is a well-formed refusal on a connection that stays
// open, while an emptied answer makes the server close the connection without sending a byte.
INSTANTIATE_TEST_SUITE_P(Answers, NodeThatGivesNothing,
                         ::testing::Values(NothingCase{"Exception6",
                                                       [](Frame& a) {
                                                         // Cuts the frame after the function code, sets that
                                                         // code's top bit (3 becomes 0x83) and adds the
                                                         // exception code. The length must be fitted again
                                                         // because the frame's size changed: unit, function
                                                         // and code make 3.
                                                         a.resize(kFunctionAt + 1);
                                                         a[kFunctionAt] |= 0x80;
                                                         a.push_back(6);
                                                         FitLength(a);
                                                       }},
                                           NothingCase{"NoAnswer", [](Frame& a) { a.clear(); }}),
                         [](const ::testing::TestParamInfo<NothingCase>& info) {
                           return std::string(info.param.name);
                         });

struct LayoutCase {
  const char* name;
  // Both are keyed by value number, and a value not listed keeps what the simulated node reports.
  // So {{54, 13}} claims 13 bytes for value 54, which has 12, and changes nothing else.
  std::map<int, int> lengths, kinds;
  const char* names;  // the value the refusal names
};
class SnapshotOfBadLayout : public ::testing::TestWithParam<LayoutCase> {};

// Calls SaveSnapshot in this process instead of through the program, so its return value and error
// text are checked directly. The folder is new, so a file at path could only come from this call.
TEST_P(SnapshotOfBadLayout, IsRefusedNamingTheValueAndNoFileIsWritten) {
  Misbehaviour how;
  how.lengths = GetParam().lengths;
  how.kinds = GetParam().kinds;
  MisbehavingServer server(how);
  ASSERT_NE(server.Port(), 0);
  TempFolder folder;
  const std::string path = folder.File("room.snap");
  ModbusNodeLink link(server.Address(), 2000);
  std::ostringstream out, err;
  EXPECT_EQ(SaveSnapshot(link, path, out, err), 1);
  EXPECT_THAT(err.str(), HasSubstr(GetParam().names));
  EXPECT_THAT(err.str(), HasSubstr("no snapshot written"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Each a snapshot that its own restore would refuse, were it written.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SnapshotOfBadLayout,
    ::testing::Values(LayoutCase{"ASettingOfAnotherLength", {{54, 13}}, {}, "value 54"},
                      LayoutCase{"ASettingTooLongToRead", {{54, 40}}, {}, "value 54"},
                      LayoutCase{"ALiveValueAsSetting", {}, {{40, 2}}, "value 40"},
                      LayoutCase{"ASettingAsLive", {}, {{54, 1}}, "value 54"},
                      LayoutCase{"ASettingOfAnUnknownKind", {}, {{54, 9}}, "value 54"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The counterpart of the refusals above: with nothing changed, one saved file must satisfy two
// separate readers, the restore over the link and the loader of node state files.
TEST(BadNode, ASnapshotSavedOverTheLinkIsOneRestoreAndTheStateFileTake) {
  MisbehavingServer server({});
  ASSERT_NE(server.Port(), 0);
  TempFolder folder;
  const std::string path = folder.File("room.snap");
  ModbusNodeLink link(server.Address(), 2000);
  std::ostringstream out, err;
  ASSERT_EQ(SaveSnapshot(link, path, out, err), 0) << err.str();
  EXPECT_EQ(RestoreSnapshot(link, path, true, out, err), 0) << err.str();
  EXPECT_EQ(LoadNodeStateFile(path).status, LoadedNodeState::Status::kLoaded);
}

// A line counts as holding raw controls when TerminalText would change it. The text is split
// first, so the line breaks themselves are not put to that test.
bool HasRawControls(const std::string& text) {
  for (const std::string& line : Lines(text))
    if (TerminalText(line) != line) return true;
  return false;
}

TEST(BadNode, ANodesNameReachesTheTerminalWithoutItsControlBytes) {
  // The literal is split because a hex escape takes in every hex digit after it: \x9B followed
  // directly by 2, or \xB0 by C, would be read as one longer escape. The bytes are a control
  // encoded in UTF-8 (C2 9B), ESC, BEL, a lone 9B, and a degree sign that must survive.
  const std::string name =
      "Room \xC2\x9B"
      "2J \x1B[1m\x07\x9B 23 \xC2\xB0"
      "C";
  MisbehavingServer server({}, 1, {{1, name}});
  ASSERT_NE(server.Port(), 0);
  TempFolder folder;
  const std::string list = folder.File("nodes.txt");
  const Ran scan = Host({"scan", "modbus://127.0.0.1:" + std::to_string(server.Port()), "--units",
                         "1-1", "--save", list, "--registry", folder.File("none.reg")});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_THAT(scan.out, HasSubstr("\"Room \\xC2\\x9B2J \\x1B[1m\\x07\\x9B 23 \xC2\xB0"
                                  "C\""));
  EXPECT_FALSE(HasRawControls(scan.out)) << scan.out;

  WriteFile(folder.File("s.kz3"), "open\nclose\n");
  // Takes the node's label from the list the scan saved. C2 9B is one character and becomes one
  // space; the three spaces before 23 stand for 07, the lone 9B and the name's own space.
  const Ran batch =
      Host({"batch", folder.File("s.kz3"), "--nodes", list, "--module", KZ3_MODULE_PATH});
  EXPECT_EQ(batch.status, 0) << batch.out << batch.err;
  // The list's label was cleaned as the list was read: its controls are spaces.
  EXPECT_THAT(batch.out, HasSubstr("Room  2J  [1m   23 \xC2\xB0" "C"));
  EXPECT_FALSE(HasRawControls(batch.out)) << batch.out;
}

}  // namespace
}  // namespace kz3::test
