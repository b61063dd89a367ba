// The whole program in-process on the real host, its output to /dev/null, driven through the
// board's life cycle as the program drives it: a long run on the timebase's schedule, and a
// main loop that allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "board/cycle.h"
#include "hw/hw.h"
#include "tests/support/temp_dir.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

// The replacement pair below is malloc and free on both sides; GCC cannot see that they match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  if (counting) ++allocations;
  if (void* q = std::malloc(n == 0 ? 1 : n)) return q;
  throw std::bad_alloc();
}
void operator delete(void* q) noexcept { std::free(q); }
void operator delete(void* q, std::size_t /*n*/) noexcept { std::free(q); }

namespace {

// Standard input and output on /dev/null for the length of a test.
class Quiet : public testing::Test {
protected:
  void SetUp() override {
    saved_in_ = ::dup(STDIN_FILENO);
    saved_out_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  void TearDown() override {
    ::dup2(saved_in_, STDIN_FILENO);
    ::dup2(saved_out_, STDOUT_FILENO);
  }
  support::TempDir cwd;

private:
  int saved_in_ = -1;
  int saved_out_ = -1;
};

// A power-on first, so that each test starts as a program just loaded, in any order.
void start() {
  board::power_on();
  board::start_up();
  board::pass_end();
}

void ended_pass() {
  board::pass();
  board::pass_end();
}

TEST_F(Quiet, AMillionPassesKeepTheRunningTimeOnSchedule) {
  start();
  uint32_t off_schedule = 0;
  for (uint32_t pass = 1; pass <= 1'000'000; ++pass) {
    ended_pass();
    if (temps != pass / 209 + pass / 80000) ++off_schedule;
  }
  EXPECT_EQ(off_schedule, 0U);
  EXPECT_EQ(temps, 4796U);
}

TEST_F(Quiet, TheMainLoopAllocatesNothing) {
  start();
  ended_pass();
  counting = true;
  for (int pass = 0; pass < 10'000; ++pass) ended_pass();
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
}

} // namespace
