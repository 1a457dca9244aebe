// The outputs of compare and history: one writer per format over the same
// results, text for a terminal, Markdown to paste into an issue or a wiki,
// CSV for a spreadsheet, JSON for a program.
#pragma once

#include <string>
#include <vector>

#include "platform/streams.h"

namespace kelva {

struct pairing;
struct standing;
struct series;

enum class format { text, markdown, csv, json };

// Each writes its text to out as it makes it: a fleet's CSV or JSON is
// more than is worth holding whole.
struct writer {
  void (*pair)(const pairing& p, piecewriter& out);
  void (*ranking)(const std::vector<standing>& all, piecewriter& out);
  void (*history)(const std::vector<series>& all, piecewriter& out);
};

const writer& writerfor(format f);

// The writers, one for each format.
extern const writer TEXT_WRITER;
extern const writer MARKDOWN_WRITER;
extern const writer CSV_WRITER;
extern const writer JSON_WRITER;

}  // namespace kelva
