// Files of records: one record (as --json and --record write it), or a log
// of them, one a line (JSON Lines, as --append writes it). Read a line at a
// time in bounded memory, whatever the file holds.
#pragma once

#include <string>
#include <vector>

#include "failure/failure.h"
#include "records/record.h"

namespace kelva {

// A record of a file and where it stands: "old.json", "fleet.jsonl:3".
struct entry {
  std::string where;
  calibration record;
};

// The most bytes one record may take, pretty-printed over many lines.
constexpr size_t LONGEST_RECORD = size_t{1} << 20;

// The unusable lines of a log named one by one before the rest are only
// counted, and how many unusable lines before the first record make a file
// no log at all.
constexpr size_t MOST_SKIPS_NAMED = 20;
constexpr size_t MOST_SKIPS_FIRST = 10;

// Reads the records of the file at path ("-": standard input) into out.
// Returns no failure when it holds one or more, else one line naming the
// file and what is wrong with it (it cannot be read, holds no records, is
// not text). A log's lines that are not records are passed over, each
// named in skipped ("fleet.jsonl: line 3: not JSON"), as is the rest of a
// log that stops being text; so one bad line loses nothing else.
failure readlog(const std::string& path, std::vector<entry>& out,
                std::vector<std::string>& skipped);

}  // namespace kelva
