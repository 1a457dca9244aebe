// Files of records: one record (as --json and --record write it), or a log
// of them, one a line (JSON Lines, as --append writes it).
#pragma once

#include <string>
#include <vector>

#include "records/record.h"

// A record of a file and where it stands: "old.json", "fleet.jsonl:3".
struct entry {
  std::string where;
  calibration c;
};

// Reads the records of the file at path into out: "" when it holds one or
// more, else one line naming the file and what is wrong with it (it cannot
// be read, holds none, or a line of it is not a record).
std::string readlog(const std::string& path, std::vector<entry>& out);
