// The outputs of compare and history: one writer per format over the same
// results, text for a terminal, Markdown to paste into an issue or a wiki,
// CSV for a spreadsheet, JSON for a program.
#pragma once

#include <string>
#include <vector>

namespace kelva {

struct pairing;
struct standing;
struct series;

enum class format { text, markdown, csv, json };

struct writer {
  std::string (*pair)(const pairing& p);
  std::string (*ranking)(const std::vector<standing>& all);
  std::string (*history)(const std::vector<series>& all);
};

const writer& writerfor(format f);

// The writers, one for each format.
extern const writer TEXT_WRITER;
extern const writer MARKDOWN_WRITER;
extern const writer CSV_WRITER;
extern const writer JSON_WRITER;

}  // namespace kelva
