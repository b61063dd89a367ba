// The workbench's file writes and bounded reads on real files, devices, pipes and links in a
// temporary folder, and a writer killed between its write and its rename.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "lab/text/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::write_file;

// Names in the folder that look like a writer's temporary file.
std::vector<std::string> leftovers(const fs::path& folder) {
  // Matches the mark anywhere in a name, so a file that a test planted, such as
  // other.xml.pesadora-1, is listed too. Subfolders are not searched, and the order is whatever
  // the folder gives.
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().find(".pesadora-") != std::string::npos) {
      found.push_back(e.path().filename());
    }
  }
  return found;
}

// Run in a child that gives up root, so that permissions hold as they do for a user.
bool as_user(const std::function<bool()>& body) {
  // The fork keeps the loss of root to the child, so the test process can still clean up and run
  // the next test. A failed EXPECT in the child would not reach the parent, which is why the body
  // answers with a bool.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first: once the user id is given up, the process may no longer change its
    // group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only exit status 0 counts, so a body that said false, a child that could not give up root
  // (status 2) and one killed by a signal all come back as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A descriptor of the test's, closed on every way out of it.
struct Open {
  // Owned by this object, so a copy would close the same number twice. A negative value, from an
  // open that failed, is left alone.
  int fd;
  ~Open() {
    if (fd >= 0) ::close(fd);
  }
};

class ReplaceFile : public testing::Test {
protected:
  support::TempDir dir;
};

// How the two fields of lab::Written tell the three apart: written has an empty error, failed has
// an error with refused false, and refused has an error with refused true.
enum class Outcome { written, failed, refused };

TEST_F(ReplaceFile, EachKindOfPathIsWrittenReplacedOrRefusedAsItIs) {
  fs::permissions(dir.path(), fs::perms::all);
  // Each case runs setup, writes "new" to path, compares the result with outcome, and then lets
  // check look at what is on disk.
  const struct {
    const char* name;
    std::function<void()> setup;
    const char* path;
    Outcome outcome;
    std::function<bool()> check;
  } cases[] = {
      {"a regular file keeps its mode",
       [] {
         write_file("f", "old");
         // A mode that neither a private temporary file (0600) nor a new file under the common
         // umask (0644) would have, so a replacement that forgot to carry the mode over shows.
         fs::permissions("f", static_cast<fs::perms>(0640));
       },
       "f", Outcome::written,
       [] {
         return read_file("f") == "new" &&
                fs::status("f").permissions() == static_cast<fs::perms>(0640);
       }},
      {"a new file", [] {}, "f", Outcome::written, [] { return read_file("f") == "new"; }},
      {"a device stays a device", [] {}, "/dev/null", Outcome::written,
       [] { return fs::is_character_file("/dev/null"); }},
      {"a link: its target replaced, the link kept",
       [] {
         fs::create_directory("t");
         write_file("t/f", "old");
         fs::create_symlink("t/f", "link");
       },
       "link", Outcome::written,
       [] {
         // The target's folder is searched here because the loop looks for leftovers only in the
         // current folder, and a rename has to start from the file system of the target.
         return fs::is_symlink("link") && fs::read_symlink("link") == "t/f" &&
                read_file("t/f") == "new" && leftovers("t").empty();
       }},
      {"a dangling link: its target made",
       [] {
         fs::create_directory("t");
         // A link's text is resolved from the folder the link is in, so ../f inside t means f in
         // the current folder. Resolving it from the current folder would put the file one level
         // too high.
         fs::create_symlink("../f", "t/link");
       },
       "t/link", Outcome::written,
       [] { return fs::is_symlink("t/link") && read_file("f") == "new"; }},
      {"a folder", [] { fs::create_directory("f"); }, "f", Outcome::refused,
       [] { return fs::is_directory("f"); }},
      {"a file its owner made read-only",
       [] {
         write_file("f", "old");
         // A rename needs permission on the folder only, and root may write whatever the mode
         // says, so the kernel alone would not stop this replacement. The refusal has to come from
         // the file's own mode.
         fs::permissions("f", static_cast<fs::perms>(0444));
       },
       "f", Outcome::refused, [] { return read_file("f") == "old"; }},
      {"a link to a read-only file",
       [] {
         write_file("f", "old");
         fs::permissions("f", static_cast<fs::perms>(0444));
         fs::create_symlink("f", "link");
       },
       "link", Outcome::refused, [] { return read_file("f") == "old" && fs::is_symlink("link"); }},
      {"a pipe no program reads", [] { ::mkfifo("f", 0644); }, "f", Outcome::failed,
       [] { return fs::is_fifo("f"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the names f, t and link, so each starts by clearing them. Removing a name
    // that is not there is no error, and removing link takes the link and not its target.
    fs::remove_all("f");
    fs::remove_all("t");
    fs::remove_all("link");
    c.setup();
    const lab::Written w = lab::write_file(c.path, "new");
    EXPECT_EQ(w.error.empty(), c.outcome == Outcome::written) << w.error;
    EXPECT_EQ(w.refused, c.outcome == Outcome::refused);
    if (!w.error.empty()) {
      // rfind with position 0 tests for a prefix: the sentence begins with the path as the caller
      // gave it, so for a link it names the link and not its target.
      EXPECT_EQ(w.error.rfind(c.path, 0), 0U) << w.error;
    }
    EXPECT_TRUE(c.check());
    // Holds for all three outcomes: a write that fails or is refused must not leave its temporary
    // file behind either.
    EXPECT_EQ(leftovers("."), std::vector<std::string>{});
  }
}

TEST_F(ReplaceFile, APipeWithAReaderAndATerminalAreWrittenInPlace) {
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  // The reader must be there before the write, or this would be the failing case of a pipe no
  // program reads. O_NONBLOCK lets the open return without waiting for a writer.
  const Open reader{::open("fifo", O_RDONLY | O_NONBLOCK)};
  ASSERT_GE(reader.fd, 0);
  EXPECT_EQ(lab::write_file("fifo", "through the pipe").error, "");
  char got[64] = {};
  // 16 is the length of the text. The buffer starts as zeros, so what was read is already
  // terminated for the string comparison.
  EXPECT_EQ(::read(reader.fd, got, sizeof got), 16);
  EXPECT_STREQ(got, "through the pipe");
  EXPECT_TRUE(fs::is_fifo("fifo"));

  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const Open master{::posix_openpt(O_RDWR | O_NOCTTY)};
  ASSERT_GE(master.fd, 0);
  // The slave side cannot be opened until grantpt and unlockpt have both been called on the
  // master.
  ASSERT_EQ(::grantpt(master.fd), 0);
  ASSERT_EQ(::unlockpt(master.fd), 0);
  const std::string slave = ::ptsname(master.fd);
  EXPECT_EQ(lab::write_file(slave, "on the terminal").error, "");
  char shown[64] = {};
  // What is written to the slave side is read from the master. The text has no newline, which a
  // terminal would by default turn into two characters and so change the count of 15.
  EXPECT_EQ(::read(master.fd, shown, sizeof shown), 15);
  EXPECT_STREQ(shown, "on the terminal");
  EXPECT_TRUE(fs::is_character_file(slave));
}

// /dev/stdout and /dev/fd/N are links in /proc that stand for an open descriptor.
TEST_F(ReplaceFile, ADescriptorNamedThroughProcIsWrittenAndNotReplaced) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(ends), 0);
  // Named from the pipe's side: bytes come out of ends[0] and go in at ends[1], so the write is
  // aimed at in and the read at out.
  const Open out{ends[0]};
  const Open in{ends[1]};
  EXPECT_EQ(lab::write_file("/proc/self/fd/" + std::to_string(in.fd), "into the pipe").error, "");
  char got[64] = {};
  EXPECT_EQ(::read(out.fd, got, sizeof got), 13);
  EXPECT_STREQ(got, "into the pipe");

  write_file("log", "kept\n");
  // The append mode matters: the new line has to land after "kept". Truncating the file or writing
  // from its start would lose that line.
  const Open log{::open("log", O_WRONLY | O_APPEND)};
  struct stat before {};
  ASSERT_EQ(::stat("log", &before), 0);
  EXPECT_EQ(lab::write_file("/proc/self/fd/" + std::to_string(log.fd), "added\n").error, "");
  struct stat after {};
  ASSERT_EQ(::stat("log", &after), 0);
  // A rename would put another inode under the name, and a program still holding the descriptor
  // would go on writing to the old one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file("log"), "kept\nadded\n");
  EXPECT_EQ(leftovers("."), std::vector<std::string>{});
}

TEST_F(ReplaceFile, AUserIsRefusedAFileTheyMayNotWriteAndFailsInAReadOnlyFolder) {
  // Another user's file, and a folder whose mode holds against its owner, need root to set up.
  if (::geteuid() != 0) GTEST_SKIP() << "run as root, to give the file to another user";
  // The folder is open to everyone, so the user could replace the file by a rename, and the
  // refusal can come only from the file's own mode.
  fs::permissions(dir.path(), fs::perms::all);
  write_file("theirs", "old");
  fs::permissions("theirs", static_cast<fs::perms>(0644));
  fs::create_directory("ro");
  write_file("ro/f", "old");
  // The reverse of the first file: this one may be written by anyone, and only its folder, closed
  // to new names, stands in the way. That is a failure and not a refusal.
  fs::permissions("ro/f", fs::perms::all);
  fs::permissions("ro", static_cast<fs::perms>(0555));
  EXPECT_TRUE(as_user([] {
    const lab::Written theirs = lab::write_file("theirs", "new");
    const lab::Written in_ro = lab::write_file("ro/f", "new");
    return theirs.refused && !in_ro.error.empty() && !in_ro.refused &&
           read_file("theirs") == "old" && read_file("ro/f") == "old" && leftovers("ro").empty();
  }));
}

TEST_F(ReplaceFile, ReadsStopAtTheLimitAndNameWhatFailed) {
  write_file("small", "12345");
  fs::create_directory("folder");
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  // Of text and error, one is set in each case. The limit is inclusive: five bytes pass with limit
  // 5 and fail with limit 4. /dev/zero never ends, so a reader has to stop by counting what it has
  // read.
  const struct {
    const char* path;
    std::size_t limit;
    const char* text;  // what is read, when it is
    const char* error; // the start of the sentence, when it fails
  } cases[] = {
      {"small", 6, "12345", nullptr},
      {"small", 5, "12345", nullptr},
      {"small", 4, nullptr, "small is larger than 4 bytes"},
      {"/dev/zero", 100000, nullptr, "/dev/zero is larger than 100000 bytes"},
      {"folder", 100, nullptr, "folder is a folder, not a file"},
      {"missing", 100, nullptr, "missing cannot be read (No such file"},
      {"fifo", 100, "", nullptr}, // no program writes it: empty, not a wait
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      EXPECT_EQ(lab::read_file(c.path, c.limit), c.text);
      EXPECT_EQ(c.error, nullptr);
    } catch (const lab::FileError& e) {
      // Reaching this with no error expected means that a read which should have worked threw, and
      // its sentence is printed.
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0U) << e.what();
    }
  }
}

bool is_rename(unsigned long long nr) {
  // Some architectures have no plain rename call, hence the condition around it. The C library may
  // use any of these for one rename, so all are looked for.
  const std::vector<unsigned long long> renames = {
#ifdef SYS_rename
      SYS_rename,
#endif
      SYS_renameat, SYS_renameat2};
  return std::find(renames.begin(), renames.end(), nr) != renames.end();
}

// The program run under ptrace, killed as it enters its first rename: its temporary file is
// written whole and not yet in place.
pid_t kill_at_rename(const std::vector<std::string>& args) {
  std::vector<std::string> argv{PESADORA_LAB};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = support::spawn(
      argv, {STDIN_FILENO, -1, STDERR_FILENO, false, [] {
               // PTRACE_TRACEME makes the parent the tracer, and the SIGSTOP holds the child until
               // the parent has set its options, before any call of interest is made.
               return ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && ::raise(SIGSTOP) == 0;
             }});
  // The first wait collects that SIGSTOP, as options can be set only on a stopped child.
  // TRACESYSGOOD marks the stops at system calls, and EXITKILL ends the child if the test process
  // dies.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) return -1;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
    // A stop at a system call reports SIGTRAP with bit 0x80 set, 133 instead of 5. Other stops are
    // passed over, and their signal is not delivered because the next PTRACE_SYSCALL hands on 0.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return -1;
    // Each call stops twice, on entry and on exit. Only on entry has the kernel not yet renamed
    // anything.
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && is_rename(info.entry.nr)) break;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // A pid comes back only when the kill is what ended the program; the caller takes -1 as not
  // stopped in time.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? pid : -1;
}

TEST_F(ReplaceFile, AWriterKilledBeforeItsRenameLeavesTheOldFileAndTheNextRemovesItsTemporary) {
  write_file("ok.yaml", "steps:\n  - wait: 1\n");
  write_file("report.xml", "old report");
  // Bears the same mark but belongs to another target, so the later write of report.xml must leave
  // it alone.
  write_file("other.xml.pesadora-1", "another file's");
  const pid_t killed = kill_at_rename({"test", "--junit", "report.xml", "ok.yaml"});
  ASSERT_GT(killed, 0) << "the program could not be stopped at its rename";
  EXPECT_EQ(read_file("report.xml"), "old report");
  std::vector<std::string> left = leftovers(".");
  std::erase(left, "other.xml.pesadora-1");
  ASSERT_EQ(left.size(), 1U);
  const std::string& stray = left.front();
  EXPECT_EQ(stray.rfind("report.xml.pesadora-", 0), 0U) << stray;
  // The mark is followed by six characters that differ from run to run, so only their number is
  // checked: 20 for the prefix and 26 in all.
  EXPECT_EQ(stray.size(), std::string("report.xml.pesadora-XXXXXX").size()) << stray;
  // The new report is already in the temporary file, while the old one still stands under the real
  // name.
  EXPECT_NE(read_file(stray).find("<testsuites>"), std::string::npos);

  // The killed writer has been waited for by now, so no running process owns the stray file when
  // this write removes it.
  EXPECT_EQ(lab::write_file("report.xml", "new report").error, "");
  EXPECT_EQ(read_file("report.xml"), "new report");
  EXPECT_EQ(leftovers("."), std::vector<std::string>{"other.xml.pesadora-1"});
}

} // namespace
