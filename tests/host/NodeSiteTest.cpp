/*
 * Drives a NodeSite in front of a simulated node and checks which interfaces it hands out, which
 * calls it makes fail and what it reports of each call. Calls enter at the site, which either
 * fails them by a rule or passes them through the link to the node; an observer collects them in
 * the order made. Rules are written as script lines and have to be added before the calls they
 * should hit, because they count calls as these arrive. In the expected statuses 0 is success, -1
 * an injected failure and 2 the node's own refusal of value 99.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "host/script/ScriptParser.h"
#include "host/session/NodeSite.h"
#include "node/SimulatedNode.h"

namespace kz3 {
namespace {

class NodeSiteTest : public ::testing::Test {
 protected:
  // Set before a test makes its first call, so calls[0] is that call.
  NodeSiteTest() {
    site.SetObserver([this](const SiteCall& call) { calls.push_back(call); });
  }

  // Goes through the script parser, so the rules are tested in the form a script gives them. A
  // failing ASSERT leaves this helper only; the test is marked failed but goes on.
  void Fail(const std::string& line) {
    const ParsedLine parsed = ParseScriptLine(line, 1);
    ASSERT_TRUE(parsed.command) << parsed.error;
    site.AddFailure(parsed.command->failure);
  }

  // "R20 N W55 ..." on the site; the statuses as "0 -1 ...".
  std::string Calls(const std::string& sequence) {
    std::istringstream in(sequence);
    std::string call, statuses;
    while (in >> call) {
      std::array<BYTE, 50> buffer{};
      LONG status = 0;
      if (call == "N") {
        status = site.ReadNodeName(buffer.data(), 50);
      } else {
        const int index = std::stoi(call.substr(1));
        if (call[0] == 'R') {
          status = site.ReadValue(index, buffer.data(), 32);
        } else {
          // Writes back the bytes the node already holds, so a write that goes through doesn't
          // alter what later calls see.
          const std::vector<BYTE> bytes = node.Bytes(index);
          status = site.WriteValue(index, bytes.data(), static_cast<LONG>(bytes.size()));
        }
      }
      statuses += (statuses.empty() ? "" : " ") + std::to_string(status);
    }
    return statuses;
  }

  // The order of these members matters: link is built on node and site on link, and members are
  // built in the order they are declared.
  SimulatedNode node;
  SimulatedNodeLink link{node};
  NodeSite site{link};
  std::vector<SiteCall> calls;
};

struct OfferCase {
  SiteOffer offer;
  bool reader, writer;
};
class SiteOffers : public NodeSiteTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(SiteOffers, OnlyTheChosenInterfaces) {
  site.SetOffer(GetParam().offer);
  void* object = nullptr;
  EXPECT_EQ(site.QueryInterface(IID_INodeValueReader, &object) == S_OK, GetParam().reader);
  // The pointer started as null, so a refused query must not have put anything in it.
  EXPECT_EQ(object != nullptr, GetParam().reader);
  EXPECT_EQ(site.QueryInterface(IID_INodeValueWriter, &object) == S_OK, GetParam().writer);
  EXPECT_EQ(site.QueryInterface(IID_IOleClientSite, &object), S_OK);
  EXPECT_EQ(object, static_cast<IOleClientSite*>(&site));
  // Each granted query adds a reference. The 1 is the client site's, granted whatever the offer,
  // so kBoth ends at 3 and kNone at 1.
  EXPECT_EQ(site.References(), 1 + GetParam().reader + GetParam().writer);
}

INSTANTIATE_TEST_SUITE_P(Offers, SiteOffers,
                         ::testing::Values(OfferCase{SiteOffer::kBoth, true, true},
                                           OfferCase{SiteOffer::kReader, true, false},
                                           OfferCase{SiteOffer::kWriter, false, true},
                                           OfferCase{SiteOffer::kNone, false, false}));

// The rules are added in this order before the first call, and statuses holds one number for each
// call.
struct FailureCase {
  std::vector<const char*> rules;
  const char* calls;
  const char* statuses;
};
class FailureInjection : public NodeSiteTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureInjection, FailsTheChosenCalls) {
  for (const char* rule : GetParam().rules) Fail(rule);
  EXPECT_EQ(Calls(GetParam().calls), GetParam().statuses);
}

// In "read 20 2 after 1" the first R20 goes through, R21 is another value and isn't counted, the
// next two R20 fail and the last goes through. A rule without a number goes on failing. With two
// rules, "20 1" fails the first R20, and "* 1 after 1" doesn't count that failed call: it lets the
// second R20 through and fails R21.
INSTANTIATE_TEST_SUITE_P(
    Rules, FailureInjection,
    ::testing::Values(
        FailureCase{{}, "R20 N W20 R99", "0 0 0 2"},
        FailureCase{{"node fail read 20"}, "R20 R21 R20 N W20", "-1 0 -1 0 0"},
        FailureCase{{"node fail read 20 2"}, "R20 R20 R20", "-1 -1 0"},
        FailureCase{{"node fail read 20 2 after 1"}, "R20 R21 R20 R20 R20", "0 0 -1 -1 0"},
        // Only calls that went through count towards "after".
        FailureCase{{"node fail read 20 1 after 1"}, "R99 R20 R20 R20", "2 0 -1 0"},
        FailureCase{{"node fail read name 1"}, "R20 N N", "0 -1 0"},
        FailureCase{{"node fail read * 3"}, "N R20 W20 R21 R21", "-1 -1 0 -1 0"},
        FailureCase{{"node fail write 55 after 2"}, "W55 R55 W55 W55 W55", "0 0 0 -1 -1"},
        FailureCase{{"node fail write *"}, "W20 W55 R20", "-1 -1 0"},
        // Rules apply in the order given; each keeps its own count.
        FailureCase{
            {"node fail read 20 1", "node fail read * 1 after 1"}, "R20 R20 R21 R20", "-1 0 -1 0"},
        FailureCase{{"node fail read * 1", "node fail read 20 1"}, "R20 R20 R20", "-1 -1 0"}));

// Neither rule has a count, so without Heal both would go on failing calls.
TEST_F(NodeSiteTest, HealEndsEveryFailure) {
  Fail("node fail read *");
  Fail("node fail write *");
  EXPECT_EQ(Calls("R20 W20"), "-1 -1");
  site.Heal();
  EXPECT_EQ(Calls("R20 W20 N"), "0 0 0");
}

TEST_F(NodeSiteTest, AFailedWriteChangesNothing) {
  Fail("node fail write 10 1");
  const std::vector<BYTE> before = node.Bytes(10);
  // Flipping all bits of the first byte makes it differ from whatever the node holds.
  const BYTE changed[2] = {static_cast<BYTE>(before[0] ^ 0xFF), before[1]};
  EXPECT_EQ(site.WriteValue(10, changed, 2), NodeSite::kInjectedFailure);
  EXPECT_EQ(node.Bytes(10), before);
  ASSERT_EQ(calls.size(), 1u);
  // The observer gets the refused write too, with the bytes that were meant to go across.
  EXPECT_EQ(calls[0].bytes, (std::vector<BYTE>{changed[0], changed[1]}));
  // The rule's single failure is used up, so the same write now reaches the node.
  EXPECT_EQ(site.WriteValue(10, changed, 2), 0);
  EXPECT_EQ(node.Bytes(10)[0], changed[0]);
}

TEST_F(NodeSiteTest, CallsAreReportedWithWhatWentAcross) {
  node.SetName("Room");
  std::array<BYTE, 50> name;
  // A fill other than zero shows that the terminating zero in the report came from the read.
  name.fill(0xEE);
  ASSERT_EQ(site.ReadNodeName(name.data(), 50), 0);
  std::array<BYTE, 32> value{};
  ASSERT_EQ(site.ReadValue(10, value.data(), 32), 0);
  // A buffer too small for the value is no failure: the call succeeds and one byte goes across.
  EXPECT_EQ(site.ReadValue(10, value.data(), 1), 0);
  EXPECT_NE(site.ReadValue(99, value.data(), 32), 0);
  EXPECT_NE(site.ReadValue(10, nullptr, 32), 0);

  // The two failed reads are reported as well, with no bytes.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].kind, SiteCall::Kind::kReadNodeName);
  EXPECT_EQ(calls[0].size, 50);
  // The name through its terminating zero, not the padding after it.
  EXPECT_EQ(calls[0].bytes, (std::vector<BYTE>{'R', 'o', 'o', 'm', 0}));
  EXPECT_EQ(calls[1].bytes, node.Bytes(10));
  EXPECT_EQ(calls[2].bytes.size(), 1u) << "never more than the capacity";
  EXPECT_TRUE(calls[3].bytes.empty());
  EXPECT_TRUE(calls[4].bytes.empty());
}

TEST_F(NodeSiteTest, ANameOfFullCapacityIsReportedWhole) {
  // Fifty letters fill the buffer and leave no room for a terminating zero, so the report has to
  // end at the capacity.
  const std::string fifty(50, 'N');
  node.SetName(fifty);
  std::array<BYTE, 50> name{};
  ASSERT_EQ(site.ReadNodeName(name.data(), 50), 0);
  EXPECT_EQ(calls.at(0).bytes.size(), 50u);
}

}  // namespace
}  // namespace kz3
