/*
 * Reads node, server, unit range and broker URLs into addresses, and writes node and simulated
 * URLs back as text. The parsers share Reader, which takes scheme, host and port according to a
 * Form; each parser then decides what may follow the "/". On failure a parser returns an empty
 * result with one line in why. Simulated URLs are handled apart from this, by prefix and number
 * alone, and give no message.
 */
#include "link/NodeUrl.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "common/QuotedText.h"

namespace kz3::link {
namespace {

constexpr std::string_view kScheme = "modbus://";
constexpr std::string_view kBrokerScheme = "mqtt://";
constexpr std::string_view kTlsBrokerScheme = "mqtts://";
// Enough of a URL that the part at fault is seen in it.
constexpr std::size_t kShownUrlBytes = 80;
// The numbers are spelled out here, while Reader::Unit checks against kFirstUnit and kLastUnit;
// both must agree.
constexpr const char* kUnit = "a unit (1 to 247)";

// What a URL is read as: its name in messages and its pattern.
struct Form {
  const char* name;
  const char* pattern;
  // The node, server and range forms rely on these defaults; the broker forms name their own
  // scheme and port.
  std::string_view scheme = kScheme;
  int defaultPort = kDefaultPort;
};
constexpr Form kNodeForm{"a node URL", "modbus://HOST[:PORT]/UNIT"};
constexpr Form kServerForm{"a server URL", "modbus://HOST[:PORT]"};
constexpr Form kRangeForm{"a node URL", "modbus://HOST[:PORT]/UNIT or /FIRST-LAST"};
constexpr Form kBrokerForm{"a broker URL", "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]",
                           kBrokerScheme, kBrokerPort};
constexpr Form kTlsBrokerForm{"a broker URL", "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]",
                              kTlsBrokerScheme, kTlsBrokerPort};

// A decimal number from min to max, digits only.
std::optional<int> Decimal(std::string_view text, int min, int max) {
  // Six characters cannot overflow an int. The first one is checked because from_chars would
  // accept a minus sign. Leading zeros pass: "007" is 7.
  if (text.empty() || text.size() > 6 || text.front() < '0' || text.front() > '9')
    return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "50x" is caught by its end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

// Checks length and characters only, not whether the name makes sense. An IPv6 literal fails:
// Server cuts "[::1]" at its first colon, and "[" is no host character.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

// One URL being read, and the one form of its errors.
class Reader {
 public:
  // Keeps references only, so url, form and why must outlive the reader. The path that Server
  // returns is a view into url as well.
  Reader(const std::string& url, const Form& form, std::string& why)
      : url_(url), form_(form), why_(why) {}

  // The part at fault, what it should be, and where it is.
  bool Fail(std::string_view part, std::string_view what) {
    why_ = ShownToken(part) + " is not " + std::string(what) + " in " +
           QuotedText(url_, kShownUrlBytes);
    return false;
  }
  // A URL wrong as a whole.
  bool FailWhole(std::string_view what) {
    why_ = QuotedText(url_, kShownUrlBytes) + " " + std::string(what) + " (" + form_.pattern + ")";
    return false;
  }

  // The scheme, host and port into address; the text after the server's "/" into path (nullopt
  // without one).
  bool Server(NodeAddress& address, std::optional<std::string_view>& path) {
    std::string_view rest(url_);
    if (!rest.starts_with(form_.scheme)) return FailWhole(std::string("is not ") + form_.name);
    rest.remove_prefix(form_.scheme.size());
    address.port = form_.defaultPort;
    const std::size_t slash = rest.find('/');
    const std::string_view server = rest.substr(0, slash);
    const std::size_t colon = server.find(':');
    const std::string_view host = server.substr(0, colon);
    if (!IsHostName(host)) return Fail(host, "a host name or IPv4 address");
    address.host = std::string(host);
    if (colon != std::string_view::npos) {
      const std::string_view port = server.substr(colon + 1);
      const std::optional<int> number = Decimal(port, 1, 65535);
      if (!number) return Fail(port, "a port (1 to 65535)");
      address.port = *number;
    }
    path.reset();
    if (slash != std::string_view::npos) path = rest.substr(slash + 1);
    return true;
  }

  bool Unit(std::string_view text, int& unit) {
    const std::optional<int> number = Decimal(text, kFirstUnit, kLastUnit);
    if (!number) return Fail(text, kUnit);
    unit = *number;
    return true;
  }

 private:
  const std::string& url_;
  const Form& form_;
  std::string& why_;
};

}  // namespace

std::optional<NodeAddress> ParseNodeUrl(const std::string& url, std::string& why) {
  Reader reader(url, kNodeForm, why);
  NodeAddress address;
  std::optional<std::string_view> path;
  if (!reader.Server(address, path)) return std::nullopt;
  if (!path) {
    reader.FailWhole("names no unit");
    return std::nullopt;
  }
  // The path is everything after the first slash, so "7/" or "7?x" fails as a unit, and so does an
  // empty path.
  if (!reader.Unit(*path, address.unit)) return std::nullopt;
  return address;
}

std::optional<NodeAddress> ParseServerUrl(const std::string& url, std::string& why) {
  Reader reader(url, kServerForm, why);
  NodeAddress address;
  std::optional<std::string_view> path;
  if (!reader.Server(address, path)) return std::nullopt;
  // A lone "/" at the end is accepted.
  if (path && !path->empty()) {
    reader.Fail(url.substr(url.size() - path->size() - 1),
                "part of a server URL (modbus://HOST[:PORT])");
    return std::nullopt;
  }
  return address;
}

std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url, std::string& why) {
  // A login in the URL would be on the command line for every user of the machine to read: it
  // is refused without quoting it.
  const std::size_t authority = url.find("://");
  // An "@" counts only before the first "/" of what follows "://"; with no such slash, find gives
  // npos and any "@" after the scheme counts. This has to run before the Reader, whose messages
  // quote the URL.
  if (authority != std::string::npos &&
      url.find('@', authority) < url.find('/', authority + 3)) {
    why = "a broker URL takes no login (every user of this machine could read it); give it in "
          "--mqtt-credentials FILE";
    return std::nullopt;
  }
  const bool tls = url.starts_with(kTlsBrokerScheme);
  Reader reader(url, tls ? kTlsBrokerForm : kBrokerForm, why);
  NodeAddress address;
  std::optional<std::string_view> path;
  if (!reader.Server(address, path)) return std::nullopt;
  if (path && !path->empty()) {
    reader.Fail(url.substr(url.size() - path->size() - 1), "part of a broker URL");
    return std::nullopt;
  }
  return BrokerAddress{address.host, address.port, tls};
}

// "/3-5" gives units 3, 4 and 5, and "/3" gives one. "/3-", "/-5" and "/5-3" fail with an empty
// list, so an empty list always comes with a message in why.
std::vector<NodeAddress> ParseUnitRange(const std::string& url, std::string& why) {
  Reader reader(url, kRangeForm, why);
  NodeAddress first;
  std::optional<std::string_view> path;
  if (!reader.Server(first, path)) return {};
  if (!path) {
    reader.FailWhole("names no unit");
    return {};
  }
  const std::size_t dash = path->find('-');
  int last = 0;
  if (!reader.Unit(path->substr(0, dash), first.unit)) return {};
  if (dash == std::string_view::npos) return {first};
  if (!reader.Unit(path->substr(dash + 1), last)) return {};
  if (last < first.unit) {
    reader.Fail(*path, "a unit range (FIRST-LAST, FIRST up to LAST)");
    return {};
  }
  std::vector<NodeAddress> nodes;
  // The nodes share host and port and come in ascending order; Unit has bounded both ends, which
  // also bounds the list.
  for (NodeAddress node = first; node.unit <= last; ++node.unit) nodes.push_back(node);
  return nodes;
}

// The port is written even when it is the default, so an address reads the same whether or not its
// URL named one.
std::string NodeUrl(const NodeAddress& address) {
  return std::string(kScheme) + address.host + ":" + std::to_string(address.port) + "/" +
         std::to_string(address.unit);
}

// Looks at the prefix alone; the number after it may still be missing or wrong.
bool IsSimulatedUrl(const std::string& url) {
  return url.rfind(kSimulatedScheme, 0) == 0;
}

// nullopt stands both for another scheme and for a bad number; IsSimulatedUrl tells them apart.
std::optional<int> SimulatedNumber(const std::string& url, int most) {
  if (!IsSimulatedUrl(url)) return std::nullopt;
  const std::string digits = url.substr(std::string(kSimulatedScheme).size());
  // Nine digits fit an int, so stoi cannot throw.
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int number = std::stoi(digits);
  if (number < 1 || number > most) return std::nullopt;
  return number;
}

// The number is not checked; SimulatedNumber reads it back only from 1 to its caller's most.
std::string SimulatedUrl(int number) {
  return kSimulatedScheme + std::to_string(number);
}

}  // namespace kz3::link
