// pesadora-lab serve through real HTTP on 127.0.0.1: every route and its refusals, the event
// stream, concurrent clients, a reader that goes away, and the end on a signal with the EEPROM
// file saved. The device runs at a speed so slow that no paced pass comes during a test:
// every pass is one a request asked for, so counts are exact.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/posix/fd.h"
#include "tests/lab/serve/serve_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::json;
using served::Answer;
using served::call;
using served::FORM;
using served::ok;
using served::Server;
using served::start;
using served::STILL;
using served::Stream;
using support::read_file;
using support::write_file;

// Runs `args` to its end, both outputs into `out_path`; the wait status.
int run(const std::vector<std::string>& args, const char* out_path) {
  const int out = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = start(args, out, out_path);
  ::close(out);
  return support::wait_for(pid, std::chrono::minutes(5));
}

json value_of(const json& values, const std::string& path) {
  for (const json& v : values) {
    if (v["path"] == path) return v;
  }
  return nullptr;
}

const std::vector<std::string> ROOT = {"* WEIGTHER  SIMULATOR*", "*>Weigth            0*",
                                       "* state             0*", "* tdescarga        20*",
                                       "* Zero              0*", "* senal              *"};

// 255 cells of 0, then `last`: a JSON image whose last cell is `last`.
std::string cells_then(const std::string& last) {
  std::string out = "[";
  for (int c = 0; c < 255; ++c) out += "0,";
  return out + last + "]";
}

// A TCP connection to the server that has sent nothing yet.
int connect_to(const Server& s) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(s.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A read that the server never answers fails the test instead of hanging it.
  const timeval bound{30, 0};
  EXPECT_EQ(::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound), 0);
  return sock;
}

// The server has closed the connection (it has sent nothing on it before).
bool closed_by_server(int sock) {
  char c = 0;
  return ::recv(sock, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// An event stream read by hand, to the end of its first event and of the chunk that holds it,
// so that a close leaves nothing unread (a reader that leaves at once, with no reset): the
// socket, or -1 once the server refused it (the status line is then in `refusal`).
int open_stream(const Server& s, std::string* refusal = nullptr) {
  const int sock = connect_to(s);
  const std::string req =
      "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) + "\r\n\r\n";
  EXPECT_EQ(::write(sock, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  std::string got;
  char buf[512];
  while (got.find("data: ") == std::string::npos && got.find("\r\n") == std::string::npos) {
    const ssize_t n = ::read(sock, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  if (got.rfind("HTTP/1.1 200", 0) == 0) {
    const auto event_end = [&got] {
      const auto data = got.find("data: ");
      return data != std::string::npos && got.find("\n\n\r\n", data) != std::string::npos;
    };
    while (!event_end()) {
      const ssize_t n = ::read(sock, buf, sizeof buf);
      EXPECT_GT(n, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return sock;
  }
  if (refusal) *refusal = got.substr(0, got.find("\r\n"));
  ::close(sock);
  return -1;
}

class ServeTest : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(ServeTest, KeysAndWaitsRunTheirPassesAndAnswerWithThePicture) {
  Server s({"--speed", STILL});
  ASSERT_NE(s.port, 0) << read_file("serve.err");
  json p = ok(s, "GET", "/api/picture");
  EXPECT_EQ(p["passes"], 0);
  EXPECT_EQ(p["rows"][0], "*                    *");
  p = ok(s, "POST", "/api/wait", R"({"passes": 1, "now": true})", "application/json");
  EXPECT_EQ(p["passes"], 1);
  EXPECT_EQ(p["rows"], json(ROOT));
  EXPECT_EQ(p["lcd"][1], ">Weigth            0");
  EXPECT_EQ(p["mode"], "browsing");
  EXPECT_EQ(p["ended"], nullptr);

  p = ok(s, "POST", "/api/keys", "ccv");
  EXPECT_EQ(p["passes"], 4);
  EXPECT_EQ(p["mode"], "editing");
  p = ok(s, "POST", "/api/keys", "xxxv");
  EXPECT_EQ(p["passes"], 8);
  EXPECT_EQ(p["rows"][3], "*>tdescarga        23*");
  EXPECT_EQ(p["mode"], "browsing");
  EXPECT_EQ(ok(s, "GET", "/api/picture")["passes"], 8);

  const json values = ok(s, "GET", "/api/values");
  const json t = value_of(values, "tdescarga");
  EXPECT_EQ(t["value"], 23);
  EXPECT_EQ(t["saved"], 23);
  EXPECT_EQ(t["min"], 0);
  EXPECT_EQ(t["max"], 127);
  EXPECT_EQ(value_of(values, "senal/Zero")["labels"]["es"], "Cero");
  EXPECT_EQ(value_of(values, "Weigth")["saved"], nullptr);
  const json cells = ok(s, "GET", "/api/eeprom");
  ASSERT_EQ(cells.size(), 256u);
  EXPECT_EQ(cells[0], 0xAA);
  EXPECT_EQ(cells[12], 23);

  // A paced wait of a few passes at a speed this slow would never end: now runs them at once.
  p = ok(s, "POST", "/api/wait", R"({"passes": 1000, "now": true})", "application/json");
  EXPECT_EQ(p["passes"], 1008);

  // Keys as curl -d sends them, whatever their number, up to the most a request takes.
  EXPECT_EQ(ok(s, "POST", "/api/keys", std::string(10000, 'e'), FORM)["passes"], 11008);
}

TEST_F(ServeTest, PowerCycleKeepsTheSavedValuesAndAnImageReplacesThem) {
  Server s({"--speed", STILL});
  ok(s, "POST", "/api/keys", "vxv");  // Weigth 1, not saved
  ok(s, "POST", "/api/keys", "cvxv"); // state 1, reset at every start
  ok(s, "POST", "/api/keys", "cvxv"); // tdescarga 21, saved
  json p = ok(s, "POST", "/api/power-cycle", "");
  EXPECT_EQ(p["passes"], 0);
  EXPECT_EQ(p["passes_before"], 11);
  p = ok(s, "POST", "/api/wait", R"({"passes": 1, "now": true})", "application/json");
  EXPECT_EQ(p["rows"][1], "*>Weigth            0*");
  EXPECT_EQ(p["rows"][3], "* tdescarga        21*");

  json image = ok(s, "GET", "/api/eeprom/first-start");
  ASSERT_EQ(image.size(), 256u);
  EXPECT_EQ(image[12], 20);
  image[12] = 99;
  p = ok(s, "PUT", "/api/eeprom", image.dump(), "application/json");
  EXPECT_EQ(p["passes"], 0);
  EXPECT_EQ(ok(s, "POST", "/api/keys", "e")["rows"][3], "* tdescarga        99*");
  EXPECT_EQ(ok(s, "GET", "/api/eeprom"), image);

  std::string raw(256, '\0');
  for (std::size_t c = 0; c < 256; ++c) raw[c] = static_cast<char>(image[c].get<int>());
  raw[12] = 7;
  ok(s, "PUT", "/api/eeprom", raw, "application/octet-stream");
  EXPECT_EQ(ok(s, "POST", "/api/keys", "e")["rows"][3], "* tdescarga         7*");
}

TEST_F(ServeTest, ThePaceCanBeChangedWhileItRuns) {
  Server s({"--speed", STILL});
  EXPECT_EQ(ok(s, "GET", "/api/speed")["speed"], 1e-6);
  EXPECT_EQ(ok(s, "PUT", "/api/speed", R"({"speed": "max"})", "application/json")["speed"], "max");
  EXPECT_EQ(ok(s, "GET", "/api/speed")["speed"], "max");
  // A paced wait at this pace ends: the passes come without a pause.
  EXPECT_GE(ok(s, "POST", "/api/wait", R"({"passes": 5000})", "application/json")["passes"], 5000);
  EXPECT_EQ(ok(s, "PUT", "/api/speed", R"({"speed": 2.5})", "application/json")["speed"], 2.5);
  // The top of the range `run` takes too.
  EXPECT_EQ(ok(s, "PUT", "/api/speed", R"({"speed": 1e9})", "application/json")["speed"], 1e9);
  EXPECT_EQ(s.end(SIGTERM), 0);
}

TEST_F(ServeTest, ThePageIsToldTheKeypadKeys) {
  Server s({"--speed", STILL});
  EXPECT_EQ(ok(s, "GET", "/api/keypad"), nlohmann::json::parse(R"([
    {"key": "c", "name": "down"}, {"key": "x", "name": "up"}, {"key": "v", "name": "ok"},
    {"key": "z", "name": "back"}, {"key": "e", "name": "stop"}])"));
  EXPECT_EQ(s.end(SIGTERM), 0);
}

TEST_F(ServeTest, RefusedRequestsChangeNothing) {
  Server s({"--speed", STILL});
  ok(s, "POST", "/api/keys", "cc");
  const json before = ok(s, "GET", "/api/picture");
  const json cells = ok(s, "GET", "/api/eeprom");
  const std::string j = "application/json";
  const struct {
    const char* method;
    const char* path;
    std::string body;
    std::string type;
    const char* says;
  } cases[] = {
      {"POST", "/api/keys", "cq", "text/plain", "'q' at position 2"},
      {"POST", "/api/keys", "C", "text/plain", "'C' at position 1"},
      {"POST", "/api/keys", "c\n", "text/plain", "the byte 10 at position 2"},
      {"POST", "/api/keys", "", "text/plain", "at least one key"},
      {"POST", "/api/keys", std::string(10001, 'e'), "text/plain", "at most 10000 keys"},
      {"POST", "/api/keys", std::string(2 << 20, 'e'), "text/plain", "too large"},
      {"POST", "/api/wait", "{\"passes\": ", j, "not valid JSON"},
      {"POST", "/api/wait", "[5]", j, "expected an object"},
      {"POST", "/api/wait", "{}", j, "the number of passes"},
      {"POST", "/api/wait", R"({"passes": -1})", j, "from 0 to 1000000"},
      {"POST", "/api/wait", R"({"passes": 1.5})", j, "from 0 to 1000000"},
      {"POST", "/api/wait", R"({"passes": "5"})", j, "from 0 to 1000000"},
      {"POST", "/api/wait", R"({"passes": 1000001})", j, "from 0 to 1000000"},
      {"POST", "/api/wait", R"({"passes": 1, "now": 1})", j, "true or false"},
      {"POST", "/api/wait", R"({"passes": 1, "then": 2})", j, "unknown field \"then\""},
      {"POST", "/api/wait", R"({"passes": 1, "passes": 2})", j, "\"passes\" is given twice"},
      {"POST", "/api/wait", R"({"now": true, "passes": 1, "now": false})", j, "given twice"},
      {"POST", "/api/power-cycle", R"({"x": 1})", j, "unknown field \"x\""},
      {"POST", "/api/power-cycle", "[]", j, "expected no body, or {}"},
      {"POST", "/api/power-cycle", "now", "text/plain", "not valid JSON"},
      {"POST", "/api/pause", R"({"x": 1})", j, "unknown field \"x\" (a pause takes none)"},
      {"POST", "/api/pause", "[]", j, "expected no body, or {}"},
      {"POST", "/api/resume", R"({"now": true})", j, "(a resume takes none)"},
      {"POST", "/api/step", R"({"passes": 0})", j,
       "passes must be a whole number from 1 to 1000000"},
      {"POST", "/api/step", R"({"passes": 1000001})", j, "from 1 to 1000000"},
      {"POST", "/api/step", R"({"passes": -1})", j, "from 1 to 1000000"},
      {"POST", "/api/step", R"({"passes": 2.5})", j, "from 1 to 1000000"},
      {"POST", "/api/step", R"({"passes": "3"})", j, "from 1 to 1000000"},
      {"POST", "/api/step", R"({"passes": 1, "now": true})", j, "unknown field \"now\""},
      {"POST", "/api/step", R"({"passes": 1, "passes": 2})", j, "\"passes\" is given twice"},
      {"POST", "/api/step", "[3]", j, "expected an object such as {\"passes\": 10}"},
      {"POST", "/api/step", "3", "text/plain", "expected an object"},
      {"POST", "/api/keys", std::string(10001, 'e'), FORM, "at most 10000 keys"},
      {"POST", "/api/keys", "--b\r\n\r\nc\r\n--b--\r\n", "multipart/form-data; boundary=b",
       "multipart"},
      {"PUT", "/api/eeprom", std::string(255, '\0'), "application/octet-stream", "not 255"},
      {"PUT", "/api/eeprom", std::string(257, '\0'), "application/octet-stream", "not 257"},
      {"PUT", "/api/eeprom", "[1, 2]", j, "an array of 256 cells"},
      {"PUT", "/api/eeprom", cells_then("256"), j, "cell 255 must be"},
      {"PUT", "/api/eeprom", cells_then("-1"), j, "cell 255 must be"},
      {"PUT", "/api/speed", R"({"speed": 0})", j, "from 0.000001 to 1000000000, or \"max\""},
      {"PUT", "/api/speed", R"({"speed": 1e-300})", j, "from 0.000001 to 1000000000"},
      {"PUT", "/api/speed", R"({"speed": 1e10})", j, "from 0.000001 to 1000000000"},
      {"PUT", "/api/speed", R"({"speed": "fast"})", j, "from 0.000001 to 1000000000"},
      {"PUT", "/api/speed", R"({"pace": 1})", j, "expected an object such as"},
      {"PUT", "/api/speed", R"({"speed": 2, "speed": 3})", j, "\"speed\" is given twice"},
  };
  for (const auto& c : cases) {
    const Answer a = call(s, c.method, c.path, c.body, c.type);
    // A body past the limit is 413, every other refusal of a body 400.
    EXPECT_EQ(a.status, std::string(c.says) == "too large" ? 413 : 400)
        << c.path << " " << c.body.substr(0, 40);
    ASSERT_TRUE(a.body.is_object()) << c.path << " " << c.body.substr(0, 40);
    EXPECT_NE(a.body.value("error", "").find(c.says), std::string::npos) << a.body.dump();
  }
  EXPECT_EQ(ok(s, "GET", "/api/picture"), before);
  EXPECT_EQ(ok(s, "GET", "/api/eeprom"), cells);
  EXPECT_EQ(ok(s, "GET", "/api/speed")["speed"], 1e-6);

  const Answer missing = call(s, "DELETE", "/api/keys");
  EXPECT_EQ(missing.status, 405);
  EXPECT_EQ(missing.body["error"], "DELETE is not taken on /api/keys (only POST)");
  EXPECT_EQ(call(s, "DELETE", "/api/nothing").status, 404);
  // A path that is no UTF-8 is named all the same.
  const Answer bytes = call(s, "GET", "/%FF%FE");
  EXPECT_EQ(bytes.status, 404);
  EXPECT_EQ(bytes.body["error"].get<std::string>().rfind("no such resource: GET /", 0), 0u);
  EXPECT_EQ(ok(s, "GET", "/api/picture"), before);
}

TEST_F(ServeTest, RequestsFromAnotherSiteOrForAnotherHostAreRefused) {
  Server s({"--speed", STILL});
  auto c = s.client();
  httplib::Result r = c.Post("/api/keys", {{"Origin", "http://example.com"}}, "c", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  r = c.Get("/api/picture", {{"Host", "rebound.example:" + std::to_string(s.port)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(ok(s, "GET", "/api/picture")["passes"], 0);
  // The page's own requests carry its origin.
  r = c.Post("/api/keys", {{"Origin", "http://127.0.0.1:" + std::to_string(s.port)}}, "c",
             "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ServeTest, TheProgramsEndIsShownUntilAPowerCycleStartsItAgain) {
  Server s({"--speed", STILL});
  json p = ok(s, "POST", "/api/keys", "cccccvcv"); // others, bootloader!, OK
  EXPECT_EQ(p["passes"], 8);
  EXPECT_EQ(p["ended"], 1);
  // Nothing runs any more: no key is read, a wait answers at once.
  EXPECT_EQ(ok(s, "POST", "/api/keys", "c")["passes"], 8);
  EXPECT_EQ(ok(s, "POST", "/api/wait", R"({"passes": 5})", "application/json")["passes"], 8);
  EXPECT_EQ(ok(s, "GET", "/api/eeprom")[255], 0xFF);
  p = ok(s, "POST", "/api/power-cycle", "{}", "application/json");
  EXPECT_EQ(p["ended"], nullptr);
  EXPECT_EQ(p["passes_before"], 8);
  EXPECT_EQ(ok(s, "POST", "/api/keys", "c")["rows"][2], "*>state             0*");
}

TEST_F(ServeTest, AnotherAddressThanLoopbackComesWithATokenAndAWarning) {
  Server s({"--speed", STILL, "--bind", "0.0.0.0"});
  const std::string prefix = "http://0.0.0.0:" + std::to_string(s.port) + "/?token=";
  ASSERT_EQ(s.url.rfind(prefix, 0), 0u) << s.url;
  auto c = s.client();
  const auto refused = c.Get("/api/picture");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  c.set_bearer_token_auth(s.url.substr(prefix.size()));
  const auto r = c.Get("/api/picture");
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body)["passes"], 0);
  EXPECT_EQ(s.end(SIGTERM), 0);
  const std::string err = read_file("serve.err");
  EXPECT_NE(err.find("warning: listening on 0.0.0.0"), std::string::npos) << err;
  EXPECT_NE(err.find("has the URL's token can drive the device"), std::string::npos) << err;
}

TEST_F(ServeTest, TheEventStreamFollowsTheDevice) {
  Server s({"--speed", STILL});
  {
    Stream events(s, "/api/events?svg=1");
    const json first = events.until(0);
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["passes"], 0);
    const json p = ok(s, "POST", "/api/keys", "ec");
    const json seen = events.until(2);
    ASSERT_TRUE(seen.is_object());
    EXPECT_EQ(seen["passes"], 2);
    EXPECT_EQ(seen["rows"], p["rows"]);
    EXPECT_NE(seen["svg"].get<std::string>().find("<svg"), std::string::npos);
    EXPECT_NE(seen["svg"].get<std::string>().find("state"), std::string::npos);
    // The stream ends with the server.
    EXPECT_EQ(s.end(SIGTERM), 0);
  }
}

// The picture stays the same for passes on end: a stream opened then starts from the passes
// the device has run, not from those of the picture's last change.
TEST_F(ServeTest, AStreamsFirstEventCarriesThePassesRunSoFar) {
  Server s({"--speed", STILL});
  const json p = ok(s, "POST", "/api/wait", R"({"passes": 628, "now": true})", "application/json");
  ASSERT_EQ(p["passes"], 628);
  {
    Stream events(s, "/api/events");
    const json first = events.until(0);
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["passes"], 628);
    EXPECT_EQ(first["rows"], p["rows"]);
    EXPECT_EQ(s.end(SIGTERM), 0);
  }
}

TEST_F(ServeTest, StreamsBeyondTheLimitAreRefusedAndTheOthersGoOn) {
  Server s({"--speed", STILL});
  std::vector<std::unique_ptr<Stream>> streams;
  for (int i = 0; i < 16; ++i) {
    streams.push_back(std::make_unique<Stream>(s, "/api/events"));
    ASSERT_TRUE(streams.back()->until(0).is_object()) << i;
  }
  const Answer refused = call(s, "GET", "/api/events");
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.body.value("error", "").find("at most 16"), std::string::npos);
  ok(s, "POST", "/api/keys", "c");
  for (auto& st : streams) EXPECT_EQ(st->until(1)["passes"], 1);
  EXPECT_EQ(s.end(SIGTERM), 0);
}

// Readers that leave a quiet device give their streams back long before an idle connection,
// opened before they came, is closed by the server.
TEST_F(ServeTest, StreamsLeftByTheirReadersAreGivenBackSoon) {
  Server s({"--speed", STILL});
  const int clock = connect_to(s);
  std::vector<int> streams(16);
  for (int& sock : streams) sock = open_stream(s);
  std::string refusal;
  EXPECT_EQ(open_stream(s, &refusal), -1);
  EXPECT_NE(refusal.find("503"), std::string::npos) << refusal;
  for (const int sock : streams) {
    ASSERT_GE(sock, 0);
    ::close(sock);
  }
  int again = -1;
  while (again < 0 && !closed_by_server(clock)) again = open_stream(s);
  EXPECT_GE(again, 0) << "the streams were still held when the idle connection was closed";
  if (again >= 0) ::close(again);
  ::close(clock);
  EXPECT_EQ(ok(s, "POST", "/api/keys", "c")["passes"], 1);
  EXPECT_EQ(s.end(SIGTERM), 0);
}

// Connections that send nothing do not keep a request waiting, and are closed by the server.
TEST_F(ServeTest, IdleConnectionsKeepNoRequestWaiting) {
  Server s({"--speed", STILL});
  std::vector<int> idle(100);
  for (int& sock : idle) sock = connect_to(s);
  EXPECT_EQ(ok(s, "POST", "/api/keys", "c")["passes"], 1);
  int closed = 0;
  for (const int sock : idle) closed += closed_by_server(sock) ? 1 : 0;
  EXPECT_EQ(closed, 0) << "the request was answered only after idle connections were closed";
  for (const int sock : idle) {
    char c = 0;
    EXPECT_EQ(::read(sock, &c, 1), 0); // waits for the server to close it
    ::close(sock);
  }
  EXPECT_EQ(ok(s, "POST", "/api/keys", "c")["passes"], 2);
}

// A second server on a port in use says so and ends; the first one goes on alone.
TEST_F(ServeTest, ASecondServerOnAPortInUseFails) {
  Server first({"--speed", STILL});
  ASSERT_NE(first.port, 0);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string port = std::to_string(first.port);
  const pid_t pid =
      start({PESADORA_LAB, "serve", "--port", port, "--speed", STILL}, out[1], "second.err");
  ::close(out[1]);
  std::string printed;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') printed += c;
  ::close(out[0]);
  if (!printed.empty()) ::kill(pid, SIGKILL); // it listens: stop it before the test goes on
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(read_file("second.err"),
            "pesadora-lab: 127.0.0.1:" + port + ": cannot listen (Address already in use)\n");
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(ok(first, "POST", "/api/keys", "e")["passes"], i);
}

TEST_F(ServeTest, ConcurrentClientsEachGetTheirKeysInOneRun) {
  Server s({"--speed", STILL});
  constexpr int CLIENTS = 8;
  constexpr int REQUESTS = 20;
  std::mutex m;
  std::vector<std::pair<uint64_t, std::size_t>> runs; // last pass, keys
  std::vector<std::thread> threads;
  threads.reserve(CLIENTS);
  for (int t = 0; t < CLIENTS; ++t) {
    threads.emplace_back([&, t] {
      auto c = s.client();
      for (int r = 0; r < REQUESTS; ++r) {
        const std::string keys(static_cast<std::size_t>(1 + (t + r) % 3), 'e');
        const auto res = c.Post("/api/keys", keys, "text/plain");
        if (!res || res->status != 200) continue;
        const std::lock_guard lk(m);
        runs.emplace_back(json::parse(res->body)["passes"].get<uint64_t>(), keys.size());
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(CLIENTS * REQUESTS));
  // Every request's passes follow each other, and together they are every pass once.
  std::set<uint64_t> passes;
  for (const auto& [last, n] : runs) {
    for (uint64_t p = last - n + 1; p <= last; ++p) EXPECT_TRUE(passes.insert(p).second) << p;
  }
  EXPECT_EQ(passes.size(), *passes.rbegin());
  EXPECT_EQ(*passes.begin(), 1u);
}

TEST_F(ServeTest, AReaderThatGoesAwayMidStreamLeavesTheServerRunning) {
  Server s({"--speed", STILL});
  const int sock = open_stream(s);
  ASSERT_GE(sock, 0);
  ::close(sock); // in the middle of the stream
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ok(s, "POST", "/api/keys", "ce")["passes"], 2 * (i + 1));
  // A new stream shows the picture of now. Events come with a new picture, at a bounded rate:
  // the last pass's count is in none when its picture was in an event before.
  const json now = ok(s, "GET", "/api/picture")["rows"];
  Stream events(s, "/api/events");
  EXPECT_TRUE(events.until([&now](const json& e) { return e["rows"] == now; }).is_object());
  EXPECT_EQ(s.end(SIGTERM), 0);
}

TEST_F(ServeTest, ASignalEndsItWithTheEepromFileSaved) {
  for (const int sig : {SIGTERM, SIGINT}) {
    std::filesystem::remove("eeprom.bin");
    Server s({"--speed", STILL, "--eeprom", "eeprom.bin"});
    ok(s, "POST", "/api/keys", "ccvxxxv");
    const std::string file = read_file("eeprom.bin");
    ASSERT_EQ(file.size(), 256u);
    EXPECT_EQ(static_cast<uint8_t>(file[0]), 0xAA);
    EXPECT_EQ(file[12], 23);
    const int status = s.end(sig);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sig << ": " << status;
    EXPECT_EQ(read_file("eeprom.bin"), file);
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      EXPECT_EQ(e.path().filename().string().find("eeprom.bin."), std::string::npos);
    }
  }
}

TEST_F(ServeTest, TheFileKeepsAnotherWritersCellsAndAPowerCycleReadsIt) {
  Server s({"--speed", STILL, "--eeprom", "eeprom.bin"});
  ok(s, "POST", "/api/keys", "e");
  std::string file = read_file("eeprom.bin");
  file[16] = 9; // another simulator saved Zero = 9
  write_file("eeprom.bin.new", file);
  std::filesystem::rename("eeprom.bin.new", "eeprom.bin");
  ok(s, "POST", "/api/keys", "ccvxv"); // tdescarga 21
  file = read_file("eeprom.bin");
  EXPECT_EQ(file[12], 21);
  EXPECT_EQ(file[16], 9);
  ok(s, "POST", "/api/power-cycle", "");
  EXPECT_EQ(ok(s, "POST", "/api/keys", "e")["rows"][4], "* Zero              9*");
}

TEST_F(ServeTest, AFileThatCannotBeSavedIsSaidOnce) {
  Server s({"--speed", STILL, "--eeprom", "missing/eeprom.bin"});
  ok(s, "POST", "/api/keys", "ccvxv");
  ok(s, "POST", "/api/keys", "vxv");
  EXPECT_EQ(value_of(ok(s, "GET", "/api/values"), "tdescarga")["saved"], nullptr)
      << "no file holds it";
  const int status = s.end(SIGTERM); // the values never reached a file: the end fails
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string err = read_file("serve.err");
  EXPECT_NE(err.find("pesadora-lab: missing/eeprom.bin cannot be"), std::string::npos) << err;
  EXPECT_NE(err.find("the changes of this run are not being saved"), std::string::npos);
  EXPECT_EQ(err.find("not being saved"), err.rfind("not being saved")) << err;
}

// A value confirmed while another program holds the folder's lock is not lost: "saved" says
// what the file holds, and the save is tried again at a power cycle and at the end.
TEST_F(ServeTest, AValueConfirmedWhileTheFolderIsLockedIsSavedOnceItIsFree) {
  for (const bool power_cycle : {true, false}) {
    SCOPED_TRACE(power_cycle ? "power cycle" : "SIGHUP");
    std::filesystem::remove("eeprom.bin");
    Server s({"--speed", STILL, "--eeprom", "eeprom.bin"});
    ok(s, "POST", "/api/keys", "e");
    ASSERT_EQ(read_file("eeprom.bin")[12], 20);
    std::optional<host::posix::FolderLock> lock(std::in_place, ".");
    ASSERT_TRUE(lock->locked());
    ok(s, "POST", "/api/keys", "ccvxv"); // tdescarga 21
    const json t = value_of(ok(s, "GET", "/api/values"), "tdescarga");
    EXPECT_EQ(t["value"], 21);
    EXPECT_EQ(t["saved"], 20) << "the file holds 20";
    EXPECT_EQ(read_file("eeprom.bin")[12], 20);
    lock.reset();
    if (power_cycle) {
      ok(s, "POST", "/api/power-cycle", "");
      EXPECT_EQ(read_file("eeprom.bin")[12], 21);
      EXPECT_EQ(ok(s, "POST", "/api/keys", "e")["rows"][3], "* tdescarga        21*");
      EXPECT_EQ(value_of(ok(s, "GET", "/api/values"), "tdescarga")["saved"], 21);
    }
    EXPECT_EQ(s.end(SIGHUP), 0);
    EXPECT_EQ(read_file("eeprom.bin")[12], 21);
    const std::string err = read_file("serve.err");
    EXPECT_EQ(err, "pesadora-lab: the folder . is locked by another program; the changes of this "
                   "run are not being saved.\n");
  }
}

// A value the file never got, even at the last try at the end, makes the end a failure: one
// sentence and status 1, whatever ends the server.
TEST_F(ServeTest, AValueStillUnsavedAtTheEndIsSaidAndTheEndFails) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove("eeprom.bin");
    Server s({"--speed", STILL, "--eeprom", "eeprom.bin"});
    ok(s, "POST", "/api/keys", "e");
    host::posix::FolderLock lock(".");
    ASSERT_TRUE(lock.locked());
    ok(s, "POST", "/api/keys", "ccvxv"); // tdescarga 21, not saved while the lock is held
    const int status = s.end(sig);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(read_file("eeprom.bin")[12], 20);
    const std::string err = read_file("serve.err");
    EXPECT_EQ(err.rfind("pesadora-lab: the folder . is locked by another program; the changes of "
                        "this run are not being saved.\n",
                        0),
              0U)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// A new image that cannot be saved is an error for the client too; the device runs on it.
TEST_F(ServeTest, ANewImageThatCannotBeSavedIsAServerError) {
  Server s({"--speed", STILL, "--eeprom", "missing/eeprom.bin"});
  json image = ok(s, "GET", "/api/eeprom/first-start");
  image[12] = 99;
  const Answer a = call(s, "PUT", "/api/eeprom", image.dump(), "application/json");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body.value("error", ""),
            "missing/eeprom.bin cannot be replaced (No such file or directory); the device runs "
            "on the new image, which is not in the file");
  EXPECT_EQ(ok(s, "POST", "/api/keys", "e")["rows"][3], "* tdescarga        99*");
  EXPECT_FALSE(std::filesystem::exists("missing"));
}

TEST_F(ServeTest, ThePageAndItsFilesAreServedByTheProgram) {
  Server s({"--speed", STILL});
  auto c = s.client();
  for (const auto& [path, type, holds] : {std::tuple{"/", "text/html", "panel.js"},
                                          std::tuple{"/panel.js", "text/javascript", "EventSource"},
                                          std::tuple{"/panel.css", "text/css", ".lcd"}}) {
    const auto r = c.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->get_header_value("Content-Type").rfind(type, 0), 0u) << path;
    EXPECT_NE(r->body.find(holds), std::string::npos) << path;
  }
}

// examples/drive_device.py, as a user runs it against a served device.
// On loopback, and with the token of the URL a server open to other machines prints.
TEST_F(ServeTest, ThePythonExampleDrivesTheDevice) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--bind", "0.0.0.0"}}) {
    Server s(args);
    const int status = run({"/usr/bin/python3", PESADORA_SOURCE "/examples/drive_device.py", s.url},
                           "example.out");
    const std::string out = read_file("example.out");
    EXPECT_EQ(status, 0) << s.url << "\n" << out;
    EXPECT_NE(out.find(" passed, 0 failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  }
}

TEST_F(ServeTest, BadCommandLinesAreUsageErrors) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--speed", "0"},
                                               {"--speed", "fast"},
                                               {"--speed", "1e-300"},
                                               {"--speed", "1e10"},
                                               {"--bind", "here"},
                                               {"--port", "70000"}}) {
    std::vector<std::string> all{PESADORA_LAB, "serve"};
    all.insert(all.end(), args.begin(), args.end());
    const int status = run(all, "serve.out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0] << " " << args[1];
  }
}

} // namespace
