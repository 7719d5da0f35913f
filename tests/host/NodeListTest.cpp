/*
 * Checks how a text of node URLs and labels becomes a list of nodes, and how that list is saved,
 * loaded and given distinct labels. Two tables feed ParseNodeList with text in memory, one for
 * lists that parse and one for lists that are refused; the later tests also go through LoadNodes
 * and SaveNodeList. Success is an empty error string, so the tests check it before they look at
 * the nodes. Labels are cleaned during parsing, and UniqueLabels then changes a finished list in
 * place.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/fleet/NodeList.h"

namespace kz3 {
namespace {

// The two vectors run in parallel: labels[i] belongs to urls[i], and a node without a label has an
// empty string there.
struct ListCase {
  const char* text;
  std::vector<std::string> urls;    // expected, in order
  std::vector<std::string> labels;  // expected, in order
};
class ParsesNodeList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ParsesNodeList, ToItsNodes) {
  const NodeList list = ParseNodeList(GetParam().text, "rooms.txt");
  ASSERT_EQ(list.error, "");
  std::vector<std::string> urls, labels;
  for (const ListedNode& node : list.nodes) {
    urls.push_back(node.url);
    labels.push_back(node.label);
  }
  // Comparing whole vectors checks the number and order of the nodes as well as their text.
  EXPECT_EQ(urls, GetParam().urls);
  EXPECT_EQ(labels, GetParam().labels);
}

// A missing port becomes 1502 and a given one is kept. A # starts a comment at the head of a line
// but is plain text in a label, so "246-247 Wing #2" gives two nodes, both labelled "Wing #2". The
// hyphen in "my-gw" belongs to the host and makes no range, and 5-5 is a range of one.
INSTANTIATE_TEST_SUITE_P(
    Lists, ParsesNodeList,
    ::testing::Values(ListCase{"modbus://gw1/3", {"modbus://gw1:1502/3"}, {""}},
                      ListCase{"# floor 2\n\n  modbus://192.0.2.5:502/7   Room 2.07 east \r\n",
                               {"modbus://192.0.2.5:502/7"},
                               {"Room 2.07 east"}},
                      ListCase{
                          "modbus://gw:1502/246-247 Wing #2\nmodbus://gw/1\tLobby",
                          {"modbus://gw:1502/246", "modbus://gw:1502/247", "modbus://gw:1502/1"},
                          {"Wing #2", "Wing #2", "Lobby"}},
                      ListCase{"modbus://my-gw/5-5", {"modbus://my-gw:1502/5"}, {""}}));

// 1 and 247 are the lowest and highest units accepted, and a range includes both of its ends.
TEST(NodeList, RangeOfAWholeGatewayIsEveryUnit) {
  const NodeList list = ParseNodeList("modbus://gw/1-247\n", "l");
  ASSERT_EQ(list.error, "");
  ASSERT_EQ(list.nodes.size(), 247U);
  EXPECT_EQ(list.nodes.back().url, "modbus://gw:1502/247");
}

struct ErrorCase {
  const char* text;
  const char* error;
};
class RefusesNodeList : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RefusesNodeList, NamingFileAndLine) {
  const NodeList list = ParseNodeList(GetParam().text, "rooms.txt");
  EXPECT_EQ(list.error, GetParam().error);
  EXPECT_TRUE(list.nodes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RefusesNodeList,
    ::testing::Values(ErrorCase{"", "rooms.txt: lists no node"},
                      ErrorCase{"# nothing\n\n", "rooms.txt: lists no node"},
                      ErrorCase{"modbus://gw/1\nsim\n",
                                "rooms.txt:2: \"sim\" is not a node URL (modbus://HOST[:PORT]/UNIT "
                                "or /FIRST-LAST)"},
                      ErrorCase{"\n\nmodbus://gw/0",
                                "rooms.txt:3: \"0\" is not a unit (1 to 247) in \"modbus://gw/0\""},
                      ErrorCase{"modbus://127.0.0.1:33957/7O Room 7",
                                "rooms.txt:1: \"7O\" is not a unit (1 to 247) in "
                                "\"modbus://127.0.0.1:33957/7O\""},
                      ErrorCase{"modbus://gw/248",
                                "rooms.txt:1: \"248\" is not a unit (1 to 247) "
                                "in \"modbus://gw/248\""},
                      ErrorCase{
                          "modbus://gw/1-x",
                          "rooms.txt:1: \"x\" is not a unit (1 to 247) in \"modbus://gw/1-x\""},
                      ErrorCase{"modbus://gw/9-3",
                                "rooms.txt:1: \"9-3\" is not a unit range (FIRST-LAST, FIRST up "
                                "to LAST) in \"modbus://gw/9-3\""},
                      ErrorCase{"modbus://gw:1/3-300",
                                "rooms.txt:1: \"300\" is not a unit (1 to "
                                "247) in \"modbus://gw:1/3-300\""},
                      // Escaped: no control byte from the file reaches the terminal.
                      ErrorCase{"modbus://\x1b[2Jverylonghostname/1",
                                "rooms.txt:1: \"\\x1B[2Jverylonghostname\" is not a host name or "
                                "IPv4 address in \"modbus://\\x1B[2Jverylonghostname/1\""}));

// An argument that is a node URL is parsed directly, with the same range rules as a line of a
// list; another one is taken as the path of a file to read.
TEST(NodeList, RangeArgumentNeedsNoFile) {
  NodeList list = LoadNodes("modbus://127.0.0.1:1502/10-12");
  ASSERT_EQ(list.error, "");
  ASSERT_EQ(list.nodes.size(), 3U);
  EXPECT_EQ(list.nodes[0].url, "modbus://127.0.0.1:1502/10");
  EXPECT_NE(LoadNodes("modbus://127.0.0.1/12-10").error, "");
  EXPECT_NE(LoadNodes("/nonexistent/list.txt").error.find("cannot read"), std::string::npos);
}

// A label is cleaned where the list is read: whatever the line holds, every later use gets valid
// UTF-8 of bounded length without control characters or marks that turn a terminal's text around.
TEST(NodeList, LabelsAreCleanedOnceWhereTheListIsRead) {
  const std::string longLabel(70000, 'a');
  // Bytes that aren't valid UTF-8 are read as Latin-1, so \xFC becomes \xC3\xBC, while the valid
  // Arabic text stays as it is. The row with a zero byte gives its length, 8, because a plain
  // literal would end at the zero. Some literals are split because a hex escape would otherwise
  // take in the letters after it. In the last row 99 bytes and a two-byte letter make 101, one
  // over the limit, so the letter goes whole and 99 bytes remain.
  const std::pair<std::string, std::string> cases[] = {
      {"Room 1", "Room 1"},
      {"B\xFCro 3", "B\xC3\xBCro 3"},  // a Latin-1 list: the byte read as the letter it is there
      {"bad\xFF\xFE room", "bad\xC3\xBF\xC3\xBE room"},
      {std::string("nul\0byte", 8), "nul byte"},
      {"esc\x1B[31mred\xC2\x85" "c1\x7F", "esc [31mred c1"},
      {"+ # /", "+ # /"},
      {"   ", ""},
      {"\xE2\x80\xAE" "evil\xE2\x80\xAC \xE2\x80\x8F" "mark", "evil mark"},
      {"\xD8\xBA\xD8\xB1\xD9\x81\xD8\xA9 2", "\xD8\xBA\xD8\xB1\xD9\x81\xD8\xA9 2"},
      {longLabel, std::string(kMaxLabelBytes, 'a')},
      {std::string(kMaxLabelBytes - 1, 'a') + "\xC3\xBC", std::string(kMaxLabelBytes - 1, 'a')},
  };
  for (const auto& [raw, clean] : cases) {
    const NodeList list = ParseNodeList("modbus://gw/1 " + raw + "\n", "rooms.txt");
    ASSERT_EQ(list.error, "");
    ASSERT_EQ(list.nodes.size(), 1u);
    EXPECT_EQ(list.nodes[0].label, clean) << raw.substr(0, 40);
    // A cut is reported in a note, not as an error; replacing or dropping characters gives no
    // note.
    EXPECT_EQ(list.notes.size(), raw.size() > kMaxLabelBytes ? 1u : 0u) << raw.substr(0, 40);
  }
  EXPECT_EQ(ParseNodeList("modbus://gw/1 " + longLabel + "\n", "rooms.txt").notes,
            std::vector<std::string>{"rooms.txt:1: label cut to its first 100 bytes"});
}

TEST(NodeList, SavedListReadsBack) {
  // The process id keeps test processes that run at the same time from sharing a file.
  const std::string path = ::testing::TempDir() + "nodes-" + std::to_string(::getpid()) + ".txt";
  // Written as it is, the newline would break the first node's line in two and the list wouldn't
  // read back.
  const std::vector<ListedNode> nodes = {{"modbus://127.0.0.1:1502/1", "Room\n1"},
                                         {"modbus://127.0.0.1:1502/2", ""}};
  ASSERT_EQ(SaveNodeList(path, nodes, "scan of 127.0.0.1", Existing::kRefuse), "");
  const NodeList read = LoadNodes(path);
  // Removed before the checks, since a failing ASSERT leaves the test at once and would leave the
  // file behind.
  std::remove(path.c_str());
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.nodes.size(), 2U);
  EXPECT_EQ(read.nodes[0].label, "Room 1");
  EXPECT_EQ(read.nodes[1].url, nodes[1].url);
  EXPECT_NE(SaveNodeList("/nonexistent/dir/list.txt", nodes, "x", Existing::kRefuse), "");
}

// Units of two gateways named alike: a shared name gets each unit's address, others stay as named.
TEST(NodeList, LabelsSharedBySeveralNodesGetTheirAddress) {
  // The second label differs from the first by a trailing space, which doesn't make it a different
  // name.
  std::vector<ListedNode> nodes = {{"modbus://10.1.0.11:502/7", "Room 1.07"},
                                   {"modbus://10.1.0.12:502/7", "Room 1.07 "},
                                   {"modbus://10.1.0.12:502/8", "Room 1.08"},
                                   {"modbus://10.1.0.11:502/9", ""},
                                   {"modbus://10.1.0.12:502/9", ""}};
  UniqueLabels(nodes);
  // The address added is the URL without its scheme, so host, port and unit tell the nodes apart.
  EXPECT_EQ(nodes[0].label, "Room 1.07 (10.1.0.11:502/7)");
  EXPECT_EQ(nodes[1].label, "Room 1.07 (10.1.0.12:502/7)");
  EXPECT_EQ(nodes[2].label, "Room 1.08");
  EXPECT_EQ(nodes[3].label, "");  // named by their URLs already
  EXPECT_EQ(nodes[4].label, "");
}

}  // namespace
}  // namespace kz3
