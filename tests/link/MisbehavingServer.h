// A Modbus TCP server in the test's own process, on 127.0.0.1 port 0, that serves simulated nodes
// as the register map says except where the test makes it misbehave: an answer changed before
// it goes out, an answer dripped a byte at a time, lengths and kinds other than the catalogue's.
// Every thread it starts ends when it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/ModbusClient.h"

namespace kz3::test {

using Frame = std::vector<std::uint8_t>;

// Where the fields of a Modbus TCP frame are.
inline constexpr std::size_t kTransactionAt = 0, kProtocolAt = 2, kLengthAt = 4, kUnitAt = 6,
                             kFunctionAt = 7;

struct Misbehaviour {
  // Sees each request and its answer (whole frames) and may change the answer; an answer left
  // empty closes the connection instead.
  std::function<void(const Frame& request, Frame& answer)> tamper;
  int dripMs = 0;              // the answer a byte at a time, this far apart
  std::map<int, int> lengths;  // value -> the length the nodes report for it
  std::map<int, int> kinds;    // value -> the kind the nodes report for it
};

// The length field made to fit what follows it.
void FitLength(Frame& frame);

class MisbehavingServer {
 public:
  // Units 1 to units, named "Room 1", "Room 2", ... unless names gives another.
  explicit MisbehavingServer(Misbehaviour how, int units = 1,
                             const std::map<int, std::string>& names = {});
  ~MisbehavingServer();
  MisbehavingServer(const MisbehavingServer&) = delete;
  MisbehavingServer& operator=(const MisbehavingServer&) = delete;

  int Port() const { return port_; }
  std::string Url(int unit = 1) const;
  link::NodeAddress Address(int unit = 1) const { return {"127.0.0.1", port_, unit}; }
  int Requests() const { return requests_; }

 private:
  class Node;
  void Accept();
  void Serve(int fd);
  // The register map's answer to a whole request frame.
  Frame AnswerTo(const Frame& request);
  bool Stopping() const { return stopping_; }

  Misbehaviour how_;
  std::mutex nodesMutex_;
  std::vector<std::unique_ptr<Node>> nodes_;
  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::atomic<bool> stopping_ = false;
  std::atomic<int> requests_ = 0;
  std::mutex connectionsMutex_;
  std::list<std::jthread> connections_;
  std::jthread acceptor_;
};

}  // namespace kz3::test
