// The EEPROM file's load and save, alike on every port over the port's few primitives
// (platform/common/eeprom_disk.h): the cells kept for the next save, a first start's defaults laid
// over a file only while it holds no valid image, and each outcome's one sentence.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/common/eeprom_disk.h"
#include "platform/eeprom_file.h"

namespace host {
namespace {
constexpr const char* TOO_LONG =
    "is longer than 256 bytes, which no EEPROM image is, and is left as it is";

bool valid(std::span<const uint8_t> image, std::size_t got) {
  return got > 0 && image[EEPROM_MARKER_CELL] == EEPROM_MARKER;
}
} // namespace

// Under the lock: the file as it is on disk now, this run's cells over it, the whole put back.
class EepromFile::Step final : public disk::Locked {
public:
  explicit Step(EepromFile& file) : f_(file) {}

  Written run(disk::Reached& file) override {
    if (file.read_only()) return f_.fail(READ_ONLY, 0, true);
    if (file.device()) {
      const disk::Error e = file.write_device(f_.image_);
      if (e == disk::NO_READER) return f_.fail("is a pipe that no program reads", 0);
      if (e != 0) return f_.fail("cannot be written", e);
      return f_.saved();
    }
    long long size = -1;
    if (const disk::Error e = file.open(size); e != 0) return f_.fail("cannot be written", e);
    if (size > static_cast<long long>(EEPROM_CELLS)) return f_.fail(TOO_LONG, 0);
    std::size_t got = 0;
    if (size >= 0) {
      if (const disk::Error e = file.read(disk_, got); e != 0) {
        return f_.fail("cannot be read", e);
      }
    }
    // Another simulator saved a valid image since this one started: its values stay, and
    // this run's defaults live on in memory only.
    if (!valid(disk_, got)) f_.first_start_.apply(disk_);
    f_.cells_.apply(disk_);
    const disk::Error e = file.replace(disk_);
    if (e != 0 && !(size >= 0 && file.overwrite(disk_))) return f_.fail("cannot be replaced", e);
    f_.disk_ = disk_;
    return f_.saved();
  }

private:
  EepromFile& f_;
  std::array<uint8_t, EEPROM_CELLS> disk_{};
};

EepromFile::EepromFile(std::string path) : path_(std::move(path)) {}

void EepromFile::write(uint8_t cell, uint8_t value) {
  image_[cell] = value;
  (starting_ ? first_start_ : cells_).set(cell, value);
  due_ = true;
}

std::size_t EepromFile::load(std::span<uint8_t> image) {
  if (path_.empty()) return 0;
  starting_ = true;
  const disk::Read r = disk::read(path_, image);
  unreadable_ = r.err;
  too_long_ = r.too_long;
  // Another file put there by mistake, or linked: neither read as an image nor cut short.
  if (r.too_long || !r.opened) return 0;
  std::copy_n(image.begin(), std::min(image.size(), image_.size()), image_.begin());
  std::copy_n(image.begin(), std::min(r.got, disk_.size()), disk_.begin());
  starting_ = !valid(image, r.got);
  return r.got;
}

Written EepromFile::save(LockWait wait) {
  due_ = false;
  // The pass that wrote a first start's cells has ended: what follows is the user's.
  starting_ = false;
  if (!unsaved() || path_.empty()) return saved();
  if (unreadable_ != 0) return fail("could not be read at start-up", unreadable_);
  if (too_long_) return fail(TOO_LONG, 0);
  Step step(*this);
  return disk::locked(path_, wait, step);
}

Written EepromFile::fail(const char* what, int err, bool refused) const {
  std::string sentence = path_ + " " + what;
  if (err != 0) sentence += " (" + disk::reason(err) + ")";
  return {std::move(sentence), refused};
}

Written EepromFile::saved() {
  cells_.clear();
  first_start_.clear();
  return {};
}

} // namespace host
