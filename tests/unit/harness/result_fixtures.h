#pragma once
// Small bench result files (the schema of docs/score-kernels.md) written into a
// directory of the test's own under the test temporary directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness::fixtures {

using nlohmann::json;

// Ten samples around 10 ms, no two equal.
inline std::vector<double> baseSamples() { return {10.00, 10.03, 9.98, 10.05, 9.97, 10.02, 10.01, 9.99, 10.04, 9.96}; }

inline std::vector<double> scaled(const std::vector<double>& samples, double factor) {
  std::vector<double> result;
  for (const double sample : samples) result.push_back(sample * factor);
  return result;
}

// A point with every key of the schema; the identity is SDP on 4096 x 128
// spectra and 4096 x 32 peptides, tolerance 0.2, 15 threads.
inline json point(const std::vector<double>& samplesMs, const std::string& scorer = "SDP") {
  return json{{"scorer", scorer},
              {"spectra", 4096},
              {"spectrum_peaks", 128},
              {"peptides", 4096},
              {"peptide_peaks", 32},
              {"tolerance", 0.2},
              {"threads", 15},
              {"spectra_file", nullptr},
              {"peptides_file", nullptr},
              {"samples_ms", samplesMs},
              {"sample_count", samplesMs.size()},
              {"stopped", "stable"}};
}

class ResultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ = std::filesystem::path(::testing::TempDir()) /
                 ("score_compare_" + std::string(test->test_suite_name()) + "_" + test->name());
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  [[nodiscard]] std::string pathOf(const std::string& name) const { return (directory_ / name).string(); }

  // Writes `text` as the file `name`; returns its path.
  std::string writeText(const std::string& name, const std::string& text) const {
    const std::string path = pathOf(name);
    std::ofstream(path) << text;
    return path;
  }

  // A whole result with these points, context and stopping rule included.
  // `context` adds to or replaces the context's keys.
  std::string writeResult(const std::string& name, const std::vector<json>& points,
                          const std::string& revision = "abc1234", const json& context = json::object()) const {
    json result{{"context",
                 {{"date", "2026-12-22T11:52:00Z"},
                  {"host_name", "test"},
                  {"backend", "host"},
                  {"gpu", nullptr},
                  {"git_revision", revision},
                  {"seed", 1}}},
                {"stopping", {{"max_noise", 0.005}, {"min_samples", 10}, {"repeat", nullptr}}},
                {"points", points}};
    result["context"].update(context);
    return writeText(name, result.dump());
  }

 private:
  std::filesystem::path directory_;
};

}  // namespace harness::fixtures
