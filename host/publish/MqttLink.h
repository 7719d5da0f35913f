// One connection to an MQTT broker, kept up in the background by the client library's own thread
// (reconnecting with a growing delay). The monitor's thread publishes and, between rounds, takes
// what happened meanwhile: a new connection (the retained state must be published again: the
// broker may have restarted without it) and the messages the broker acknowledged.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/Result.h"
#include "link/NodeUrl.h"

struct mosquitto;
struct mosquitto_message;

namespace kz3 {

struct BrokerLogin {
  std::string username;
  std::string password;
};

// "USERNAME:PASSWORD" on the first line of file (the password may hold ':'), refused unless the
// file is ours and nobody else may read it (0600 or 0400); else KZ3_MQTT_USERNAME and
// KZ3_MQTT_PASSWORD from the environment; else none.
Result<std::optional<BrokerLogin>> ReadBrokerLogin(const std::string& file);

// A message that came on a topic listened to.
struct ReceivedMessage {
  std::string topic, payload;
  bool retained = false;
  // Came while kMaxWaiting others waited: never carried out, and its payload kept only when at
  // most kMaxKeptValue bytes (else "(N bytes)").
  bool overflow = false;
};

struct BrokerOptions {
  link::BrokerAddress address;
  std::string caFile;  // mqtts: the authority the broker's certificate must chain to
  std::optional<BrokerLogin> login;
  std::string clientId;
  // Published retained by the broker when this client goes away without saying so.
  std::string willTopic, willPayload;
  int keepAliveS = 30;
};

class MqttLink {
 public:
  // Starts connecting; a broker that is down is no error (the link keeps trying). An error when
  // the options cannot be used (a CA file that cannot be read, a client the library refuses).
  static Result<std::unique_ptr<MqttLink>> Open(const BrokerOptions& options);
  ~MqttLink();  // disconnects cleanly: the will is not published
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  bool Connected() const;
  // How many times the broker accepted the connection; a change means "publish the state again".
  std::uint64_t Connections() const;
  // Why the last connection attempt failed, for people; empty while connected.
  std::string LastProblem() const;
  // Where the connection stands, for the monitor to say when it changes.
  enum class State {
    kNotYet,     // no connection yet: the broker has not answered (or cannot be reached)
    kConnected,
    kRefused,    // the broker answered and refused (a wrong login, a client it will not take)
    kLost,       // connected once, lost since: reconnecting
  };
  State CurrentState() const;

  // The message's id while it is on its way (QoS 1: until the broker acknowledges it); nullopt
  // when it could not be handed to the library (not connected).
  std::optional<int> Publish(const std::string& topic, const std::string& payload, int qos,
                             bool retain);
  // The ids acknowledged since the last call.
  std::vector<int> TakeAcknowledged();
  // Whether messages handed over still wait to be written to the broker.
  bool Writing() const;

  // Subscribes to filter (QoS 1) on this and every later connection; what comes there waits
  // for TakeReceived: at most kMaxWaiting messages whole, then kMaxKept in all with only their
  // topics (overflow: answered, never carried out); beyond that dropped and counted.
  void Listen(const std::string& filter);
  std::vector<ReceivedMessage> TakeReceived();
  std::size_t Dropped() const;
  static constexpr std::size_t kMaxWaiting = 100;
  static constexpr std::size_t kMaxKept = 10 * kMaxWaiting;
  static constexpr std::size_t kMaxKeptValue = 32;  // overflow topics kept to be answered

  // The topics under filter that hold a retained message now, waited for at most timeoutMs.
  // syncTopic is one of our own the broker lets us publish and read (the end of the list).
  std::vector<std::string> RetainedTopics(const std::string& filter, const std::string& syncTopic,
                                          int timeoutMs);

 private:
  explicit MqttLink(mosquitto* client);
  static void OnConnect(mosquitto*, void* self, int code);
  static void OnDisconnect(mosquitto*, void* self, int code);
  static void OnPublish(mosquitto*, void* self, int id);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

  mosquitto* client_;
  mutable std::mutex mutex_;
  bool connected_ = false;
  std::uint64_t connections_ = 0;
  std::string problem_ = "not connected yet";
  State state_ = State::kNotYet;
  std::vector<int> acknowledged_;
  std::set<std::string> retained_;  // while RetainedTopics listens
  std::string syncTopic_;
  bool synced_ = false;
  std::string listenFilter_;
  std::vector<ReceivedMessage> received_;
  std::size_t dropped_ = 0;
};

}  // namespace kz3
