// What places.h says alike on every system.
#include "platform/places.h"

namespace kelva {

bool sameplace(const fileplace& a, const fileplace& b) {
  return a.what != fileplace::kind::none && a.what == b.what && a.device == b.device &&
         a.inode == b.inode && a.name == b.name;
}

}  // namespace kelva
