// The HTTP server of `pesadora-lab serve`: cpp-httplib's request handling on connections of
// its own, each read under limits and a deadline, so that no client can hold the server's
// memory, its threads or its end.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

namespace lab::serve {

// A request's head: at most this many bytes and header lines (Go's net/http and nginx bound
// them alike); past either, 431 and the connection closed.
inline constexpr std::size_t MAX_HEAD_BYTES = std::size_t{64} * 1024;
inline constexpr int MAX_HEADERS = 100;
// A body, with or without a length, chunked or not: past it, the request is refused.
inline constexpr std::size_t MAX_BODY = std::size_t{1024} * 1024;
// At most this many connections at once, each on a thread of its own. A newcomer beyond them
// closes the oldest connection still sending its head (idle or slow); when every one is past
// its head (waits, event streams), the newcomer is answered 503 at once.
inline constexpr int MAX_CONNECTIONS = 256;
// A connection that sends nothing for this long is closed; a request must have arrived whole
// within REQUEST_SECONDS of the connection, and a write must go out within WRITE_SECONDS.
inline constexpr int IDLE_SECONDS = 2;
inline constexpr int REQUEST_SECONDS = 5;
inline constexpr int WRITE_SECONDS = 5;

class Server : public httplib::Server {
public:
  Server();
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  Server(Server&&) = delete;
  Server& operator=(Server&&) = delete;

  // Ends the listener and, within a tenth of a second, every read and write under way.
  void halt();
  [[nodiscard]] bool halted() const { return halted_; }

  // A connection while it sends its head, which a newcomer may close.
  struct Reading {
    socket_t sock;
    bool listed = false;
    std::list<Reading*>::iterator at;
  };
  void reading(Reading& r);
  void past_head(Reading& r);
  bool close_oldest_reading();

private:
  bool process_and_close_socket(socket_t sock) override;

  std::atomic<bool> halted_{false};
  std::mutex reading_m_;
  std::list<Reading*> reading_; // oldest first
};

// Whether the client of the request being handled on this thread has closed its connection
// (or the server is ending): a long wait for it is given up.
bool client_gone();

} // namespace lab::serve
