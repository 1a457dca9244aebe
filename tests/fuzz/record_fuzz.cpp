// libFuzzer target: the reading of a record. Whatever the bytes, the reader
// answers in bounded time and memory without a crash; its fast reading
// takes nothing its full one does not, and reads what it takes alike; what
// it accepts, written again, reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/record.h"

namespace kelva {

int fuzzone(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  calibration c;
  const failure why = readrecordfull(text, c);
  if (calibration quick;
      readrecordfast(text, quick) && (why || recordtext(quick) != recordtext(c))) {
    abort();
  }
  if (calibration again; readrecord(text, again).why() != why.why()) {
    abort();
  }
  if (why) {
    return 0;
  }
  for (const bool oneline : {false, true}) {
    const std::string written = recordtext(c, oneline);
    calibration again;
    if (readrecord(written, again) || recordtext(again, oneline) != written) {
      abort();
    }
  }
  return 0;
}

}  // namespace kelva

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kelva::fuzzone(data, size);
}
