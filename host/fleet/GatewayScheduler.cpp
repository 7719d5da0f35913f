/*
 * Groups nodes by gateway and picks which node starts next, so that no gateway runs more than its
 * limit. The constructor builds one queue per distinct gateway and Next takes from a queue's
 * front. Each node handed out keeps its place until Done or Refused is called for it, and Refused
 * also puts it back to be handed out again. Nothing here locks, so calls must not overlap.
 */
#include "host/fleet/GatewayScheduler.h"

#include <algorithm>
#include <map>

#include "link/NodeUrl.h"

namespace kz3 {

GatewayScheduler::GatewayScheduler(const std::vector<std::string>& gatewayOf, int perGateway) {
  std::map<std::string, std::size_t> index;
  for (std::size_t node = 0; node < gatewayOf.size(); ++node) {
    const auto [at, added] = index.emplace(gatewayOf[node], gateways_.size());
    if (added) {
      gateways_.emplace_back();
      // With a limit of 0 or less Next would pass this gateway over forever and its nodes would
      // never start.
      gateways_.back().limit = std::max(1, perGateway);
    }
    gateways_[at->second].queue.push_back(node);
    gatewayIndex_.push_back(at->second);
  }
  shared_.resize(gatewayOf.size());
}

std::string GatewayScheduler::GatewayOf(const std::string& url) {
  std::string why;
  const std::optional<link::NodeAddress> address = link::ParseNodeUrl(url, why);
  if (!address) return url;
  return address->host + ":" + std::to_string(address->port);
}

std::optional<std::size_t> GatewayScheduler::Next() {
  Gateway* best = nullptr;
  for (Gateway& g : gateways_) {
    const std::size_t left = g.queue.size() - g.taken;
    if (left == 0 || static_cast<int>(g.running.size()) >= g.limit) continue;
    if (best == nullptr) {
      best = &g;
      continue;
    }
    const std::size_t bestLeft = best->queue.size() - best->taken;
    if (g.running.size() != best->running.size() ? g.running.size() < best->running.size()
        : left != bestLeft         ? left > bestLeft
                                   : g.turn < best->turn)
      best = &g;
  }
  if (best == nullptr) return std::nullopt;
  const std::size_t node = best->queue[best->taken++];
  // Counted from 1, so a gateway that has had no turn keeps 0 and wins a full tie.
  best->turn = ++turns_;
  shared_[node] = !best->running.empty();
  for (const std::size_t other : best->running) shared_[other] = true;
  best->running.push_back(node);
  return node;
}

void GatewayScheduler::Ended(Gateway& g, std::size_t node) {
  // The node must be in running: erasing end() is undefined.
  g.running.erase(std::find(g.running.begin(), g.running.end(), node));
}

void GatewayScheduler::Done(std::size_t node) {
  Ended(gateways_[gatewayIndex_[node]], node);
}

void GatewayScheduler::Refused(std::size_t node) {
  Gateway& g = gateways_[gatewayIndex_[node]];
  // Before Ended, while running still counts the refused node: with 3 running the limit drops to
  // 2, the others. It is never raised again.
  g.limit = std::max(1, std::min(g.limit, static_cast<int>(g.running.size()) - 1));
  Ended(g, node);
  // Back to the front: the nodes before it in the queue have all started.
  const auto at =
      std::find(g.queue.begin(), g.queue.begin() + static_cast<std::ptrdiff_t>(g.taken), node);
  if (at != g.queue.end()) {
    // Moves the node to the end of the started part, which then shrinks by one: queue 5 6 7 8 with
    // 3 taken and 5 refused becomes 6 7 5 8 with 2 taken, so 5 is next.
    std::rotate(at, at + 1, g.queue.begin() + static_cast<std::ptrdiff_t>(g.taken));
    --g.taken;
  }
}

std::size_t GatewayScheduler::Busy() const {
  return static_cast<std::size_t>(std::count_if(gateways_.begin(), gateways_.end(),
                                                [](const Gateway& g) { return !g.running.empty(); }));
}

bool GatewayScheduler::Waiting() const {
  return std::any_of(gateways_.begin(), gateways_.end(),
                     [](const Gateway& g) { return g.taken < g.queue.size(); });
}

}  // namespace kz3
