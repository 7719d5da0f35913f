/*
 * Polls the stop descriptor and the listener on one thread and gives each admitted client a thread
 * that runs ServeConnection. That thread closes its own socket and sets fd to -1, which tells the
 * main thread it can be joined. Only the main thread adds or removes list entries, and mutex_
 * guards them against the client threads. Log has its own mutex, taken after mutex_ where both are
 * held.
 */
#include "server/NodeServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "server/Listener.h"
#include "server/NodeUnits.h"

namespace kz3 {
namespace {

// A connection that could not be accepted keeps the listener readable, so without this pause the
// loop would spin. The pause waits on the stop descriptor, so stopping is not delayed.
constexpr int kAcceptRetryMs = 100;

struct Client {
  int fd = -1;  // -1 once the client's thread has closed it
  std::string peer;
  std::thread thread;
};

// The clients being served. A client's socket is closed only under the lock, so that stopping
// never shuts down a descriptor already reused for something else.
class Clients {
 public:
  Clients(NodeUnits& units, const ConnectionLimits& limits, std::ostream& log)
      : units_(units), limits_(limits), log_(log) {}

  // Finished threads are joined here, when the next client asks for a place, so a closed
  // connection does not count against the limit.
  int Active() {
    std::scoped_lock lock(mutex_);
    JoinFinished();
    return static_cast<int>(clients_.size());
  }

  void Serve(Accepted accepted) {
    std::scoped_lock lock(mutex_);
    Log("client " + accepted.peer + " connected");
    Client& client = clients_.emplace_back(Client{accepted.fd, accepted.peer, {}});
    // The list keeps this reference valid while other clients come and go. Serve still holds the
    // lock, so the new thread cannot mark itself finished before its handle is stored in
    // client.thread.
    client.thread = std::thread([this, &client, fd = accepted.fd] {
      const std::string why = ServeConnection(fd, units_, limits_, stopping_);
      std::scoped_lock lock(mutex_);
      ::close(client.fd);
      client.fd = -1;
      Log("client " + client.peer + " closed: " + why);
    });
  }

  void StopAll() {
    // Set before the shutdowns, so a thread woken by one finds the flag and reports that the
    // server is stopping.
    stopping_ = true;
    {
      std::scoped_lock lock(mutex_);
      for (Client& client : clients_) {
        if (client.fd != -1) ::shutdown(client.fd, SHUT_RDWR);
      }
    }
    // Joined without the lock, since each thread needs it to close its socket before it can end.
    for (Client& client : clients_) client.thread.join();
    clients_.clear();
  }

  void Log(const std::string& line) {
    std::scoped_lock lock(logMutex_);
    log_ << line << std::endl;
  }

 private:
  // Under the lock.
  void JoinFinished() {
    for (auto it = clients_.begin(); it != clients_.end();) {
      if (it->fd == -1) {
        it->thread.join();  // it has only its return left to do
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }

  NodeUnits& units_;
  const ConnectionLimits limits_;
  std::ostream& log_;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::list<Client> clients_;
  std::mutex logMutex_;
};

}  // namespace

void RunServer(Listener& listener, NodeUnits& units, const ServerLimits& limits, int stopFd,
               std::ostream& log) {
  Clients clients(units, limits.connection, log);
  for (;;) {
    pollfd fds[] = {{stopFd, POLLIN, 0}, {listener.Fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) == -1 && errno != EINTR) break;
    // Checked before the listener, so a stop wins over waiting clients. An interrupted poll leaves
    // both revents at 0 and the loop simply polls again.
    if (fds[0].revents != 0) break;
    if ((fds[1].revents & POLLIN) == 0) continue;
    std::optional<Accepted> accepted = listener.Accept();
    if (!accepted) {
      // Out of descriptors, say: the waiting client stays queued; try again a little later.
      pollfd stop{stopFd, POLLIN, 0};
      ::poll(&stop, 1, kAcceptRetryMs);
      continue;
    }
    if (!limits.allow.empty() && !InAny(limits.allow, accepted->address)) {
      clients.Log("client " + accepted->peer + " refused: not in --allow");
      ::close(accepted->fd);
      continue;
    }
    // Only this thread adds clients, so the count cannot grow between this check and Serve.
    if (clients.Active() >= limits.maxClients) {
      clients.Log("client " + accepted->peer + " refused: already " +
                  std::to_string(limits.maxClients) + " clients");
      ::close(accepted->fd);
      continue;
    }
    clients.Serve(std::move(*accepted));
  }
  clients.StopAll();
}

}  // namespace kz3
