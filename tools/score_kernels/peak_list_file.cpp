/*
 * Reads a text file into peak lists and finds the first list that is out of order. The file is
 * opened, then each line is cut into tokens that must parse as numbers; the first bad one ends the
 * read with an exception, so a caller gets the whole file or nothing.
 */
#include "tools/score_kernels/peak_list_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string_view>

#include "platform/input_error.h"
#include "tools/score_kernels/number_tokens.h"

namespace score_kernels {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::ifstream openForReading(const std::string& path) {
  std::error_code error;
  // The error_code overload does not throw, so a missing path falls through to the open below,
  // which reports it.
  if (std::filesystem::is_directory(path, error))
    throw platform::InputError("cannot read '" + path + "': it is a directory");
  std::ifstream in(path);
  if (!in) throw platform::InputError("cannot read '" + path + "': " + std::strerror(errno));
  return in;
}

host_scorer::PeakList parseLine(std::string_view line, const std::string& path, long long lineNumber) {
  // getline strips only the newline, so a carriage return would otherwise stick to the last token
  // and make it unreadable as a number.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  host_scorer::PeakList peaks;
  std::size_t position = 0;
  while (position < line.size()) {
    if (isBlank(line[position])) {
      ++position;
      continue;
    }
    std::size_t end = position;
    while (end < line.size() && !isBlank(line[end])) ++end;
    const std::string_view token = line.substr(position, end - position);
    const auto mass = parseNumber(token);
    if (!mass) {
      // The column counts bytes from 1: in "12.5  7a" the bad token starts at position 6 and is
      // reported as column 7.
      throw platform::InputError(path + ":" + std::to_string(lineNumber) + ":" + std::to_string(position + 1) + ": '" +
                                 std::string(token) + "' is not a number (a double, inf, -inf or nan)");
    }
    peaks.push_back(*mass);
    position = end;
  }
  return peaks;
}

}  // namespace

host_scorer::PeakListSet readPeakListFile(const std::string& path) {
  std::ifstream in = openForReading(path);
  host_scorer::PeakListSet lists;
  std::string line;
  while (std::getline(in, line)) {
    // The kernels count lists in 32-bit integers.
    if (lists.size() == static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      throw platform::InputError("'" + path + "' holds more than 2147483647 lines");
    }
    // Each line adds one list, blank lines included, so the size before the push plus one is the
    // line number.
    lists.push_back(parseLine(line, path, static_cast<long long>(lists.size()) + 1));
  }
  // The loop ends on a read error as well as at the end of the file; without this test a partly
  // read file would pass as complete.
  if (in.bad()) throw platform::InputError("cannot read '" + path + "': " + std::strerror(errno));
  if (lists.empty())
    throw platform::InputError("'" + path + "' is empty: it needs at least one line, one peak list a line");
  return lists;
}

std::optional<std::size_t> firstUnsortedList(const host_scorer::PeakListSet& lists) {
  for (std::size_t k = 0; k < lists.size(); ++k) {
    // Stops at the first neighbours that descend, as 300 and 200 do in 100, 300, 200. Lists of no
    // or one peak have no neighbours and pass.
    if (std::adjacent_find(lists[k].begin(), lists[k].end(), std::greater<>()) != lists[k].end()) return k;
  }
  return std::nullopt;
}

}  // namespace score_kernels
