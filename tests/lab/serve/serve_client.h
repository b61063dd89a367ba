// pesadora-lab serve as the tests drive it: the server started as a user starts it, requests
// through real HTTP on 127.0.0.1 and their answers, and the events of a stream as they come.
#pragma once

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/process.h"

namespace served {

using nlohmann::json;

constexpr const char* STILL = "0.000001"; // one paced pass every 80 minutes
// What curl -d sends a body as.
constexpr const char* FORM = "application/x-www-form-urlencoded";

// Starts `args` (the program's path first) with standard output on `out` and standard error
// into `err_path`.
inline pid_t start(const std::vector<std::string>& args, int out, const char* err_path) {
  const int err = ::open(err_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t pid = support::spawn(args, {STDIN_FILENO, out, err, false, nullptr});
  ::close(err);
  return pid;
}

// The server as a user starts it, in the current folder; the URL read from its first line.
class Server {
public:
  explicit Server(std::vector<std::string> args) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> all{PESADORA_LAB, "serve", "--port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    ::close(::open("serve.err", O_WRONLY | O_CREAT | O_TRUNC, 0644));
    pid_ = start(all, out[1], "serve.err");
    ::close(out[1]);
    out_ = out[0];
    std::string line;
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    url = line;
    const auto colon = line.rfind(':');
    if (colon != std::string::npos) port = std::stoi(line.substr(colon + 1));
  }
  ~Server() {
    if (pid_ > 0) end(SIGKILL);
    if (out_ >= 0) ::close(out_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Sends the signal and waits for the end; the wait status.
  int end(int sig) {
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  [[nodiscard]] httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(120, 0);
    c.set_tcp_nodelay(true);
    return c;
  }

  std::string url;
  int port = 0;

private:
  pid_t pid_ = -1;
  int out_ = -1;
};

struct Answer {
  int status = 0;
  json body;
};

inline Answer call(const Server& s, const std::string& method, const std::string& path,
                   const std::string& body = "", const std::string& type = "text/plain") {
  auto c = s.client();
  httplib::Result r = method == "GET"    ? c.Get(path)
                      : method == "PUT"  ? c.Put(path, body, type)
                      : method == "POST" ? c.Post(path, body, type)
                                         : c.Delete(path);
  if (!r) return {-1, nullptr};
  return {r->status, json::parse(r->body, nullptr, false)};
}

inline json ok(const Server& s, const std::string& method, const std::string& path,
               const std::string& body = "", const std::string& type = "text/plain") {
  Answer a = call(s, method, path, body, type);
  EXPECT_EQ(a.status, 200) << method << " " << path << " " << body << ": " << a.body.dump();
  return a.body;
}

// The events of one stream, as they come.
class Stream {
public:
  Stream(const Server& s, const std::string& path) : client_(s.client()) {
    thread_ = std::thread([this, path] {
      client_.Get(path, [this](const char* data, std::size_t n) {
        const std::lock_guard lk(m_);
        text_.append(data, n);
        for (auto end = text_.find("\n\n"); end != std::string::npos; end = text_.find("\n\n")) {
          const std::string event = text_.substr(0, end);
          text_.erase(0, end + 2);
          const auto data_at = event.find("data: ");
          if (data_at != std::string::npos)
            events_.push_back(json::parse(event.substr(data_at + 6)));
        }
        cv_.notify_all();
        return true;
      });
      const std::lock_guard lk(m_);
      closed_ = true;
      cv_.notify_all();
    });
  }
  ~Stream() { thread_.join(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The first event whose passes reach `passes`; null when the stream ended first.
  json until(uint64_t passes) {
    return until([passes](const json& e) { return e["passes"].get<uint64_t>() >= passes; });
  }

  // The first event that `wanted` takes, or null once the stream has ended without one.
  json until(const std::function<bool(const json&)>& wanted) {
    std::unique_lock lk(m_);
    json found;
    cv_.wait(lk, [&] {
      for (const json& e : events_) {
        if (wanted(e)) {
          found = e;
          return true;
        }
      }
      return closed_;
    });
    return found;
  }

private:
  httplib::Client client_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string text_;
  std::vector<json> events_;
  bool closed_ = false;
};

} // namespace served
