// What the MQTT benchmarks share: a folder of the run's own, Debian's mosquitto started on a free
// port of 127.0.0.1 (tests/publish/Broker.h), and a subscriber that notes when each message came.
#pragma once

#include <mosquitto.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "publish/Broker.h"

namespace kz3bench {

using namespace std::chrono_literals;

// A folder of the run's own: the broker's config, the registry, the list, the history.
class Folder {
 public:
  explicit Folder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("kz3-bench-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// No message dropped for a subscriber that falls behind: a round is thousands at once.
inline std::unique_ptr<kz3::test::Broker> StartBroker(const Folder& folder) {
  auto broker = std::make_unique<kz3::test::Broker>(
      folder.Path(), "allow_anonymous true\nmax_queued_messages 0\n");
  return broker->Running() ? std::move(broker) : nullptr;
}

// Node i's label in the list, and so its topic level: room-0001 for node 0.
inline std::string NodeLabel(int i) {
  char label[24];
  std::snprintf(label, sizeof label, "room-%04d", i + 1);
  return label;
}

struct Arrival {
  std::string topic, payload;
  std::chrono::steady_clock::time_point at;
};

// A libmosquitto subscriber of filter (QoS 1, as a dashboard subscribes) that notes when each
// message arrived.
class Watcher {
 public:
  Watcher(int port, std::string filter) : filter_(std::move(filter)) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int code) {
      if (code == 0)
        mosquitto_subscribe(client, nullptr, static_cast<Watcher*>(self)->filter_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<Watcher*>(self)->Note({});
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      static_cast<Watcher*>(self)->Note(
          Arrival{m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen),
                  std::chrono::steady_clock::now()});
    });
    ok_ = mosquitto_connect(client_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
          mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
  }
  ~Watcher() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Subscribed, at most limit.
  bool Ready(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return ok_ && changed_.wait_for(lock, limit, [this] { return subscribed_; });
  }
  // Until count messages arrived since the last Take, at most limit; whether they did.
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return arrived_.size() >= count; });
  }
  // Until nothing arrived for quiet, at most limit.
  void WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + limit;
    for (std::size_t seen = Count(); std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(quiet);
      if (Count() == seen) return;
      seen = Count();
    }
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return arrived_.size();
  }
  std::vector<Arrival> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(arrived_, {});
  }

 private:
  void Note(Arrival arrival) {
    std::lock_guard lock(mutex_);
    if (arrival.topic.empty()) {
      subscribed_ = true;
    } else {
      arrived_.push_back(std::move(arrival));
    }
    changed_.notify_all();
  }

  std::string filter_;
  mosquitto* client_ = nullptr;
  bool ok_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool subscribed_ = false;
  std::vector<Arrival> arrived_;
};

}  // namespace kz3bench
