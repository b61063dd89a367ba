// The one way a regular file is replaced whole on POSIX, for the EEPROM file's saves and the
// workbench's writes: a new file beside it, written, flushed to the disk and renamed over it
// under the lock on its folder; and the removal of what a writer that was killed left there.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <string>
#include <sys/stat.h>

#include "platform/posix/fd.h"

namespace host::posix {

// A path in a buffer of its own: a save runs inside the main loop and allocates nothing.
using PathBuf = std::array<char, PATH_MAX>;

// A temporary file is named as its target, then TEMP_INFIX, then this many letters and digits
// drawn at random.
inline constexpr std::size_t TEMP_RANDOM = 6;

// Whether a folder's entry has the name of a temporary file made to replace `base` there:
// the name, TEMP_INFIX and exactly TEMP_RANDOM of the letters and digits make_temp draws.
bool is_temp_name(const char* entry, const char* base);

// The kernel's rule for links in shared folders (fs.protected_symlinks), which cannot act when
// the writers follow links themselves: in a sticky folder that every user may write, anyone
// can plant a link to a file of the writer's, so a link there is followed only when the writer
// (the effective user) or the folder's owner made it. `link` is its path, `st` its lstat.
bool foreign_link(const char* link, const struct stat& st);

// What is said of `path` when it, or a link its chain reaches, is a foreign link `link`: the
// words after the path's name, one sentence.
std::string foreign_link_says(const std::string& path, const std::string& link);

// Makes a new, empty file beside `target` with a temporary file's name, left in `name`: its
// descriptor, or -1 with errno.
int make_temp(const char* target, PathBuf& name, mode_t mode);

// Removes the regular files of the lock's folder that have the name of a temporary file of
// `base`. A temporary file exists only while its writer holds the folder's lock, so one seen
// under the lock was left by a writer that was killed. Without the lock nothing is removed.
void remove_strays(const FolderLock& lock, const char* base);

// Replaces `target`, a path that ends in no link, with the `size` bytes at `data`, so that it
// is the old file or the new one at every moment, after a crash too. `old` is the file being
// replaced, whose mode and owner the new one takes, or nullptr for a new file (0666 less the
// umask). The caller holds `lock`, on the target's folder, from the read of what it lays over
// to the end. 0, or the error number; then the target is as it was and nothing is left beside.
int replace_whole(const FolderLock& lock, const char* target, const struct stat* old,
                  const void* data, std::size_t size);

// A regular file its owner made read-only, with no write permission for anyone: neither the
// EEPROM file's saves nor the workbench's writes replace it, whoever runs them (platform/files.h's
// READ_ONLY says so).
inline bool made_read_only(const struct stat& st) { return (st.st_mode & 0222) == 0; }

} // namespace host::posix
