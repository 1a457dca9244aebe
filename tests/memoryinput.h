// A byte source over memory for the line reader, handing the bytes out in
// chunks of a chosen size and, if asked, failing after them.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "program/lines.h"

namespace kelva {

struct memoryinput {
  std::string_view data;
  size_t chunk;      // bytes a read returns at most
  int failwith = 0;  // errno of a read after the data, 0 for a plain end
  size_t pos = 0;
};

inline long readmemory(void* context, char* buf, size_t size) {
  auto& m = *static_cast<memoryinput*>(context);
  if (m.pos == m.data.size()) {
    return m.failwith != 0 ? -m.failwith : 0;
  }
  const size_t n = std::min({size, m.chunk, m.data.size() - m.pos});
  memcpy(buf, m.data.data() + m.pos, n);
  m.pos += n;
  return static_cast<long>(n);
}

}  // namespace kelva
