/*
 * Tests the tab that the sheet shows first, so Open alone displays it. The page asks the host once
 * for the node's name and puts it into a read-only edit, so a test sets the name or its failure
 * before Open.
 */
#include <gmock/gmock.h>

#include "support/SheetFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr int kName = 343;

class NodeInformationTest : public SheetFixture {};

TEST_F(NodeInformationTest, ShowsTheNameReadOnceWithCapacity50) {
  site.name = {'R', 'o', 'o', 'm', ' ', '1', '.', '0', '1'};
  Open();
  EXPECT_EQ(Text(kName), "Room 1.01");
  EXPECT_THAT(site.CallList(), ElementsAre("N/50"));
  Wait(10000);
  EXPECT_EQ(site.calls.size(), 1u) << "nothing refreshes the name";
}

TEST_F(NodeInformationTest, FiftyCharactersWithoutTerminatorAreShownWhole) {
  // None of the 50 bytes is zero, so the text has to end by length and not at a terminator.
  const std::string fifty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";
  ASSERT_EQ(fifty.size(), 50u);
  site.name.assign(fifty.begin(), fifty.end());
  site.name.push_back('!');  // a longer name is cut at the capacity
  Open();
  EXPECT_EQ(Text(kName), fifty);
}

TEST_F(NodeInformationTest, StopsAtTheFirstZeroByte) {
  site.name = {'A', 'B', 0, 'C', 'D'};
  Open();
  EXPECT_EQ(Text(kName), "AB");
}

TEST_F(NodeInformationTest, FailedReadLeavesTheFieldEmptyWithoutMessage) {
  site.FailName(1, 7);
  Open();
  EXPECT_EQ(Text(kName), "");
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(NodeInformationTest, ControlsOfTheTemplate) {
  Open();
  Window* name = Driver().Control(kName);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->kind, ControlKind::Edit);
  EXPECT_TRUE(name->ReadOnly());
  EXPECT_EQ(Driver().Type(kName, "x"), InputResult::ReadOnly);
  const Window* page = Driver().FrontPage();
  bool version = false;
  // One child with the text is enough, wherever it stands on the page.
  for (const auto& c : page->children) version |= c->text.find("KZ3_1E plugin v1.00") != std::string::npos;
  EXPECT_TRUE(version);
}

}  // namespace
