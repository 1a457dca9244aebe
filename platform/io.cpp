// What outputs.h and places.h do alike on every system: owning the files,
// comparing places.
#include <utility>

#include "platform/outputs.h"
#include "platform/places.h"

// Two places of kind none are unequal even when all their fields agree. The name tells apart
// unmade files that share a folder's device and inode.
bool sameplace(const fileplace& a, const fileplace& b) {
  return a.what != fileplace::kind::none && a.what == b.what && a.device == b.device &&
         a.inode == b.inode && a.name == b.name;
}

outfile::outfile(outfile&& other) noexcept
    : path(std::move(other.path)),
      target(std::move(other.target)),
      temp(std::exchange(other.temp, "")),
      f(std::exchange(other.f, nullptr)),
      slot(std::exchange(other.slot, -1)) {}

outfile& outfile::operator=(outfile&& other) noexcept {
  if (this != &other) {
    // The output held so far is dropped before its fields are overwritten; without the self-check,
    // assigning an object to itself would discard its own file.
    dropout(*this);
    path = std::move(other.path);
    target = std::move(other.target);
    temp = std::exchange(other.temp, "");
    f = std::exchange(other.f, nullptr);
    slot = std::exchange(other.slot, -1);
  }
  return *this;
}

outfile::~outfile() { dropout(*this); }

appendfile::appendfile(appendfile&& other) noexcept
    : path(std::move(other.path)), f(std::exchange(other.f, nullptr)) {}

appendfile& appendfile::operator=(appendfile&& other) noexcept {
  if (this != &other) {
    if (f != nullptr) {
      // Once f is overwritten, nothing here could close the old stream.
      fclose(f);
    }
    path = std::move(other.path);
    f = std::exchange(other.f, nullptr);
  }
  return *this;
}

appendfile::~appendfile() {
  if (f != nullptr) {
    fclose(f);
  }
}
