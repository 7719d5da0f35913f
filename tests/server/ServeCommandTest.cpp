// kz3-node's notice on start and the networks --allow lets in, without starting a server.
#include <gtest/gtest.h>

#include <sstream>

#include "server/ServeCommand.h"

namespace kz3 {
namespace {

// Runs the command-line parser and the network matching inside the test process, so no port is
// opened. The notice tests pass arguments through the real parser and examine the text made from
// the resulting options. The network tests parse both sides of each pair and ask whether one holds
// the other.
std::string NoticeFor(std::vector<const char*> args) {
  args.insert(args.begin(), {"kz3-node", "serve"});
  std::ostringstream out, err;
  const ParsedServeCommand parsed =
      ParseServeCommand(static_cast<int>(args.size()), args.data(), out, err);
  EXPECT_TRUE(parsed.options) << err.str();
  // The failed expectation above does not end the function, so empty options must not be
  // dereferenced here.
  return parsed.options ? StartNotice(*parsed.options) : "";
}

TEST(StartNotice, OnlyBeyondLoopbackSaysModbusHasNoAuthentication) {
  EXPECT_EQ(NoticeFor({}), "");
  EXPECT_EQ(NoticeFor({"--listen", "127.0.0.5:0"}), "");
  EXPECT_EQ(NoticeFor({"--listen", "localhost:0"}), "");
  const std::string open = NoticeFor({"--listen", "0.0.0.0:1502"});
  EXPECT_NE(open.find("no authentication"), std::string::npos) << open;
  EXPECT_NE(open.find("change its settings"), std::string::npos) << open;
  const std::string readOnly = NoticeFor({"--listen", "192.0.2.1:1502", "--read-only"});
  EXPECT_NE(readOnly.find("no authentication"), std::string::npos) << readOnly;
  // A read-only server still warns about authentication but must not claim that clients can change
  // anything.
  EXPECT_EQ(readOnly.find("change"), std::string::npos) << readOnly;
}

struct AllowCase {
  const char* network;
  const char* address;
  bool in;
};
class Allow : public ::testing::TestWithParam<AllowCase> {};

TEST_P(Allow, NetworkHoldsTheAddressesItsBitsSay) {
  const std::optional<Cidr> network = ParseCidr(GetParam().network);
  // A bare address parses as a network of that single address, so its network field can serve as
  // the address to look up.
  const std::optional<Cidr> address = ParseCidr(GetParam().address);
  ASSERT_TRUE(network && address);
  EXPECT_EQ(InAny({*network}, address->network), GetParam().in);
}

INSTANTIATE_TEST_SUITE_P(Networks, Allow,
                         ::testing::Values(AllowCase{"127.0.0.1/32", "127.0.0.1", true},
                                           AllowCase{"127.0.0.1", "127.0.0.2", false},
                                           AllowCase{"10.0.0.0/8", "10.255.1.2", true},
                                           AllowCase{"10.0.0.0/8", "11.0.0.0", false},
                                           AllowCase{"10.1.2.0/23", "10.1.3.255", true},
                                           AllowCase{"10.1.2.0/23", "10.1.4.0", false},
                                           AllowCase{"0.0.0.0/0", "203.0.113.9", true}));

}  // namespace
}  // namespace kz3
