/*
 * Turns a file into entries, settling as it reads whether it holds one record spread over lines or
 * a log with a record a line. Each line that is not blank goes to readrecord; a first one that
 * opens an object but is not JSON by itself makes the rest of the file part of the same record.
 * Otherwise unusable lines are gathered on the side and reported only once the whole file is read.
 */
#include "records/log.h"

#include <cstring>

#include "program/lines.h"

namespace kelva {

namespace {

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// The rest of a pretty-printed record, its first line given: no failure or
// what stopped it.
failure wholerecord(filelines& f, const std::string& path, std::string& text) {
  std::string line;
  while (nextline(f.in, line)) {
    text += "\n" + line;
    if (text.size() > LONGEST_RECORD) {
      return failure::because(path + ": longer than a record can be (" +
                              std::to_string(LONGEST_RECORD) + " bytes)");
    }
  }
  // nextline ends the loop both at the end of the file and on trouble; this tells them apart.
  return whystopped(f.in, path);
}

}  // namespace

// Appends to out and skipped without clearing them, and leaves both as they were when it returns a
// failure.
failure readlog(const std::string& path, std::vector<entry>& out,
                std::vector<std::string>& skipped) {
  filelines f;
  if (const int error = openlines(f, path)) {
    return failure::because("cannot read " + path + ": " + strerror(error));
  }
  std::string line;
  size_t found = 0;
  std::vector<std::string> unusable;  // the first MOST_SKIPS_NAMED
  size_t unusables = 0;
  const auto skip = [&](const std::string& why) {
    if (++unusables <= MOST_SKIPS_NAMED) {
      unusable.push_back(why);
    }
  };
  while (nextline(f.in, line)) {
    if (blank(line)) {
      continue;
    }
    if (found == 0 && unusables == 0 && line.rfind("\xef\xbb\xbf", 0) == 0) {
      return failure::because(path + ": not JSON: it begins with a byte-order mark");
    }
    calibration c;
    failure problem = readrecord(line, c);
    // Never npos, since blank lines were passed over above.
    const size_t start = line.find_first_not_of(" \t");
    if (problem && found == 0 && unusables == 0 && line[start] == '{' &&
        problem.why().rfind("not JSON", 0) == 0) {
      // The first line opens a record that goes on: one record, over lines.
      std::string text = line;
      // Kept now, because gathering the rest moves the line number on.
      const long first = f.in.number;
      if (failure stopped = wholerecord(f, path, text)) {
        return stopped;
      }
      problem = readrecord(text, c);
      if (problem) {
        std::string where = path;
        where += first > 1 ? ": from line " + std::to_string(first) : "";
        where += ": ";
        return failure::because(where + problem.why());
      }
      out.push_back({path, std::move(c)});
      return {};
    }
    if (problem) {
      std::string why = path + ": line " + std::to_string(f.in.number);
      why += ": ";
      skip(why + problem.why());
      if (found == 0 && unusables >= MOST_SKIPS_FIRST) {
        // Each reason begins with the path and ": ", so the substr drops that prefix rather than
        // name the file twice.
        return failure::because(path + ": not a log of records (its first " +
                                std::to_string(unusables) + " lines are none; " +
                                unusable.front().substr(path.size() + 2) + ")");
      }
      continue;
    }
    out.push_back({path + ":" + std::to_string(f.in.number), std::move(c)});
    found++;
  }
  const failure stopped = whystopped(f.in, path);
  if (found == 0) {
    // No record: one line says what the file is instead.
    return stopped          ? stopped
           : unusables == 1 ? failure::because(unusable.front())
           : unusables > 1  ? failure::because(path + ": no records in it (" +
                                               std::to_string(unusables) + " lines are none; " +
                                               unusable.front().substr(path.size() + 2) + ")")
                            : failure::because(path + ": no records in it");
  }
  if (stopped) {
    // Counting this as a skip also keeps the line number on a lone record below.
    skip(stopped.why() + "; the rest of it");
  }
  skipped.insert(skipped.end(), unusable.begin(), unusable.end());
  // With 23 unusable lines, 20 are named and this adds "and 3 more".
  if (unusables > MOST_SKIPS_NAMED) {
    skipped.push_back(path + ": and " + std::to_string(unusables - MOST_SKIPS_NAMED) +
                      " more lines that are not records");
  }
  if (found == 1 && unusables == 0) {
    out.back().where = path;  // a file of one record, on one line
  }
  return {};
}

}  // namespace kelva
