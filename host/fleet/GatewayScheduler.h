// Which node goes next when many nodes sit behind a few gateways. A gateway fronts a serial bus
// that does one request at a time, so a building is done when its slowest bus is: every bus must
// be kept busy, and none given a second job while another idles with a queue.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kz3 {

class GatewayScheduler {
 public:
  // gatewayOf[i] is node i's gateway (GatewayOf of its URL); at most perGateway of a gateway's
  // nodes run at once.
  GatewayScheduler(const std::vector<std::string>& gatewayOf, int perGateway);

  // "HOST:PORT" of a node URL; the URL itself when it names no network node.
  static std::string GatewayOf(const std::string& url);

  // The node to start now, nullopt when every gateway with work left is full. The gateway chosen
  // has the fewest running, then the most nodes left (the slowest bus decides the end), then the
  // one whose turn came longest ago.
  std::optional<std::size_t> Next();
  // Node i ended; its gateway has room again.
  void Done(std::size_t node);
  // Node i could not get a connection while others of its gateway ran: it goes back to the front
  // of its gateway's queue, and the gateway is given no more at once than it had then (at least 1).
  void Refused(std::size_t node);

  // Whether another node of its gateway ran at any moment since the node started (what makes a
  // refusal the gateway's limit, not the node's silence). Asked before Done or Refused.
  bool Shared(std::size_t node) const { return shared_[node]; }
  std::size_t Busy() const;  // gateways running a node now
  std::size_t Gateways() const { return gateways_.size(); }
  bool Waiting() const;  // nodes not yet started

 private:
  struct Gateway {
    std::vector<std::size_t> queue;  // in list order, taken from the front
    std::size_t taken = 0;           // how much of queue has started
    std::vector<std::size_t> running;  // its nodes started and not yet ended
    int limit = 1;
    std::size_t turn = 0;  // when it last got a node
  };
  static void Ended(Gateway& g, std::size_t node);

  std::vector<Gateway> gateways_;
  std::vector<std::size_t> gatewayIndex_;  // a node's gateway
  std::vector<bool> shared_;               // by node, since its last start
  std::size_t turns_ = 0;
};

}  // namespace kz3
