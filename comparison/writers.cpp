/*
 * Picks the writer for a format; a value outside the four named ones gets the text writer.
 */
#include "comparison/writers.h"

namespace kelva {

const writer& writerfor(format f) {
  switch (f) {
    case format::markdown:
      return MARKDOWN_WRITER;
    case format::csv:
      return CSV_WRITER;
    case format::json:
      return JSON_WRITER;
    case format::text:
      break;
  }
  return TEXT_WRITER;
}

}  // namespace kelva
