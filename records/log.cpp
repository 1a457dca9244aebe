#include "records/log.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

std::string readlog(const std::string& path, std::vector<entry>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "cannot read " + path + ": " + strerror(errno);
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    return "cannot read " + path + ": " + strerror(errno);
  }
  const std::string text = buffer.str();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    return path + ": no records in it";
  }
  std::vector<entry> found;
  // One record when the whole text is one JSON text, else one a line.
  calibration c;
  if (nlohmann::json::accept(text)) {
    if (const std::string problem = readrecord(text, c); !problem.empty()) {
      return path + ": " + problem;
    }
    found.push_back({path, std::move(c)});
  } else {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      number++;
      if (line.find_first_not_of(" \t\r") == std::string::npos) {
        continue;
      }
      if (const std::string problem = readrecord(line, c); !problem.empty()) {
        return path + ": line " + std::to_string(number) + ": " + problem;
      }
      found.push_back({path + ":" + std::to_string(number), std::move(c)});
    }
  }
  out.insert(out.end(), std::make_move_iterator(found.begin()),
             std::make_move_iterator(found.end()));
  return "";
}
