// The one grammar of node URLs: nodes, servers and unit ranges, and errors that quote the part
// at fault.
#include <gmock/gmock.h>

#include "link/NodeUrl.h"

namespace kz3::link {
namespace {

// Selects the parser a case goes through: one node, a server without a unit, or a run of units.
enum class As { kNode, kServer, kRange };

// One row of the tables below. Good rows are written as plain braces and rely on good being true;
// bad rows are made by Bad, which clears it.
struct UrlCase {
  As as;
  const char* url;
  // Good: "HOST PORT FIRST [LAST]"; bad: the error, whole.
  const char* expected;
  bool good = true;
};
// expected holds the complete error text, so a change in wording fails the test as surely as a
// change in what is accepted.
UrlCase Bad(As as, const char* url, const char* why) {
  return {as, url, why, false};
}

// What a URL parses to as "HOST PORT FIRST [LAST]", or its error.
std::string Parsed(const UrlCase& c) {
  // Brings three parsers to one form of text, so a single comparison serves good and bad rows
  // alike. The parsers fill why when they reject a URL.
  std::string why;
  std::vector<NodeAddress> nodes;
  if (c.as == As::kRange) {
    // A range gives a list that is empty on failure, while the other two give an optional address;
    // the list below covers both.
    nodes = ParseUnitRange(c.url, why);
  } else {
    const auto address = c.as == As::kNode ? ParseNodeUrl(c.url, why) : ParseServerUrl(c.url, why);
    if (address) nodes.push_back(*address);
  }
  // No address means the URL was rejected, and the reason is the result.
  if (nodes.empty()) return why;
  std::string text = nodes.front().host + " " + std::to_string(nodes.front().port) + " " +
                     std::to_string(nodes.front().unit);
  // LAST appears for two units or more: "/246-247" ends in "246 247", but "/5-5" is one address
  // and ends in "5".
  if (nodes.size() > 1) text += " " + std::to_string(nodes.back().unit);
  // The text shows just the two ends, so the units between are checked here: each must be one
  // above the one before, on the same host. "gap" equals no expected text and so fails the row.
  for (std::size_t i = 1; i < nodes.size(); ++i)
    if (nodes[i].unit != nodes[i - 1].unit + 1 || nodes[i].host != nodes[0].host) return "gap";
  return text;
}

class NodeUrlGrammar : public ::testing::TestWithParam<UrlCase> {};

// Parses each row and compares; good rows for a node or a server are then formatted and parsed
// once more. Ranges are left out of that because NodeUrl formats a single address.
TEST_P(NodeUrlGrammar, ParsesOrNamesThePartAtFault) {
  const UrlCase& c = GetParam();
  const std::string parsed = Parsed(c);
  EXPECT_EQ(parsed, c.expected);
  // Errors are printed as one line, so none may contain a line break, whatever the URL held.
  EXPECT_EQ(parsed.find('\n'), std::string::npos);
  if (c.good && c.as != As::kRange) {
    std::string why;
    const auto address = c.as == As::kNode ? ParseNodeUrl(c.url, why) : ParseServerUrl(c.url, why);
    ASSERT_TRUE(address);
    // Formatted back (the port always written), it reads as the same node.
    const auto again = ParseNodeUrl(NodeUrl(*address), why);
    ASSERT_TRUE(again) << why;
    // The temporary string behind c_str() lives until the end of the whole expression, and Parsed
    // has returned its own copy by then. The empty expected text is not looked at.
    EXPECT_EQ(Parsed({As::kNode, NodeUrl(*address).c_str(), ""}), c.expected);
  }
}

// Without a port, 1502 is used. Units run from 1 to 247 and must be digits throughout, so a sign,
// a second slash or the letter O in "7O" is an error. What follows the first slash is quoted as
// the unit, as in "5/6". The host ends at the first colon, which is why "[::1]" is reported as
// "[". The scheme must be in lower case.
INSTANTIATE_TEST_SUITE_P(
    Nodes, NodeUrlGrammar,
    ::testing::Values(
        UrlCase{As::kNode, "modbus://127.0.0.1/5", "127.0.0.1 1502 5"},
        UrlCase{As::kNode, "modbus://gw-3.example/1", "gw-3.example 1502 1"},
        UrlCase{As::kNode, "modbus://localhost:15020/247", "localhost 15020 247"},
        UrlCase{As::kNode, "modbus://h:1/1", "h 1 1"},
        Bad(As::kNode, "modbus://127.0.0.1:33957/7O",
            "\"7O\" is not a unit (1 to 247) in \"modbus://127.0.0.1:33957/7O\""),
        Bad(As::kNode, "modbus://h/0", "\"0\" is not a unit (1 to 247) in \"modbus://h/0\""),
        Bad(As::kNode, "modbus://h/248", "\"248\" is not a unit (1 to 247) in \"modbus://h/248\""),
        Bad(As::kNode, "modbus://h/", "\"\" is not a unit (1 to 247) in \"modbus://h/\""),
        Bad(As::kNode, "modbus://h/5/6", "\"5/6\" is not a unit (1 to 247) in \"modbus://h/5/6\""),
        Bad(As::kNode, "modbus://h/+5", "\"+5\" is not a unit (1 to 247) in \"modbus://h/+5\""),
        Bad(As::kNode, "modbus://h/05x", "\"05x\" is not a unit (1 to 247) in \"modbus://h/05x\""),
        Bad(As::kNode, "modbus://h/3-4", "\"3-4\" is not a unit (1 to 247) in \"modbus://h/3-4\""),
        Bad(As::kNode, "modbus://h", "\"modbus://h\" names no unit (modbus://HOST[:PORT]/UNIT)"),
        Bad(As::kNode, "modbus://h:0/5", "\"0\" is not a port (1 to 65535) in \"modbus://h:0/5\""),
        Bad(As::kNode, "modbus://h:65536/5",
            "\"65536\" is not a port (1 to 65535) in \"modbus://h:65536/5\""),
        Bad(As::kNode, "modbus://h:/5", "\"\" is not a port (1 to 65535) in \"modbus://h:/5\""),
        Bad(As::kNode, "modbus://h:-1/5",
            "\"-1\" is not a port (1 to 65535) in \"modbus://h:-1/5\""),
        Bad(As::kNode, "modbus:///5", "\"\" is not a host name or IPv4 address in \"modbus:///5\""),
        Bad(As::kNode, "modbus://[::1]/5",
            "\"[\" is not a host name or IPv4 address in \"modbus://[::1]/5\""),
        Bad(As::kNode, "modbus://a;b/5",
            "\"a;b\" is not a host name or IPv4 address in \"modbus://a;b/5\""),
        Bad(As::kNode, "modbus://$(id)/5",
            "\"$(id)\" is not a host name or IPv4 address in \"modbus://$(id)/5\""),
        Bad(As::kNode, "tcp://h/5", "\"tcp://h/5\" is not a node URL (modbus://HOST[:PORT]/UNIT)"),
        Bad(As::kNode, "MODBUS://h/5",
            "\"MODBUS://h/5\" is not a node URL (modbus://HOST[:PORT]/UNIT)"),
        Bad(As::kNode, "", "\"\" is not a node URL (modbus://HOST[:PORT]/UNIT)"),
        // Outside text is escaped; the part at fault is shown whole even in a long URL.
        Bad(As::kNode, "modbus://\x1b[2J/1",
            "\"\\x1B[2J\" is not a host name or IPv4 address in \"modbus://\\x1B[2J/1\""),
        Bad(As::kNode, "modbus://building-7.floor-2.gateway.example:33957/7O",
            "\"7O\" is not a unit (1 to 247) in "
            "\"modbus://building-7.floor-2.gateway.example:33957/7O\"")));

// A server URL names no unit and the address gets unit 1. A bare slash at the end is accepted, but
// anything after it is refused along with the slash, as "/3" shows.
INSTANTIATE_TEST_SUITE_P(
    Servers, NodeUrlGrammar,
    ::testing::Values(
        UrlCase{As::kServer, "modbus://gw", "gw 1502 1"},
        UrlCase{As::kServer, "modbus://gw:502/", "gw 502 1"},
        Bad(As::kServer, "modbus://gw/3",
            "\"/3\" is not part of a server URL (modbus://HOST[:PORT]) in \"modbus://gw/3\""),
        Bad(As::kServer, "modbus://gw:x", "\"x\" is not a port (1 to 65535) in \"modbus://gw:x\""),
        Bad(As::kServer, "gw:502", "\"gw:502\" is not a server URL (modbus://HOST[:PORT])")));

// A single unit is a valid range, and so is FIRST equal to LAST. An end that is not a unit is
// quoted alone ("x" in "1-x"), whereas two valid ends in the wrong order are quoted together
// ("9-3").
INSTANTIATE_TEST_SUITE_P(
    Ranges, NodeUrlGrammar,
    ::testing::Values(
        UrlCase{As::kRange, "modbus://gw/7", "gw 1502 7"},
        UrlCase{As::kRange, "modbus://gw:1/246-247", "gw 1 246 247"},
        UrlCase{As::kRange, "modbus://gw/5-5", "gw 1502 5"},
        UrlCase{As::kRange, "modbus://gw/1-247", "gw 1502 1 247"},
        Bad(As::kRange, "modbus://gw/9-3",
            "\"9-3\" is not a unit range (FIRST-LAST, FIRST up to LAST) in \"modbus://gw/9-3\""),
        Bad(As::kRange, "modbus://gw/1-x", "\"x\" is not a unit (1 to 247) in \"modbus://gw/1-x\""),
        Bad(As::kRange, "modbus://gw/0-3", "\"0\" is not a unit (1 to 247) in \"modbus://gw/0-3\""),
        Bad(As::kRange, "modbus://gw:1/3-300",
            "\"300\" is not a unit (1 to 247) in \"modbus://gw:1/3-300\""),
        Bad(As::kRange, "modbus://gw",
            "\"modbus://gw\" names no unit (modbus://HOST[:PORT]/UNIT or /FIRST-LAST)"),
        Bad(As::kRange, "sim",
            "\"sim\" is not a node URL (modbus://HOST[:PORT]/UNIT or /FIRST-LAST)")));

// Brokers share the grammar: their own schemes and default ports, nothing after the server.
TEST(BrokerUrl, ParsesOrNamesThePartAtFault) {
  // A table local to this test: a broker has a tls flag and no unit, so UrlCase and Parsed do not
  // fit it.
  struct Case {
    const char* url;
    const char* expected;  // "HOST PORT tls|plain", or the error
  };
  const Case cases[] = {
      {"mqtt://127.0.0.1", "127.0.0.1 1883 plain"},
      {"mqtts://broker.local", "broker.local 8883 tls"},
      {"mqtts://b:18883/", "b 18883 tls"},
      {"mqtt://b:0", "\"0\" is not a port (1 to 65535) in \"mqtt://b:0\""},
      {"mqtt://b/kz3", "\"/kz3\" is not part of a broker URL in \"mqtt://b/kz3\""},
      // A login is refused without being quoted back.
      {"mqtt://u:p@b", "a broker URL takes no login (every user of this machine could read it); "
                       "give it in --mqtt-credentials FILE"},
      {"mqtts://user@b:8883", "a broker URL takes no login (every user of this machine could "
                              "read it); give it in --mqtt-credentials FILE"},
      {"tcp://b", "\"tcp://b\" is not a broker URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])"},
  };
  // The rows share one test, so a failure has to name its URL; EXPECT lets the remaining rows run
  // after it.
  for (const Case& c : cases) {
    std::string why;
    const auto broker = ParseBrokerUrl(c.url, why);
    // A rejected URL yields its reason in place of the address, so good and bad rows are compared
    // the same way.
    const std::string parsed = broker ? broker->host + " " + std::to_string(broker->port) +
                                            (broker->tls ? " tls" : " plain")
                                      : why;
    EXPECT_EQ(parsed, c.expected) << c.url;
  }
}

}  // namespace
}  // namespace kz3::link
