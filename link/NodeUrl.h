// The one grammar of node URLs: a node "modbus://HOST[:PORT]/UNIT", a server or gateway
// "modbus://HOST[:PORT]" and a range of units behind one "modbus://HOST[:PORT]/FIRST-LAST".
// HOST is a host name or dotted IPv4 address, PORT 1 to 65535 (1502 when left out), UNIT 1 to 247.
// A message broker is "mqtt://HOST[:PORT]" (1883 when left out) or, over TLS,
// "mqtts://HOST[:PORT]" (8883).
// A refused URL gets one line that quotes the part at fault and then the whole URL:
//   "7O" is not a unit (1 to 247) in "modbus://127.0.0.1:33957/7O"
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/RegisterMap.h"

namespace kz3::link {

// Where a node is.
struct NodeAddress {
  std::string host;
  int port = kDefaultPort;
  int unit = kFirstUnit;
};

// A node's address, or nullopt with why saying what is wrong with the URL.
std::optional<NodeAddress> ParseNodeUrl(const std::string& url, std::string& why);
// A server's host and port (the unit is kFirstUnit); a trailing "/" is allowed.
std::optional<NodeAddress> ParseServerUrl(const std::string& url, std::string& why);
inline constexpr int kBrokerPort = 1883;
inline constexpr int kTlsBrokerPort = 8883;
struct BrokerAddress {
  std::string host;
  int port = kBrokerPort;
  bool tls = false;
};
std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url, std::string& why);

// Simulated nodes, in the host's process: "sim" is one, "sim:N" node N (from 1) of several,
// and as a monitor's --nodes "sim:N" stands for sim:1 to sim:N.
inline constexpr const char* kSimulatedScheme = "sim:";
bool IsSimulatedUrl(const std::string& url);
// "sim:N": N, when it is a whole number from 1 to most; nullopt otherwise.
std::optional<int> SimulatedNumber(const std::string& url, int most);
std::string SimulatedUrl(int number);

// The nodes a node URL or a unit range names, in unit order; empty with why when it names none.
std::vector<NodeAddress> ParseUnitRange(const std::string& url, std::string& why);

// The URL of an address, with the port always written.
std::string NodeUrl(const NodeAddress& address);

}  // namespace kz3::link
