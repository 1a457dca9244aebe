#include "comparison/writers.h"

const writer& writerfor(format f) {
  return f == format::markdown ? MARKDOWN_WRITER : f == format::csv ? CSV_WRITER : TEXT_WRITER;
}
