/*
 * Runs mosquitto as a child process with a config written for the test, and records what a
 * libmosquitto client receives from it. The broker side picks a port, writes the config, spawns
 * the program and polls the port with plain TCP connects until one is accepted; a restart reuses
 * the port and folder. The subscriber's callbacks run on libmosquitto's network thread and append
 * to a list under a mutex, while the test's thread polls copies of that list until a condition
 * holds or time runs out.
 */
#include "Broker.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace kz3::test {

// Binds to port 0, so the kernel picks an unused port, and reads it back with getsockname. Returns
// 0 when either call fails.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

namespace {

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

Broker::Broker(const std::string& folder, std::string extraConfig, bool keepSessions)
    : folder_(folder), keepSessions_(keepSessions) {
  config_ = std::move(extraConfig);
  // Another process can take the port between FreePort closing it and mosquitto binding it, so
  // each attempt asks for a new one. After five failures process_ stays empty, which Running()
  // reports.
  for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
    port_ = FreePort();
    Start();
  }
}

Broker::~Broker() {
  Stop();
}

bool Broker::Start() {
  const std::string path = folder_ + "/mosquitto.conf";
  // The stream is a temporary, closed at the end of this statement, so the whole config is on disk
  // before the broker reads it.
  std::ofstream(path) << (keepSessions_
                              ? "persistence true\npersistence_location " + folder_ + "/\n"
                              : std::string("persistence false\n"))
                      << "log_dest stderr\nlog_type error\n"
                      // Started as root it would run as its own user, who cannot write here.
                      << (geteuid() == 0 ? "user root\n" : "") << "listener " << port_
                      << " 127.0.0.1\n"
                      << config_;
  SpawnOptions options;
  options.argv = {"/usr/sbin/mosquitto", "-c", path};
  options.err = ChildStream::File(folder_ + "/mosquitto.log");
  options.out = ChildStream::Null();
  Result<Process> spawned = Process::Spawn(std::move(options));
  if (!spawned) return false;
  process_.emplace(std::move(*spawned));
  // Up to 200 tries 10 ms apart, about two seconds; a child that has already ended cuts the wait
  // short.
  for (int i = 0; i < 200; ++i) {
    if (Accepts(port_)) return true;
    if (process_->TryWait()) break;
    std::this_thread::sleep_for(10ms);
  }
  process_.reset();
  return false;
}

void Broker::Stop() {
  if (process_) process_->Stop(5s);
  process_.reset();
}

bool Broker::Restart() {
  Stop();
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (Start()) return true;
    std::this_thread::sleep_for(100ms);  // the port may linger a moment
  }
  return false;
}

Subscriber::Subscriber(int port, const std::string& filter, const std::string& user,
                       const std::string& password, const std::string& id)
    : filter_(filter) {
  mosquitto_lib_init();
  // Without an id the library makes one up, which it allows only for a clean session; with an id
  // the session is not clean, so the broker can keep it.
  client_ = mosquitto_new(id.empty() ? nullptr : id.c_str(), id.empty(), this);
  if (!user.empty()) mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
  mosquitto_connect_callback_set(client_, OnConnect);
  mosquitto_message_callback_set(client_, OnMessage);
  mosquitto_reconnect_delay_set(client_, 1, 1, false);
  mosquitto_connect_async(client_, "127.0.0.1", port, 30);
  mosquitto_loop_start(client_);
}

Subscriber::~Subscriber() {
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
}

void Subscriber::OnConnect(mosquitto* client, void* self, int code) {
  auto* subscriber = static_cast<Subscriber*>(self);
  if (code != 0) return;
  // Subscribing here rather than once in the constructor renews the subscription after every
  // reconnect.
  mosquitto_subscribe(client, nullptr, subscriber->filter_.c_str(), 1);
  std::lock_guard lock(subscriber->mutex_);
  subscriber->connected_ = true;
}

void Subscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* subscriber = static_cast<Subscriber*>(self);
  std::lock_guard lock(subscriber->mutex_);
  // The library frees the message after the callback, so topic and payload are copied, the payload
  // by its length since it need not end in a null.
  subscriber->messages_.push_back(
      {message->topic, std::string(static_cast<const char*>(message->payload), message->payloadlen),
       message->retain});
}

bool Subscriber::Connected() {
  return WaitFor([this](const auto&) { return connected_.load(); }, 5s);
}

std::vector<Arrived> Subscriber::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool Subscriber::WaitFor(const std::function<bool(const std::vector<Arrived>&)>& ready,
                         std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The predicate gets a copy and runs without the mutex held, so it may call Last or Messages
    // itself.
    if (ready(Messages())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

std::optional<std::string> Subscriber::Last(const std::string& topic) {
  std::optional<std::string> last;
  for (const Arrived& message : Messages())
    if (message.topic == topic) last = message.payload;
  return last;
}

}  // namespace kz3::test
