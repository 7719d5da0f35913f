#pragma once
// Debian's mosquitto broker, started on a free port of 127.0.0.1 with a config of the test's own
// (no persistence, nothing from /etc), and a libmosquitto subscriber that records what arrives.
// Every wait is bounded; the broker is stopped when the object goes.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Process.h"

struct mosquitto;
struct mosquitto_message;

namespace kz3::test {

using namespace std::chrono_literals;

class Broker {
 public:
  // extraConfig: lines added to the listener's config (password_file, acl_file, certificates).
  // With keepSessions, subscribers' sessions and their queued messages outlive a restart (saved
  // in folder), as a broker with persistence keeps them.
  explicit Broker(const std::string& folder, std::string extraConfig = "allow_anonymous true\n",
                  bool keepSessions = false);
  ~Broker();
  bool Running() const { return process_.has_value(); }
  int Port() const { return port_; }
  // Stops it and starts it again on the same port; it has forgotten every retained message.
  bool Restart();
  void Stop();

 private:
  bool Start();
  std::string folder_, config_;
  bool keepSessions_ = false;
  int port_ = 0;
  std::optional<Process> process_;
};

struct Arrived {
  std::string topic, payload;
  bool retained = false;
};

class Subscriber {
 public:
  // With an id, a session the broker keeps while it is away (QoS 1 messages queued for it).
  Subscriber(int port, const std::string& filter, const std::string& user = "",
             const std::string& password = "", const std::string& id = "");
  ~Subscriber();
  bool Connected();
  std::vector<Arrived> Messages();
  // Waits at most limit until ready(Messages()) holds.
  bool WaitFor(const std::function<bool(const std::vector<Arrived>&)>& ready,
               std::chrono::milliseconds limit = 10s);
  // The last payload of topic, nullopt when none came.
  std::optional<std::string> Last(const std::string& topic);

 private:
  static void OnMessage(mosquitto*, void*, const mosquitto_message*);
  static void OnConnect(mosquitto*, void*, int);
  mosquitto* client_;
  std::string filter_;
  std::mutex mutex_;
  std::atomic<bool> connected_{false};
  std::vector<Arrived> messages_;
};

// A port of 127.0.0.1 nobody listens on now.
int FreePort();

}  // namespace kz3::test
