// The one replace of a file whole, through each of its two writers, the EEPROM file's save and
// the workbench's write: the leftovers either removes, the flushes around the rename (and of the
// EEPROM file's write in place), the owner of the file it replaces, a write that fails halfway,
// and a folder whose lock another program holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/eeprom_file.h"
#include "platform/files.h"
#include "tests/support/eeprom_save.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::write_file;

const support::Cells CELLS = support::filled(7);
const std::string IMAGE(CELLS.begin(), CELLS.end());

std::string eeprom_save() { return support::save_whole("eeprom.bin", CELLS).error; }

std::string workbench_write() { return host::write_file("eeprom.bin", IMAGE).error; }

// A writer of eeprom.bin: the sentence of its failure, empty when it wrote the image.
struct Writer {
  const char* name;
  std::string (*write)();
  const char* fails_as; // what the sentence says after the file's name
};
const Writer WRITERS[] = {
    {"the EEPROM file's save", eeprom_save, "cannot be replaced"},
    {"the workbench's write", workbench_write, "cannot be written"},
};

std::set<std::string> entries() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename());
  return names;
}

void clear() {
  for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
}

class Replace : public testing::Test {
protected:
  support::TempDir dir;
};

// One rule for both: the name of a temporary file of eeprom.bin is eeprom.bin.pesadora- and six
// letters and digits, whichever writer made it; anything else beside it is a user's.
TEST_F(Replace, EitherWriterRemovesTheOthersLeftoversAndNothingElse) {
  const std::set<std::string> strays = {"eeprom.bin.pesadora-Ab3xYz", "eeprom.bin.pesadora-123456",
                                        "eeprom.bin.pesadora-abc123"};
  const std::set<std::string> users = {
      "eeprom.bin.pesadora-12345",  "eeprom.bin.pesadora-toolongname",
      "eeprom.bin.pesadora-lock",   "other.bin.pesadora-Ab3xYz",
      "eeprom.bin.backup",          "eeprom.bin.pesadora-my.bak",
      "eeprom.bin.pesadora-old!!!", "eeprom.bin.pesadora-2024-1",
      "eeprom.bin.pesadora-ab 123"};
  for (const Writer& w : WRITERS) {
    SCOPED_TRACE(w.name);
    clear();
    for (const std::string& n : strays) write_file(n, "left by a kill");
    for (const std::string& n : users) write_file(n, "a user's");
    fs::create_directory("eeprom.bin.pesadora-dir123");
    fs::create_symlink("eeprom.bin.backup", "eeprom.bin.pesadora-lnk123");
    ASSERT_EQ(w.write(), "");
    std::set<std::string> want = users;
    want.insert({"eeprom.bin", "eeprom.bin.pesadora-dir123", "eeprom.bin.pesadora-lnk123"});
    EXPECT_EQ(entries(), want);
    EXPECT_EQ(read_file("eeprom.bin.backup"), "a user's");
  }
}

// A link in a shared folder (/tmp, say) is followed as the kernel follows one: only when the
// writer or the folder's owner made it, at every step of a chain, for anyone may plant a link
// there to a file of root's.
struct SharedFolder {
  const char* name;
  mode_t mode;
  uid_t owner;
  uid_t link_owner;    // of eeprom.bin, which links to the victim
  uid_t hop_owner;     // of a second link that eeprom.bin leads through, or NO_HOP
  const char* refusal; // what either writer says after "eeprom.bin", or "" when followed
};
constexpr uid_t ROOT = 0;
constexpr uid_t NOBODY = 65534;
constexpr uid_t NO_HOP = static_cast<uid_t>(-1);
const SharedFolder SHARED_FOLDERS[] = {
    {"another user's link", 01777, ROOT, NOBODY, NO_HOP,
     "is a link that another user made in a shared folder, so it is not followed"},
    {"another user's link further on", 01777, ROOT, ROOT, NOBODY,
     "leads to hop, a link that another user made in a shared folder, so it is not followed"},
    {"the writer's own link", 01777, ROOT, ROOT, NO_HOP, ""},
    {"the link of the folder's owner", 01777, NOBODY, NOBODY, NOBODY, ""},
    {"a folder without the sticky bit", 0777, ROOT, NOBODY, NO_HOP, ""},
    {"a sticky folder not everyone may write", 01775, ROOT, NOBODY, NO_HOP, ""},
};

TEST_F(Replace, EitherWriterFollowsALinkInASharedFolderOnlyWhenTheWriterOrTheOwnerMadeIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a link to another user";
  const std::string victim(256, '\x55');
  for (const SharedFolder& c : SHARED_FOLDERS) {
    for (const Writer& w : WRITERS) {
      SCOPED_TRACE(std::string(c.name) + ", " + w.name);
      clear();
      fs::create_directory("private");
      write_file("private/victim", victim);
      const bool hop = c.hop_owner != NO_HOP;
      fs::create_symlink(hop ? "hop" : "private/victim", "eeprom.bin");
      ASSERT_EQ(::lchown("eeprom.bin", c.link_owner, c.link_owner), 0);
      if (hop) {
        fs::create_symlink("private/victim", "hop");
        ASSERT_EQ(::lchown("hop", c.hop_owner, c.hop_owner), 0);
      }
      ASSERT_EQ(::chown(".", c.owner, c.owner), 0);
      ASSERT_EQ(::chmod(".", c.mode), 0);
      const bool refused = *c.refusal != 0;
      if (refused) {
        // Not read at start-up either: the run starts from the defaults.
        std::array<uint8_t, 256> scratch{};
        EXPECT_EQ(host::EepromFile("eeprom.bin").load(scratch), 0U);
        EXPECT_TRUE(host::write_file("eeprom.bin", IMAGE).refused);
      }
      EXPECT_EQ(w.write(), refused ? std::string("eeprom.bin ") + c.refusal : "");
      EXPECT_EQ(read_file("private/victim"), refused ? victim : IMAGE);
      EXPECT_TRUE(fs::is_symlink("eeprom.bin"));
      ASSERT_EQ(::chmod(".", 0700), 0);
    }
  }
}

bool is_flush(unsigned long long nr) { return nr == SYS_fsync || nr == SYS_fdatasync; }

bool is_rename(unsigned long long nr) {
#ifdef SYS_rename
  if (nr == SYS_rename) return true;
#endif
  return nr == SYS_renameat || nr == SYS_renameat2;
}

// The flushes and renames that `write` makes, in order, seen through ptrace in a child that
// runs it; "failed" at the end when the write failed or the child could not be traced.
std::vector<std::string> flushes_and_renames(std::string (*write)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0) ::_exit(126);
    ::_exit(write().empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  std::vector<std::string> calls;
  while (::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) == 0 &&
         ::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    __ptrace_syscall_info info{};
    if (WSTOPSIG(status) != (SIGTRAP | 0x80) ||
        ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      continue;
    }
    if (is_flush(info.entry.nr)) calls.emplace_back("flush");
    if (is_rename(info.entry.nr)) calls.emplace_back("rename");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) calls.emplace_back("failed");
  return calls;
}

// The new file reaches the disk before its name does, and the rename before the write returns,
// so that a crash of the system, not only of the writer, leaves the old file or the new one.
TEST_F(Replace, EitherWriterFlushesTheNewFileBeforeItsRenameAndTheFolderAfter) {
  for (const Writer& w : WRITERS) {
    SCOPED_TRACE(w.name);
    clear();
    write_file("eeprom.bin", std::string(256, '\0'));
    EXPECT_EQ(flushes_and_renames(w.write), (std::vector<std::string>{"flush", "rename", "flush"}));
    EXPECT_EQ(read_file("eeprom.bin"), IMAGE);
    EXPECT_EQ(entries(), std::set<std::string>{"eeprom.bin"});
  }
}

// Where no file can be made beside it (a read-only folder, a full disk; here a name too long
// for a temporary file's to fit the folder's 255 bytes), the EEPROM file's save overwrites the
// file in place: flushed before the save returns, as a replace's new file is.
const std::string NO_ROOM_BESIDE(250, 'e');

std::string eeprom_save_in_place() { return support::save_whole(NO_ROOM_BESIDE, CELLS).error; }

TEST_F(Replace, TheEepromFilesSaveInPlaceIsFlushedToo) {
  write_file(NO_ROOM_BESIDE, std::string(256, '\0'));
  EXPECT_EQ(flushes_and_renames(eeprom_save_in_place), std::vector<std::string>{"flush"});
  EXPECT_EQ(read_file(NO_ROOM_BESIDE), IMAGE);
  EXPECT_EQ(entries(), std::set<std::string>{NO_ROOM_BESIDE});
}

// The folder's lock held by another program (`flock DIR sleep 1000`): each writer gives up
// after a bounded wait, with the file and what lies beside it untouched, and writes once the
// lock is let go. A load under the held lock reads on without removing leftovers.
TEST_F(Replace, EitherWriterGivesUpOnAFolderLockedByAnotherProgramAndWritesOnceFreed) {
  for (const Writer& w : WRITERS) {
    SCOPED_TRACE(w.name);
    clear();
    write_file("eeprom.bin", std::string(256, '\0'));
    write_file("eeprom.bin.pesadora-Ab3xYz", "left by a kill");
    {
      const int held = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(held, 0);
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
      EXPECT_EQ(w.write(), "the folder . is locked by another program");
      EXPECT_EQ(read_file("eeprom.bin"), std::string(256, '\0'));
      EXPECT_EQ(entries(), (std::set<std::string>{"eeprom.bin", "eeprom.bin.pesadora-Ab3xYz"}));
      ::close(held);
    }
    EXPECT_EQ(w.write(), "");
    EXPECT_EQ(read_file("eeprom.bin"), IMAGE);
    EXPECT_EQ(entries(), std::set<std::string>{"eeprom.bin"});
  }
}

// A superuser who saves another user's file leaves it theirs, with its mode.
TEST_F(Replace, EitherWriterKeepsTheOwnerAndModeOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
  for (const Writer& w : WRITERS) {
    SCOPED_TRACE(w.name);
    clear();
    write_file("eeprom.bin", std::string(256, '\0'));
    ASSERT_EQ(::chown("eeprom.bin", 65534, 65534), 0);
    ASSERT_EQ(::chmod("eeprom.bin", 0640), 0);
    ASSERT_EQ(w.write(), "");
    struct stat st {};
    ASSERT_EQ(::stat("eeprom.bin", &st), 0);
    EXPECT_EQ(st.st_uid, 65534U);
    EXPECT_EQ(st.st_gid, 65534U);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    EXPECT_EQ(read_file("eeprom.bin"), IMAGE);
  }
}

// The sentence `write` ends with, in a child whose files may not grow past 100 bytes: the
// temporary file takes part of the image and then refuses the rest (EFBIG).
std::string with_files_of_100_bytes(std::string (*write)()) {
  int ends[2] = {-1, -1};
  if (::pipe(ends) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    const rlimit limit{100, 100};
    if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(126);
    }
    const std::string said = write();
    ::_exit(::write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0
                                                                                            : 1);
  }
  ::close(ends[1]);
  std::string said;
  char buf[512];
  for (ssize_t n = 0; (n = ::read(ends[0], buf, sizeof buf)) > 0;) {
    said.append(buf, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (the child failed)";
  return said;
}

// A file too short for the EEPROM file's overwrite in place, so that only the replace is tried.
TEST_F(Replace, AWriteThatFailsLeavesTheOldFileAndNothingBesideAndNamesTheFile) {
  for (const Writer& w : WRITERS) {
    SCOPED_TRACE(w.name);
    clear();
    write_file("eeprom.bin", "\xAA");
    EXPECT_EQ(with_files_of_100_bytes(w.write),
              std::string("eeprom.bin ") + w.fails_as + " (" + std::strerror(EFBIG) + ")");
    EXPECT_EQ(read_file("eeprom.bin"), "\xAA");
    EXPECT_EQ(entries(), std::set<std::string>{"eeprom.bin"});
  }
}

} // namespace
