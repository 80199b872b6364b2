// Arbitrary bytes as a peak-list file for the kernel runner's parser. Besides
// crashes, sanitizer reports and hangs, it fails when the parser throws
// anything but its input error, when that error's message does not name the
// file, or when a file it accepts comes back with a different number of lists
// than lines, or of masses than tokens on a line.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_error.h"
#include "tools/score_kernels/peak_list_file.h"

namespace {

// The parser reads a path, so each input goes to a file of its own that is
// removed again afterwards.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string_view content) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_peak_list_XXXXXX").string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) failWith("cannot create a temporary file");
    path_ = pattern;
    const bool written = writeAll(descriptor, content);
    close(descriptor);
    if (!written) failWith("cannot write " + path_);
  }
  ~TemporaryFile() { std::remove(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  static bool writeAll(int descriptor, std::string_view content) {
    while (!content.empty()) {
      const ssize_t written = write(descriptor, content.data(), content.size());
      if (written <= 0) return false;
      content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  [[noreturn]] static void failWith(const std::string& what) {
    std::fprintf(stderr, "fuzz_peak_list_file: %s\n", what.c_str());
    std::abort();
  }

  std::string path_;
};

// Masses per line as the file's format defines them, counted without the
// parser: lines end at '\n', a last line end adds no line, one '\r' before a
// line end is dropped, and tokens are runs of anything but spaces and tabs.
std::vector<std::size_t> tokensPerLine(std::string_view content) {
  std::vector<std::size_t> counts;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t tokens = 0;
    bool inToken = false;
    for (const char c : line) {
      const bool blank = c == ' ' || c == '\t';
      if (!blank && !inToken) ++tokens;
      inToken = !blank;
    }
    counts.push_back(tokens);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return counts;
}

void require(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_peak_list_file: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const TemporaryFile file(content);
  host_scorer::PeakListSet lists;
  try {
    lists = score_kernels::readPeakListFile(file.path());
  } catch (const platform::InputError& error) {
    const std::string_view message = error.what();
    require(message.find(file.path()) != std::string_view::npos,
            "an error that does not name the file: " + std::string(message));
    return 0;
  }
  const auto expected = tokensPerLine(content);
  require(!expected.empty(), "an empty file was accepted");
  require(lists.size() == expected.size(),
          "accepted " + std::to_string(lists.size()) + " lists from " + std::to_string(expected.size()) + " lines");
  for (std::size_t line = 0; line < lists.size(); ++line) {
    require(lists[line].size() == expected[line], "line " + std::to_string(line + 1) + " has " +
                                                      std::to_string(expected[line]) + " tokens but gave " +
                                                      std::to_string(lists[line].size()) + " masses");
  }
  return 0;
}
