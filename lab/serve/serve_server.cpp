// Connections of `pesadora-lab serve`: a thread for each, up to a bound, and a stream that
// reads under the head's limits and the request's deadline and gives up as the server ends.
#include "lab/serve/serve_server.h"

#include <array>
#include <cctype>
#include <string_view>
#include <thread>

namespace lab::serve {
namespace {
using Clock = std::chrono::steady_clock;
// How often a blocked read or write looks at the deadline and at the server's end.
constexpr long SLICE_USEC = 100000;
// Past the head, what a body may cost in chunk lines besides its bytes.
constexpr std::size_t MAX_AFTER_HEAD = MAX_BODY + std::size_t{64} * 1024;

thread_local socket_t current = INVALID_SOCKET;
thread_local const Server* current_server = nullptr;
thread_local bool refuse_now = false;

void send_all(socket_t sock, std::string_view text) {
  while (!text.empty() && httplib::detail::select_write(sock, 0, SLICE_USEC) > 0) {
    const ssize_t n = httplib::detail::send_socket(sock, text.data(), text.size(), 0);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void refuse_raw(socket_t sock, int status, std::string_view reason, std::string_view why) {
  const std::string body = "{\"error\":\"" + std::string(why) + "\"}\n";
  send_all(sock, "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                     "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
                     "Connection: close\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body);
}

// One connection's bytes: the head counted as it is read, the body bounded, every wait cut
// into slices that look at the deadline and at the server's end.
class Connection final : public httplib::Stream {
public:
  Connection(socket_t sock, Server& server)
      : sock_(sock), server_(server),
        deadline_(Clock::now() + std::chrono::seconds(REQUEST_SECONDS)), entry_{sock, false, {}} {
    server_.reading(entry_);
  }
  ~Connection() override { server_.past_head(entry_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&&) = delete;
  Connection& operator=(Connection&&) = delete;

  bool is_readable() const override {
    return off_ < size_ || httplib::detail::select_read(sock_, 0, 0) > 0;
  }
  bool is_writable() const override {
    return !refused_ && wait_writable() && httplib::detail::is_socket_alive(sock_);
  }
  ssize_t read(char* ptr, std::size_t size) override {
    if (refused_) return -1;
    // A request with neither a length nor chunks has no body (RFC 9112, 6.3): what follows
    // its head is not read.
    if (!in_head_ && !framed_) return 0;
    if (off_ == size_ && !fill()) return -1;
    if (off_ == size_) return 0; // the client closed its side
    std::size_t n = std::min(size, size_ - off_);
    if (!in_head_ || !count_head(ptr, n)) {
      std::copy_n(buf_.data() + off_, n, ptr);
      off_ += n;
      if (!in_head_) after_head_ += n;
    }
    if (refused_) return -1;
    if (after_head_ > MAX_AFTER_HEAD) return -1;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, std::size_t size) override {
    if (refused_) return static_cast<ssize_t>(size); // answered already
    if (!wait_writable()) return -1;
    return httplib::detail::send_socket(sock_, ptr, size, 0);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    httplib::detail::get_remote_ip_and_port(sock_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    httplib::detail::get_local_ip_and_port(sock_, ip, port);
  }
  socket_t socket() const override { return sock_; }

private:
  // Waits for bytes within the gap allowed and the request's deadline; false when none came.
  bool fill() {
    const auto idle_end = Clock::now() + std::chrono::seconds(IDLE_SECONDS);
    for (;;) {
      const auto now = Clock::now();
      if (server_.halted() || now >= deadline_ || now >= idle_end) return false;
      const ssize_t r = httplib::detail::select_read(sock_, 0, SLICE_USEC);
      if (r < 0) return false;
      if (r == 0) continue;
      const ssize_t n = httplib::detail::read_socket(sock_, buf_.data(), buf_.size(), 0);
      if (n < 0) return false;
      off_ = 0;
      size_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  // Copies up to `n` bytes of the head, stopping after its blank line; false when none.
  bool count_head(char* ptr, std::size_t& n) {
    std::size_t i = 0;
    while (i < n && in_head_) {
      const char c = buf_[off_ + i];
      ptr[i++] = c;
      ++head_bytes_;
      if (c == '\n') {
        framed_ = framed_ || frames_body();
        if (line_ <= 1) { // "\r\n" alone ends the head
          in_head_ = false;
          server_.past_head(entry_);
        }
        ++lines_;
        line_ = 0;
      } else {
        if (line_ < name_.size()) name_[line_] = static_cast<char>(std::tolower(c));
        ++line_;
      }
    }
    off_ += i;
    n = i;
    if (head_bytes_ > MAX_HEAD_BYTES || lines_ > MAX_HEADERS + 1) {
      refused_ = true;
      refuse_raw(sock_, 431, "Request Header Fields Too Large",
                 "the request's headers are too large (at most " + std::to_string(MAX_HEADERS) +
                     " lines, " + std::to_string(MAX_HEAD_BYTES / 1024) + " KiB)");
    }
    return true;
  }

  // Once the server ends, an answer still goes out to a client that takes it at once (the
  // last picture of a wait, a stream's last chunk), but none waits for a slow one.
  // Whether the header line begun in name_ gives the body's length or its chunks.
  [[nodiscard]] bool frames_body() const {
    const std::string_view n(name_.data(), std::min(line_, name_.size()));
    return n.rfind("content-length:", 0) == 0 || n.rfind("transfer-encoding:", 0) == 0;
  }

  bool wait_writable() const {
    if (server_.halted()) return httplib::detail::select_write(sock_, 0, 0) > 0;
    const auto end = Clock::now() + std::chrono::seconds(WRITE_SECONDS);
    while (!server_.halted() && Clock::now() < end) {
      const ssize_t r = httplib::detail::select_write(sock_, 0, SLICE_USEC);
      if (r < 0) return false;
      if (r > 0) return true;
    }
    return false;
  }

  socket_t sock_;
  Server& server_;
  Clock::time_point deadline_;
  Server::Reading entry_;
  std::array<char, 4096> buf_{};
  std::size_t off_ = 0;
  std::size_t size_ = 0;
  bool in_head_ = true;
  bool framed_ = false;
  std::array<char, 18> name_{}; // the current header line's first bytes, in lower case
  bool refused_ = false;
  std::size_t head_bytes_ = 0;
  std::size_t after_head_ = 0;
  int lines_ = 0;
  std::size_t line_ = 0;
};

// A thread for each connection, up to MAX_CONNECTIONS; the connection beyond is refused on
// the accepting thread, which costs it one short write.
class ConnectionThreads final : public httplib::TaskQueue {
public:
  explicit ConnectionThreads(Server& server) : server_(server) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock lk(m_);
      // A closed connection's thread ends as soon as it sees its socket shut: the newcomer
      // takes its place.
      if (live_ >= MAX_CONNECTIONS && server_.close_oldest_reading()) {
        ended_.wait_for(lk, std::chrono::seconds(1), [this] { return live_ < MAX_CONNECTIONS; });
      }
      if (live_ < MAX_CONNECTIONS) {
        ++live_;
        try {
          std::thread([this, fn = std::move(fn)] { run(fn); }).detach();
          return;
        } catch (const std::system_error&) {
          --live_;
        }
      }
    }
    refuse_now = true;
    fn();
    refuse_now = false;
  }
  void shutdown() override {
    std::unique_lock lk(m_);
    ended_.wait(lk, [this] { return live_ == 0; });
  }

private:
  void run(const std::function<void()>& fn) {
    fn();
    std::lock_guard lk(m_);
    --live_;
    ended_.notify_all();
  }

  Server& server_;
  std::mutex m_;
  std::condition_variable ended_;
  int live_ = 0;
};

} // namespace

Server::Server() {
  new_task_queue = [this] { return new ConnectionThreads(*this); };
}

void Server::reading(Reading& r) {
  std::lock_guard lk(reading_m_);
  r.at = reading_.insert(reading_.end(), &r);
  r.listed = true;
}

void Server::past_head(Reading& r) {
  std::lock_guard lk(reading_m_);
  if (!r.listed) return;
  reading_.erase(r.at);
  r.listed = false;
}

// The socket is shut down, not closed: its own thread closes it, after taking it off the
// list under the same lock, so that no other connection's descriptor is ever shut down.
bool Server::close_oldest_reading() {
  std::lock_guard lk(reading_m_);
  if (reading_.empty()) return false;
  Reading* oldest = reading_.front();
  reading_.pop_front();
  oldest->listed = false;
  httplib::detail::shutdown_socket(oldest->sock);
  return true;
}

Server::~Server() = default;

void Server::halt() {
  halted_ = true;
  stop();
}

bool Server::process_and_close_socket(socket_t sock) {
  bool ok = false;
  if (refuse_now) {
    refuse_raw(sock, 503, "Service Unavailable",
               "too many connections are open (at most " + std::to_string(MAX_CONNECTIONS) + ")");
  } else {
    Connection conn(sock, *this);
    current = sock;
    current_server = this;
    bool closed = false;
    ok = process_request(conn, true, closed, nullptr);
    current = INVALID_SOCKET;
    current_server = nullptr;
  }
  httplib::detail::shutdown_socket(sock);
  httplib::detail::close_socket(sock);
  return ok;
}

bool client_gone() {
  if (current_server == nullptr || current_server->halted()) return true;
  if (httplib::detail::select_read(current, 0, 0) <= 0) return false;
  char byte = 0;
  return httplib::detail::read_socket(current, &byte, 1, MSG_PEEK) <= 0;
}

} // namespace lab::serve
