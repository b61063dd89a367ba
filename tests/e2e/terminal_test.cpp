// The real executable on a pseudo-terminal: cursor control, UTF-8 glyphs, and the terminal
// given back after each way the program can end.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* HIDE = "\x1b[?25l";
constexpr const char* SHOW = "\x1b[?25h";
constexpr const char* HOME = "\x1b[1;1H";

class Terminal : public testing::Test {
protected:
  support::TempDir cwd;
};

TEST_F(Terminal, RepaintsFromTheCornerWithTheCursorHiddenAndUtf8Glyphs) {
  std::string img(256, '\0');
  img[0] = '\xAA';
  img[48] = 2; // Spanish labels
  support::write_file("eeprom.bin", img);
  support::PtyProcess pty;
  ASSERT_TRUE(pty.read_until(std::string(HOME) + "* SIMULADOR  PESADORA*"));
  const auto picture = pty.seen().rfind(HOME);
  EXPECT_NE(pty.seen().rfind(HIDE, picture), std::string::npos) << "the cursor hidden first";
  EXPECT_FALSE(support::same_mode(pty.mode(), pty.initial_mode())) << "keypad mode while running";
  pty.send("ccccv");
  ASSERT_TRUE(pty.read_until("* Se\xC3\xB1"
                             "al           0 u*"));
  pty.signal(SIGTERM);
  const int status = pty.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(Terminal, KeysAreNotEchoed) {
  support::PtyProcess pty;
  ASSERT_TRUE(pty.read_until(">Weigth"));
  // An echo of q would come before the picture that a key after it paints.
  pty.send("cqc");
  ASSERT_TRUE(pty.read_until(">tdescarga"));
  EXPECT_EQ(pty.seen().find('q'), std::string::npos);
}

TEST_F(Terminal, IsGivenBackAfterEachWayOut) {
  const struct {
    const char* how;
    int sig;         // sent as a signal, or 0
    const char* key; // typed, or null
    int expected;    // the signal that ends it, or -1 for exit status 1
  } cases[] = {
      {"Ctrl-C", 0, "\x03", SIGINT},          {"SIGTERM", SIGTERM, nullptr, SIGTERM},
      {"SIGHUP", SIGHUP, nullptr, SIGHUP},    {"SIGINT", SIGINT, nullptr, SIGINT},
      {"SIGQUIT", SIGQUIT, nullptr, SIGQUIT}, {"bootloader!", 0, "cccccvcv", -1},
  };
  for (const auto& c : cases) {
    support::PtyProcess pty;
    ASSERT_TRUE(pty.read_until(">Weigth")) << c.how;
    if (c.key != nullptr) pty.send(c.key);
    if (c.sig != 0) pty.signal(c.sig);
    const int status = pty.wait();
    if (c.expected < 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.how;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.expected) << c.how << " " << status;
    }
    EXPECT_TRUE(support::same_mode(pty.mode(), pty.initial_mode())) << c.how;
    const auto shown = pty.seen().rfind(SHOW);
    ASSERT_NE(shown, std::string::npos) << c.how;
    EXPECT_GT(shown, pty.seen().rfind(HIDE)) << c.how;
  }
}

} // namespace
