// The removal of a killed writer's leftovers from a folder, under the folder's lock.
#include "host/posix/fd.h"

#include <dirent.h>
#include <sys/stat.h>

namespace host::posix {

void remove_strays(const FolderLock& lock, const std::function<bool(const char*)>& is_stray) {
  if (lock.folder() < 0) return;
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
    if (is_stray(e->d_name) && ::fstatat(lock.folder(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      static_cast<void>(::unlinkat(lock.folder(), e->d_name, 0));
    }
  }
  ::closedir(d);
}

} // namespace host::posix
