/*
 * Lets two threads share one mosquitto client: the library's thread runs the On... callbacks,
 * which record what happened under mutex_, and the caller's thread collects it through the getters
 * and the Take... methods. Open sets the options before it starts that thread, and each callback
 * gets its link back through the client's user data. Incoming messages are sorted by topic into a
 * sync mark, commands waiting for TakeReceived, or retained topics gathered for RetainedTopics.
 */
#include "host/publish/MqttLink.h"

#include <mosquitto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace kz3 {
namespace {

void InitLibraryOnce() {
  static const int done = [] {
    mosquitto_lib_init();
    return 0;
  }();
  (void)done;
}

std::string ConnectProblem(int code) {
  if (code == 0) return "";
  return std::string("the broker refused the connection: ") + mosquitto_connack_string(code);
}

}  // namespace

Result<std::optional<BrokerLogin>> ReadBrokerLogin(const std::string& file) {
  if (file.empty()) {
    const char* user = std::getenv("KZ3_MQTT_USERNAME");
    const char* password = std::getenv("KZ3_MQTT_PASSWORD");
    if (!user || !*user) return std::optional<BrokerLogin>();
    return std::optional<BrokerLogin>(BrokerLogin{user, password ? password : ""});
  }
  struct stat info {};
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return Error{"cannot read the broker credentials " + file};
  // 077 keeps the group and other bits: mode 0640 leaves 040 and is refused, 0600 leaves 0 and
  // passes.
  if (info.st_uid != geteuid() || (info.st_mode & 077) != 0)
    return Error{"the broker credentials " + file +
                 " may be read by others; make it yours and mode 0600 (chmod 600)"};
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return Error{"cannot read the broker credentials " + file};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The first colon splits, so "user:a:b" gives the name "user" and the password "a:b"; a colon at
  // position 0 would mean an empty name and is refused.
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0)
    return Error{"the broker credentials " + file + " do not start with USERNAME:PASSWORD"};
  return std::optional<BrokerLogin>(BrokerLogin{line.substr(0, colon), line.substr(colon + 1)});
}

Result<std::unique_ptr<MqttLink>> MqttLink::Open(const BrokerOptions& options) {
  InitLibraryOnce();
  mosquitto* client = mosquitto_new(options.clientId.c_str(), true, nullptr);
  if (!client) return Error{"cannot make an MQTT client"};
  // From here the link owns the client, so each early error return below frees it through the
  // destructor.
  std::unique_ptr<MqttLink> link(new MqttLink(client));
  mosquitto_user_data_set(client, link.get());
  mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(client, OnConnect);
  mosquitto_disconnect_callback_set(client, OnDisconnect);
  mosquitto_publish_callback_set(client, OnPublish);
  mosquitto_message_callback_set(client, OnMessage);
  mosquitto_reconnect_delay_set(client, 1, 30, true);
  if (options.login &&
      mosquitto_username_pw_set(client, options.login->username.c_str(),
                                options.login->password.c_str()) != MOSQ_ERR_SUCCESS)
    return Error{"the broker credentials cannot be used"};
  // A will travels inside the CONNECT packet, so it has to be set before the connection starts.
  // Retained, it also reaches those who subscribe after it was published.
  if (!options.willTopic.empty() &&
      mosquitto_will_set(client, options.willTopic.c_str(),
                         static_cast<int>(options.willPayload.size()), options.willPayload.data(),
                         1, true) != MOSQ_ERR_SUCCESS)
    return Error{"cannot set the monitor's last will on " + options.willTopic};
  if (options.address.tls) {
    if (options.caFile.empty()) return Error{"an mqtts:// broker needs --mqtt-ca FILE"};
    if (access(options.caFile.c_str(), R_OK) != 0)
      return Error{"cannot read the certificate authority " + options.caFile};
    if (mosquitto_tls_set(client, options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr) !=
        MOSQ_ERR_SUCCESS)
      return Error{"cannot use the certificate authority " + options.caFile};
  }
  // The thread first, then the connection: a first attempt that fails (the broker down) is then
  // retried by the thread, with the delays above.
  if (mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS)
    return Error{"cannot start the MQTT client's thread"};
  mosquitto_connect_async(client, options.address.host.c_str(), options.address.port,
                          options.keepAliveS);
  return link;
}

MqttLink::MqttLink(mosquitto* client) : client_(client) {}

MqttLink::~MqttLink() {
  // The thread has to be gone before mosquitto_destroy: it uses the client, and its callbacks
  // write to this object.
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
}

void MqttLink::OnConnect(mosquitto*, void* self, int code) {
  auto* link = static_cast<MqttLink*>(self);
  std::lock_guard lock(link->mutex_);
  link->connected_ = code == 0;
  link->problem_ = ConnectProblem(code);
  link->state_ = code == 0 ? State::kConnected : State::kRefused;
  if (code == 0) ++link->connections_;
  // The session is clean: a subscription lasts one connection.
  if (code == 0 && !link->listenFilter_.empty())
    mosquitto_subscribe(link->client_, nullptr, link->listenFilter_.c_str(), 1);
}

// Code 0 means this side asked for the disconnect, so only another code counts as a loss.
// connected_ is cleared last because the test needs its old value.
void MqttLink::OnDisconnect(mosquitto*, void* self, int code) {
  auto* link = static_cast<MqttLink*>(self);
  std::lock_guard lock(link->mutex_);
  // After a refusal the library disconnects too; the refusal is the reason worth keeping.
  if (link->connected_ && code != 0) {
    link->problem_ = "the connection to the broker was lost";
    link->state_ = State::kLost;
  }
  link->connected_ = false;
}

// The library calls this for QoS 0 too, once the message is written, so the list also holds ids
// nobody waits for; whoever takes it has to skip those.
void MqttLink::OnPublish(mosquitto*, void* self, int id) {
  auto* link = static_cast<MqttLink*>(self);
  std::lock_guard lock(link->mutex_);
  link->acknowledged_.push_back(id);
}

// Runs on the library's thread. What is kept is copied, because the library frees the message
// after the callback; an empty payload can come as null, hence the checks.
void MqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* link = static_cast<MqttLink*>(self);
  std::lock_guard lock(link->mutex_);
  const std::string topic = message->topic;
  bool listened = false;
  if (!link->listenFilter_.empty())
    mosquitto_topic_matches_sub(link->listenFilter_.c_str(), message->topic, &listened);
  if (topic == link->syncTopic_) {
    link->synced_ = true;
  } else if (listened) {
    // A flood is answered, not carried out: past kMaxWaiting only the topic is kept, so that
    // its sender hears why; past kMaxKept it is dropped and counted.
    if (link->received_.size() >= kMaxKept) {
      // If nothing is taken meanwhile, messages 1 to 100 are kept whole, 101 to 1000 are marked as
      // overflow, and the 1001st ends here.
      ++link->dropped_;
      return;
    }
    const char* payload = static_cast<const char*>(message->payload);
    if (link->received_.size() >= kMaxWaiting) {
      // A short value is kept, so that its answer says which command it answers.
      const std::size_t size = payload ? static_cast<std::size_t>(message->payloadlen) : 0;
      link->received_.push_back(
          {topic,
           size <= kMaxKeptValue ? std::string(payload ? payload : "", size)
                                 : "(" + std::to_string(size) + " bytes)",
           message->retain, true});
      return;
    }
    link->received_.push_back(
        {topic, std::string(payload ? payload : "", payload ? message->payloadlen : 0),
         message->retain, false});
  } else if (message->retain && message->payloadlen > 0) {
    // The broker sets the retain flag on stored messages sent for a new subscription, not on live
    // ones, so only topics with stored state get here.
    link->retained_.insert(topic);
  }
}

bool MqttLink::Connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

std::uint64_t MqttLink::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

MqttLink::State MqttLink::CurrentState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string MqttLink::LastProblem() const {
  std::lock_guard lock(mutex_);
  return connected_ ? std::string() : problem_;
}

std::optional<int> MqttLink::Publish(const std::string& topic, const std::string& payload, int qos,
                                     bool retain) {
  int id = 0;
  const int status = mosquitto_publish(
      client_, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
  if (status != MOSQ_ERR_SUCCESS) return std::nullopt;
  return id;
}

bool MqttLink::Writing() const {
  return mosquitto_want_write(client_);
}

std::vector<int> MqttLink::TakeAcknowledged() {
  std::lock_guard lock(mutex_);
  std::vector<int> ids;
  ids.swap(acknowledged_);
  return ids;
}

// mutex_ makes this and OnConnect take turns: before a connection the filter is only stored and
// OnConnect subscribes, after it this call does. A connection made at the same moment therefore
// cannot miss the filter.
void MqttLink::Listen(const std::string& filter) {
  std::lock_guard lock(mutex_);
  listenFilter_ = filter;
  if (connected_) mosquitto_subscribe(client_, nullptr, listenFilter_.c_str(), 1);
}

std::vector<ReceivedMessage> MqttLink::TakeReceived() {
  std::lock_guard lock(mutex_);
  std::vector<ReceivedMessage> taken;
  taken.swap(received_);
  return taken;
}

std::size_t MqttLink::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// Blocks the caller until the sync message or the time limit; after a timeout the list may be
// incomplete. It must not be called from a callback: the library's thread would wait for a message
// only it can deliver.
std::vector<std::string> MqttLink::RetainedTopics(const std::string& filter,
                                                  const std::string& syncTopic, int timeoutMs) {
  {
    // Cleared before subscribing, so that a sync mark left by an earlier call cannot end this one
    // at once. The lock is released again because OnMessage needs it to fill the set.
    std::lock_guard lock(mutex_);
    retained_.clear();
    synced_ = false;
    syncTopic_ = syncTopic;
  }
  // Retained messages are sent on subscribing, before anything published after it: a message of
  // our own on a second subscription marks the end of them.
  mosquitto_subscribe(client_, nullptr, filter.c_str(), 0);
  mosquitto_subscribe(client_, nullptr, syncTopic_.c_str(), 0);
  // Empty, QoS 0 and not retained: it leaves nothing stored on the broker, and OnMessage looks
  // only at its topic.
  mosquitto_publish(client_, nullptr, syncTopic_.c_str(), 0, nullptr, 0, false);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (synced_ || std::chrono::steady_clock::now() >= end) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  mosquitto_unsubscribe(client_, nullptr, filter.c_str());
  mosquitto_unsubscribe(client_, nullptr, syncTopic_.c_str());
  std::lock_guard lock(mutex_);
  return {retained_.begin(), retained_.end()};
}

}  // namespace kz3
