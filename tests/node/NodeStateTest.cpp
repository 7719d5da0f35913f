/*
 * Checks how a node's name and settings go into a text state file and come back, and what happens
 * when the file or its folder is bad. FormatNodeState and ParseNodeState are tested on plain text,
 * while AttachStateFile and WriteValue are tested on real files in a TempFolder. Most bad files
 * are made from FactoryStateText by cutting it or editing one line, so each has a known line to be
 * reported. A refused file must leave both the node and the file as they were, and a write that
 * cannot be saved must leave the value unchanged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "node/NodeState.h"
#include "node/SimulatedNode.h"

namespace kz3 {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder for each test, removed with everything in it.
class TempFolder {
 public:
  // mkdtemp puts the unique name into the buffer it is given, which is why pattern is a modifiable
  // string. path_ takes its own copy before pattern goes away.
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "kz3-node-XXXXXX";
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::filesystem::path path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened reads as empty text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The valid text that the bad files are derived from. It holds the name and the settings; live
// values are left out because the parser refuses them.
std::string FactoryStateText() {
  SimulatedNode node;
  NodeState state{node.Name(), {}};
  for (const NodeValueInfo& info : NodeCatalogue()) {
    if (info.kind == ValueKind::kSetting) state.settings[info.index] = node.Bytes(info.index);
  }
  return FormatNodeState(state);
}

TEST(NodeStateTest, SettingsAndNameSurviveIntoANewNode) {
  TempFolder folder;
  const std::string path = folder.File("node.state");
  {
    // The inner scope ends this node before the folder is counted and before a second node
    // attaches to the same path.
    SimulatedNode node;
    ASSERT_EQ(node.AttachStateFile(path), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(path));  // created by the first write only
    // The quote, the backslash and the control byte 0x01 would break a quoted name on one line
    // unless they are escaped in the file.
    node.SetName("Meeting \"B\" \\ 2\x01");
    const Bytes holdTime{0x03, 0x84};
    ASSERT_EQ(node.WriteValue(10, holdTime.data(), 2), 0);
    // A write must carry the whole value, so one byte is changed in a copy of all 31.
    Bytes settings = node.Bytes(20);
    settings[17] = 0xEC;
    ASSERT_EQ(node.WriteValue(20, settings.data(), 31), 0);
    node.SetBytes(54, 0, Bytes{0x09, 0xC4});  // a back door: not saved
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
      << "temporary files left behind";

  SimulatedNode node;
  ASSERT_EQ(node.AttachStateFile(path), std::nullopt);
  EXPECT_EQ(node.Name(), "Meeting \"B\" \\ 2\x01");
  EXPECT_EQ(node.Bytes(10), (Bytes{0x03, 0x84}));
  EXPECT_EQ(node.Bytes(20)[17], 0xEC);
  // Value 54 was changed through SetBytes only, so the new node must show the factory bytes.
  EXPECT_EQ(node.Bytes(54), SimulatedNode().Bytes(54));
}

TEST(NodeStateTest, FormatParsesBackToTheSameState) {
  NodeState state;
  // The length 7 is needed because the name starts with a zero byte, where a plain literal would
  // end. The bytes are zero, quote, backslash, 0x7F, 0xFF, 'o' and 'k'.
  state.name = std::string("\0\"\\\x7F\xFFok", 7);
  SimulatedNode node;
  for (const NodeValueInfo& info : NodeCatalogue()) {
    if (info.kind == ValueKind::kSetting) state.settings[info.index] = node.Bytes(info.index);
  }
  // The round trip promises the same bytes, not sensible ones: 0xA5 throughout is no usable
  // schedule and must still come back.
  state.settings[19] = Bytes(31, 0xA5);
  const ParsedNodeState parsed = ParseNodeState(FormatNodeState(state), "x");
  ASSERT_TRUE(parsed.state) << parsed.error;
  EXPECT_EQ(parsed.state->name, state.name);
  EXPECT_EQ(parsed.state->settings, state.settings);
}

// name becomes part of the test's name, line is the line number the error must give, counted from
// 1, and problem is a part of its message.
struct BadFile {
  std::string name;
  std::string text;
  int line;
  std::string problem;
};

// GoogleTest finds this by argument type and prints the short name for a failed case instead of
// the raw object.
void PrintTo(const BadFile& bad, std::ostream* out) {
  *out << bad.name;
}

// A valid file with one line replaced, added or dropped.
std::string Edited(int lineToReplace, const std::string& replacement) {
  // The replacement brings its own line end; an empty one drops the line, and two lines in it add
  // one. A number past the last line changes nothing.
  std::istringstream in(FactoryStateText());
  std::string text;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == lineToReplace) {
      text += replacement;
    } else {
      text += line + "\n";
    }
  }
  return text;
}

std::vector<BadFile> BadFiles() {
  const std::string valid = FactoryStateText();
  // The search starts before the final line end, so it finds the end of the line before the last;
  // one further is where the last line starts.
  const std::size_t lastLine = valid.rfind('\n', valid.size() - 2) + 1;
  // The text ends with a line end, so this count is also the number of the last line.
  const int lines = static_cast<int>(std::count(valid.begin(), valid.end(), '\n'));
  // The last line starts with "value 57 ", nine characters. Keeping 12 leaves one whole byte,
  // keeping 10 leaves half a byte, and keeping none makes value 57 missing. An entry added after
  // the valid text stands on line lines + 1. The binary case gives its length so that its zero
  // bytes are kept.
  return {
      {"Empty", "", 1, "the name is missing"},
      {"CutMidLine", valid.substr(0, lastLine + 12), lines, "needs 2 bytes, found 1"},
      {"CutMidByte", valid.substr(0, lastLine + 10), lines, "bad byte \"0\""},
      {"CutAtLineEnd", valid.substr(0, lastLine), lines, "value 57 is missing"},
      {"Binary",
       std::string("\x7F"
                   "ELF\x02\x01\x01\0\0",
                   9),
       1, "unexpected byte 0x7F"},
      {"CarriageReturn", Edited(3, "name \"Room\"\r\n"), 3, "unexpected byte 0x0D"},
      {"UnknownEntry", Edited(4, "colour blue\n"), 4, "unknown entry \"colour\""},
      {"NoSuchValue", Edited(4, "value 1 00\n"), 4, "the node has no value 1"},
      {"IndexPastTheEnd", Edited(4, "value 60 00 00\n"), 4, "the node has no value 60"},
      {"IndexTooLong", Edited(4, "value 0010 00 00\n"), 4, "bad value index \"0010\""},
      {"NoIndex", Edited(4, "value\n"), 4, "value without an index"},
      {"IndexNotANumber", Edited(4, "value x1 00 00\n"), 4, "bad value index \"x1\""},
      {"LiveValue", Edited(4, "value 16 07 E8 03 04 09 00 00\n"), 4, "value 16 is not a setting"},
      {"BadHex", Edited(4, "value 10 0G 10\n"), 4, "bad byte \"0G\""},
      {"ByteTooLong", Edited(4, "value 10 010 10\n"), 4, "bad byte \"010\""},
      {"TooFewBytes", Edited(4, "value 10 01\n"), 4, "value 10 needs 2 bytes, found 1"},
      {"TooManyBytes", Edited(4, "value 10 01 02 03\n"), 4, "value 10 needs 2 bytes, found 3"},
      {"DuplicateValue", valid + "value 10 00 01\n", lines + 1, "value 10 is given twice"},
      {"DuplicateName", valid + "name \"x\"\n", lines + 1, "the name is given twice"},
      {"LongLine", Edited(1, "#" + std::string(300, '-') + "\n"), 1, "line longer than 256"},
      {"LongName", Edited(3, "name \"" + std::string(51, 'n') + "\"\n"), 3, "at most 50"},
      {"BadEscape", Edited(3, "name \"a\\tb\"\n"), 3, "bad escape"},
      {"ShortEscape", Edited(3, "name \"a\\x4\"\n"), 3, "bad escape"},
      {"UnclosedName", Edited(3, "name \"Room\n"), 3, "no closing quote"},
      {"TextAfterName", Edited(3, "name \"Room\" 2\n"), 3, "unexpected text after the name"},
      {"UnquotedName", Edited(3, "name Room\n"), 3, "expected a quoted name"},
  };
}

class BadStateFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadStateFileTest, IsRefusedWithPathAndLineAndLeftUntouched) {
  const BadFile& bad = GetParam();
  TempFolder folder;
  const std::string path = folder.File("node.state");
  WriteText(path, bad.text);

  SimulatedNode node;
  const SimulatedNode factory;
  const std::optional<std::string> error = node.AttachStateFile(path);
  // Stops here if there is no error, since the lines below read through the optional.
  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(*error, StartsWith(path + ":" + std::to_string(bad.line) + ": "));
  EXPECT_THAT(*error, HasSubstr(bad.problem));
  EXPECT_EQ(error->find('\n'), std::string::npos);

  // Nothing was taken from the file, and later writes never touch it.
  for (const NodeValueInfo& info : NodeCatalogue()) {
    EXPECT_EQ(node.Bytes(info.index), factory.Bytes(info.index)) << info.index;
  }
  EXPECT_EQ(node.Name(), factory.Name());
  const Bytes holdTime{0x00, 0x64};
  // The refused file is not attached, so the write succeeds in memory alone. Saving here would
  // overwrite a file that someone may still want to repair.
  EXPECT_EQ(node.WriteValue(10, holdTime.data(), 2), 0);
  EXPECT_EQ(ReadText(path), bad.text);
}

// The case names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, BadStateFileTest, ::testing::ValuesIn(BadFiles()),
                         [](const auto& info) { return info.param.name; });

TEST(NodeStateTest, EveryCutOrFlippedByteIsRefusedCleanly) {
  const std::string valid = FactoryStateText();
  // The bound leaves out the cut that removes only the final line end, since that text still has
  // every entry complete.
  for (std::size_t size = 0; size + 1 < valid.size(); ++size) {
    const ParsedNodeState parsed = ParseNodeState(valid.substr(0, size), "cut");
    EXPECT_FALSE(parsed.state) << "accepted a file cut to " << size << " bytes";
    EXPECT_THAT(parsed.error, StartsWith("cut:"));
  }
  for (std::size_t at = 0; at < valid.size(); ++at) {
    // A changed byte may be harmless, for example inside a comment, so either outcome is allowed.
    // What must hold is that there is a state or an error, never both and never neither.
    for (char flipped : {'\0', '\xFF', '"', '\\', 'G', ' ', '\n'}) {
      std::string text = valid;
      text[at] = flipped;
      const ParsedNodeState parsed = ParseNodeState(text, "flip");
      EXPECT_NE(parsed.state.has_value(), !parsed.error.empty());
    }
  }
}

TEST(NodeStateTest, CommentsBlankLinesAndAnyOrderAreAccepted) {
  std::string text = FactoryStateText();
  // Cutting at the first "value" also removes the original name line; otherwise the name added at
  // the end would be refused as given twice.
  text =
      "\n  # moved around by hand\n\t\n" + text.substr(text.find("value")) + "  name   \"Lab\"  \n";
  const ParsedNodeState parsed = ParseNodeState(text, "x");
  ASSERT_TRUE(parsed.state) << parsed.error;
  EXPECT_EQ(parsed.state->name, "Lab");
}

TEST(NodeStateTest, UnreadablePathsAreRefused) {
  TempFolder folder;
  SimulatedNode node;
  const auto folderError = node.AttachStateFile(folder.path().string());
  ASSERT_TRUE(folderError.has_value());
  EXPECT_THAT(*folderError, HasSubstr("not a regular file"));

  // A missing file is fine, as the first write creates it, but a missing folder must be reported
  // when attaching.
  const std::string nowhere = folder.File("missing/node.state");
  const auto missingFolder = node.AttachStateFile(nowhere);
  ASSERT_TRUE(missingFolder.has_value());
  EXPECT_THAT(*missingFolder, StartsWith(nowhere + ": cannot open"));

  const std::string huge = folder.File("huge.state");
  // One byte over the limit. The text is also a single overlong line, so the expected message
  // shows that the size is checked before the lines.
  WriteText(huge, std::string(kNodeStateMaxFile + 1, '#'));
  const auto tooLarge = node.AttachStateFile(huge);
  ASSERT_TRUE(tooLarge.has_value());
  EXPECT_THAT(*tooLarge, HasSubstr("larger than"));
}

TEST(NodeStateTest, AWriteThatCannotBeSavedDoesNotHappen) {
  TempFolder folder;
  const std::string subfolder = folder.File("gone");
  std::filesystem::create_directory(subfolder);
  SimulatedNode node;
  // Attaching must succeed while the folder exists, so that the later failure comes from the save
  // itself.
  ASSERT_EQ(node.AttachStateFile(subfolder + "/node.state"), std::nullopt);
  std::filesystem::remove_all(subfolder);  // with the state file's lock file

  const Bytes before = node.Bytes(10);
  const Bytes holdTime{0x00, 0x64};
  EXPECT_NE(node.WriteValue(10, holdTime.data(), 2), 0);
  // The old value must remain, or the node would hold a setting that is lost at the next start.
  EXPECT_EQ(node.Bytes(10), before);
  EXPECT_THAT(node.LastSaveError(), StartsWith(subfolder + "/node.state: "));
}

}  // namespace
}  // namespace kz3
