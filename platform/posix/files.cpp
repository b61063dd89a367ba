// Files the workbench reads and writes whole: bounded reads, and writes that replace a regular
// file through a temporary file and a rename, under the same lock on its folder as the
// simulator's EEPROM file, so that a killed writer's temporary file is removed by the next.
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/fd.h"
#include "platform/posix/replace.h"
#include "platform/posix/write_all.h"

namespace host {
namespace {

constexpr int MAX_LINKS = 40;

std::string because(const std::string& path, const char* what, int err) {
  return path + " " + what + " (" + std::strerror(err) + ")";
}

Written failed(const std::string& path, int err) {
  return {because(path, "cannot be written", err)};
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that writing the path reaches: links followed, each relative to its own folder.
// Nothing for a link in /proc, which stands for an open file rather than naming one, and for
// a link that another user planted in a shared folder, left in `foreign`.
std::optional<std::string> resolve(std::string path, std::string& foreign) {
  for (int i = 0; i < MAX_LINKS; ++i) {
    if (path.rfind("/proc/", 0) == 0) {
      errno = EXDEV;
      return std::nullopt;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (posix::foreign_link(path.c_str(), st)) {
      foreign = path;
      return std::nullopt;
    }
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (target.front() == '/' || slash == std::string::npos) {
      path = target;
    } else {
      path.resize(slash + 1);
      path += target;
    }
  }
  errno = ELOOP;
  return std::nullopt;
}

// A device or a pipe: opened as it is, never created or replaced. A pipe no one reads is an
// error rather than a wait without end.
Written write_in_place(const std::string& path, std::string_view text, int flags) {
  posix::Fd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | flags));
  if (fd.get() < 0 && errno == ENXIO) return {path + " is a pipe that no program reads"};
  if (fd.get() < 0) return failed(path, errno);
  const int now = ::fcntl(fd.get(), F_GETFL);
  if (now < 0 || ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0) return failed(path, errno);
  if (!posix::write_all(fd.get(), text.data(), text.size())) return failed(path, errno);
  if (!fd.close()) return failed(path, errno);
  return {};
}

// A new file beside the target, renamed over it; a replaced file keeps its mode and owner.
Written replace(const std::string& path, const std::string& target, const struct stat* old,
                std::string_view text) {
  const std::string folder = folder_of(target);
  const posix::FolderLock lock(folder.c_str());
  if (lock.busy()) return {"the folder " + folder + " is locked by another program"};
  posix::remove_strays(lock, base_of(target).c_str());
  const int err = posix::replace_whole(lock, target.c_str(), old, text.data(), text.size());
  return err == 0 ? Written{} : failed(path, err);
}

} // namespace

std::string read_image(const std::string& path, std::size_t limit) {
  std::string foreign;
  resolve(path, foreign);
  if (!foreign.empty()) throw FileError(path + " " + posix::foreign_link_says(path, foreign));
  return read_file(path, limit);
}

std::string read_file(const std::string& path, std::size_t limit) {
  // Not blocking in the open: a pipe no one writes reads as empty instead of waiting.
  const posix::Fd in(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
    throw FileError(because(path, "cannot be read", errno));
  if (S_ISDIR(st.st_mode)) throw FileError(path + " is a folder, not a file");
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags < 0 || ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw FileError(because(path, "cannot be read", errno));
  }
  std::string text;
  char buf[65536];
  for (;;) {
    // One byte past the limit is enough to know the file is longer.
    const std::size_t room = limit - text.size();
    const std::size_t want = room < sizeof buf ? room + 1 : sizeof buf;
    const ssize_t n = ::read(in.get(), buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(because(path, "cannot be read", errno));
    if (n == 0) return text;
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      throw FileError(path + " is larger than " + std::to_string(limit) +
                      " bytes, the most such a file may hold");
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

// The path itself is opened, not the end of its links: /dev/stdout's links through /proc name
// no file, yet the system opens what they stand for.
Written write_file(const std::string& path, std::string_view text) {
  // Before any open: the system would follow a planted link to a device as well.
  std::string foreign;
  const auto target = resolve(path, foreign);
  const int unresolved = errno;
  if (!foreign.empty()) return {path + " " + posix::foreign_link_says(path, foreign), true};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return failed(path, errno);
    if (!target) return failed(path, unresolved);
    return replace(path, *target, nullptr, text);
  }
  if (S_ISDIR(st.st_mode)) return {path + " is a folder, not a file", true};
  if (!S_ISREG(st.st_mode)) return write_in_place(path, text, 0);
  // The owner's choice holds even for a user whom the system lets write anything.
  if (posix::made_read_only(st)) return {path + " " + READ_ONLY, true};
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return {because(path, "may not be written, so it is left as it is", errno), true};
  }
  struct stat at {};
  if (target && ::stat(target->c_str(), &at) == 0 && at.st_dev == st.st_dev &&
      at.st_ino == st.st_ino) {
    return replace(path, *target, &st, text);
  }
  // A file reached through a link that names no path (/dev/stdout, an open descriptor in
  // /proc): added to, as the descriptor it stands for would be.
  return write_in_place(path, text, O_APPEND);
}

PathKind path_kind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? PathKind::missing : PathKind::unknown;
  if (S_ISDIR(st.st_mode)) return PathKind::folder;
  return S_ISREG(st.st_mode) ? PathKind::regular : PathKind::other;
}

int probe_beside(const std::string& path) {
  posix::PathBuf name{};
  posix::Fd fd(posix::make_temp(path.c_str(), name, 0600));
  if (!fd.is_open()) return errno;
  static_cast<void>(fd.close());
  static_cast<void>(::unlink(name.data()));
  return 0;
}

} // namespace host
