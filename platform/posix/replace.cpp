// The replace of a file through a temporary file beside it, and the removal of the temporary
// files that killed writers left.
#include "platform/posix/replace.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/eeprom_file.h"
#include "platform/posix/write_all.h"

namespace host::posix {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::uint64_t LETTERS = sizeof ALPHABET - 1;
constexpr int TRIES = 100;

// Bits that differ from call to call and from process to process, for a system that gives no
// random ones: the process, the clock and a count, mixed (splitmix64).
std::uint64_t fallback_bits() {
  static std::atomic<std::uint64_t> count{0};
  timespec now{};
  static_cast<void>(::clock_gettime(CLOCK_MONOTONIC, &now));
  std::uint64_t z = static_cast<std::uint64_t>(::getpid()) << 40;
  z ^= (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ static_cast<std::uint64_t>(now.tv_nsec);
  z ^= count.fetch_add(1) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// O_EXCL makes a name its writer's alone, whatever is drawn; chance only keeps the tries few
// when other writers, or a user, hold names of the kind.
void draw(char* out) {
  std::uint64_t bits = 0;
  if (::getentropy(&bits, sizeof bits) != 0) bits = fallback_bits();
  for (std::size_t i = 0; i < TEMP_RANDOM; ++i) {
    out[i] = ALPHABET[bits % LETTERS];
    bits /= LETTERS;
  }
}

} // namespace

bool is_temp_name(const char* entry, const char* base) {
  const std::size_t base_len = std::strlen(base);
  const std::size_t infix_len = std::strlen(TEMP_INFIX);
  if (std::strncmp(entry, base, base_len) != 0 ||
      std::strncmp(entry + base_len, TEMP_INFIX, infix_len) != 0) {
    return false;
  }
  // Only what draw() makes: a user's "eeprom.bin.pesadora-my.bak" is the user's.
  const char* random = entry + base_len + infix_len;
  return std::strlen(random) == TEMP_RANDOM && std::strspn(random, ALPHABET) == TEMP_RANDOM;
}

bool foreign_link(const char* link, const struct stat& st) {
  PathBuf folder{};
  const char* slash = std::strrchr(link, '/');
  const auto len = static_cast<std::size_t>(slash == nullptr ? 0 : slash - link);
  if (len >= folder.size()) return true;
  if (slash == nullptr) {
    folder[0] = '.';
  } else if (len == 0) {
    folder[0] = '/';
  } else {
    std::memcpy(folder.data(), link, len);
  }
  struct stat dir {};
  // A folder that cannot be looked at cannot be shown to be safe.
  if (::stat(folder.data(), &dir) != 0) return true;
  constexpr mode_t SHARED = S_ISVTX | S_IWOTH;
  return (dir.st_mode & SHARED) == SHARED && st.st_uid != ::geteuid() && st.st_uid != dir.st_uid;
}

std::string foreign_link_says(const std::string& path, const std::string& link) {
  const std::string rest =
      "a link that another user made in a shared folder, so it is not followed";
  return path == link ? "is " + rest : "leads to " + link + ", " + rest;
}

int make_temp(const char* target, PathBuf& name, mode_t mode) {
  const int n = std::snprintf(name.data(), name.size(), "%s%s%0*d", target, TEMP_INFIX,
                              static_cast<int>(TEMP_RANDOM), 0);
  if (n < 0 || static_cast<std::size_t>(n) >= name.size()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char* random = name.data() + n - TEMP_RANDOM;
  for (int i = 0; i < TRIES; ++i) {
    draw(random);
    const int fd = ::open(name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void remove_strays(const FolderLock& lock, const char* base) {
  if (!lock.locked()) return;
  const int fd = ::dup(lock.folder());
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  // cppcheck-suppress readdirCalled ; one thread, and readdir_r is deprecated in glibc
  while (const dirent* e = ::readdir(d)) {
    struct stat st {};
    if (is_temp_name(e->d_name, base) &&
        ::fstatat(lock.folder(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      static_cast<void>(::unlinkat(lock.folder(), e->d_name, 0));
    }
  }
  ::closedir(d);
}

int replace_whole(const FolderLock& lock, const char* target, const struct stat* old,
                  const void* data, std::size_t size) {
  PathBuf tmp{};
  // A file that replaces another is private until it has the old one's mode.
  Fd fd(make_temp(target, tmp, old != nullptr ? 0600 : 0666));
  if (!fd.is_open()) return errno;
  if (old != nullptr) {
    // The owner first: changing it clears the set-user-ID bits that the mode then gives back.
    static_cast<void>(::fchown(fd.get(), old->st_uid, old->st_gid));
    static_cast<void>(::fchmod(fd.get(), old->st_mode & 07777));
  }
  int err = 0;
  // On the disk before the rename, or a crash could leave the new name on an empty file.
  if (!write_all(fd.get(), data, size) || ::fsync(fd.get()) != 0) err = errno;
  if (!fd.close() && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.data(), target) == 0) {
    if (lock.folder() >= 0) static_cast<void>(::fsync(lock.folder())); // the rename itself
    return 0;
  }
  if (err == 0) err = errno;
  static_cast<void>(::unlink(tmp.data()));
  return err;
}

} // namespace host::posix
