#pragma once
// Helpers of the msdata tests: temporary files, the message of an expected
// InputError, and whole-file reads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "msdata/spectrum_reader.h"
#include "platform/input_error.h"

namespace msdata_test {

// A fresh directory under the system's temporary one, removed with its files.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "msdata_test_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  // Writes `content` to the file `name` in the directory and returns its path.
  std::string write(const std::string& name, std::string_view content) const {
    const std::string file = (path_ / name).string();
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The what() of the InputError `action` throws, or "no error".
inline std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::InputError& error) {
    return error.what();
  }
  return "no error";
}

// Whether `text` is `pattern`, where "*" in the pattern stands for any run of
// characters and "#" for one or more digits: for messages whose wording or
// place libxml2 decides.
inline bool matchesPattern(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matchesPattern(text.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  if (pattern.front() == '#') {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    for (std::size_t used = digits; used > 0; --used) {
      if (matchesPattern(text.substr(used), pattern.substr(1))) return true;
    }
    return false;
  }
  return !text.empty() && text.front() == pattern.front() && matchesPattern(text.substr(1), pattern.substr(1));
}

inline std::vector<msdata::Spectrum> readAll(msdata::SpectrumReader& reader) {
  std::vector<msdata::Spectrum> spectra;
  msdata::Spectrum spectrum;
  while (reader.next(spectrum)) spectra.push_back(spectrum);
  return spectra;
}

// What a test expects of one spectrum; NaN retention time: none given.
struct ExpectedSpectrum {
  std::string id;
  std::string scan;
  double precursorMz;
  double precursorIntensity;
  std::vector<int> charges;
  double retentionTimeSeconds;
  msdata::Analyzer analyzer;
  std::vector<double> mz;
  std::vector<double> intensity;
};

inline void expectSpectrum(const msdata::Spectrum& actual, const ExpectedSpectrum& expected, std::size_t index) {
  SCOPED_TRACE("spectrum " + std::to_string(index) + " \"" + expected.id + "\"");
  EXPECT_EQ(actual.id, expected.id);
  EXPECT_EQ(actual.scan, expected.scan);
  EXPECT_EQ(actual.index, index);
  EXPECT_EQ(actual.precursorMz, expected.precursorMz);
  EXPECT_EQ(actual.precursorIntensity, expected.precursorIntensity);
  EXPECT_EQ(actual.charges, expected.charges);
  if (std::isnan(expected.retentionTimeSeconds)) {
    EXPECT_TRUE(std::isnan(actual.retentionTimeSeconds)) << actual.retentionTimeSeconds;
  } else {
    EXPECT_DOUBLE_EQ(actual.retentionTimeSeconds, expected.retentionTimeSeconds);
  }
  EXPECT_EQ(actual.analyzer, expected.analyzer);
  EXPECT_EQ(actual.mz, expected.mz);
  EXPECT_EQ(actual.intensity, expected.intensity);
}

inline void expectSpectra(const std::vector<msdata::Spectrum>& actual, const std::vector<ExpectedSpectrum>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) expectSpectrum(actual[i], expected[i], i);
}

inline std::string fixture(const std::string& name) { return std::string(SCORE_MSDATA_FIXTURES) + "/" + name; }

}  // namespace msdata_test
