/*
 * Runs the GPU benchmark end to end on the host-side CUDA runtime, arms a failure in a chosen
 * runtime call, and checks the exit status, the error text and the printed transcript. A failed
 * allocation, copy or release ends the process, so those cases run in a child process and leave
 * their output in a file for the parent to read. Refused launches and rejected input come back as
 * return values and are checked in this process, where an armed fault has to be cleared by hand
 * before the next case.
 */
#include <cuda_host/backend.h>
#include <cuda_host/fault_injection.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/gpu_run/Score.h"

namespace {

using cuda_host::testing::RuntimeCall;

// Small sizes: 128 spectra of 16 peaks, 64 peptides of 8, tolerance 0.2.
const char* const kSmallRun = "1 128 16 64 8 0.2\n";

// A file that can't be opened gives an empty string, so a missing output file shows up as a failed
// text check in the caller.
std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The line of the first statement in the GPU run's source that holds `call`.
int sourceLineOf(const std::string& call) {
  // SCORE_GPU_RUN_SOURCE is opened here and also quoted in the expected error message, so it must
  // be a readable path and match the file name that the run prints.
  std::istringstream source(readFile(SCORE_GPU_RUN_SOURCE));
  std::string line;
  // Counting starts at 1 to agree with the compiler's line numbers.
  for (int number = 1; std::getline(source, line); ++number) {
    if (line.find(call) != std::string::npos) return number;
  }
  // This failure doesn't stop the test; the 0 returned next then goes into the expected message.
  ADD_FAILURE() << "no line holds " << call;
  return 0;
}

std::string escapeForRegex(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement, $& stands for the matched character, so "memory." becomes "memory\.".
  return std::regex_replace(text, special, R"(\$&)");
}

// Runs the GPU run writing its output, line by line, into `outputPath`, so
// that what it printed before ending the process can be read afterwards.
int runIntoFile(const std::string& input, const std::string& outputPath) {
  std::istringstream in(input);
  std::ofstream out(outputPath);
  std::ostringstream err;
  // Text sent to err is dropped with this function, so the line the death tests match has to reach
  // the process's own stderr. The pause callback writes a marker instead of waiting for a key, and
  // 1ull << 30 gives the run 1 GiB of memory to plan with.
  console::Console console{in, out, err,
                           [&out] {
                             out << "<pause read>" << std::endl;
                             return '\n';
                           },
                           1ull << 30};
  return gpu_run::runGpuBenchmark(console);
}

struct TestedCall {
  const char* name;
  RuntimeCall kind;
  // Counted from 1 within its own kind: the score download is Memcpy 3, whatever allocations came
  // before it.
  int nth;
  const char* sourceText;
  bool gpuTimePrinted;  // the GPU time line comes after the download and before the releases
};

class GpuRunFailures : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary afresh for each child. A plain fork would copy
  // only the calling thread, while the kernels here run on several host threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { cuda_host::testing::clearFaults(); }
};

TEST_F(GpuRunFailures, EachTestedCallEndsTheRunWithItsLine) {
  const TestedCall calls[] = {
      {"peptide buffer allocation", RuntimeCall::Malloc, 1, "cudaMalloc(&plfPepDev", false},
      {"spectrum buffer allocation", RuntimeCall::Malloc, 2, "cudaMalloc(&plfSpeDev", false},
      {"score buffer allocation", RuntimeCall::Malloc, 3, "cudaMalloc(&plfScoreDev", false},
      {"peptide upload", RuntimeCall::Memcpy, 1, "cudaMemcpy(plfPepDev", false},
      {"spectrum upload", RuntimeCall::Memcpy, 2, "cudaMemcpy(plfSpeDev", false},
      {"score download", RuntimeCall::Memcpy, 3, "cudaMemcpy(host.scores.get()", false},
      {"peptide buffer release", RuntimeCall::Free, 1, "cudaFree(plfPepDev", true},
      {"spectrum buffer release", RuntimeCall::Free, 2, "cudaFree(plfSpeDev", true},
      {"score buffer release", RuntimeCall::Free, 3, "cudaFree(plfScoreDev", true},
  };
  const std::string outputPath = ::testing::TempDir() + "gpu_run_failure.txt";
  for (const TestedCall& call : calls) {
    const int line = sourceLineOf(call.sourceText);
    const std::string message = "Cuda error in file '" + std::string(SCORE_GPU_RUN_SOURCE) + "' in line " +
                                std::to_string(line) + " : out of memory.\n";
    // Removes the previous case's output, so that a child which dies before opening the file can't
    // pass on old text.
    std::remove(outputPath.c_str());
    // The ^ and $ anchors make the error line the child's entire stderr output.
    EXPECT_EXIT(
        {
          cuda_host::testing::failNthCall(call.kind, call.nth, cudaErrorMemoryAllocation);
          runIntoFile(kSmallRun, outputPath);
        },
        ::testing::ExitedWithCode(1), "^" + escapeForRegex(message) + "$")
        << call.name;
    const std::string printed = readFile(outputPath);
    // Data generation comes before the first allocation, so its time is printed in every case.
    EXPECT_NE(printed.find("--------Time spent on Generating data is : "), std::string::npos) << call.name;
    EXPECT_EQ(printed.find("--------Time spent on SDP by GPU is : ") != std::string::npos, call.gpuTimePrinted)
        << call.name;
    EXPECT_EQ(printed.find("<pause read>"), std::string::npos) << call.name << ": the run went on";
  }
}

TEST_F(GpuRunFailures, TheRuntimesTextNamesTheStatus) {
  // A status other than the one above shows that the text follows the error code.
  EXPECT_EXIT(
      {
        cuda_host::testing::failNthCall(RuntimeCall::Memcpy, 1, cudaErrorInvalidValue);
        runIntoFile(kSmallRun, ::testing::TempDir() + "gpu_run_status.txt");
      },
      ::testing::ExitedWithCode(1), " : invalid argument\\.\n$");
}

std::string transcriptPattern(const std::string& text) {
  // Only the printed times vary.
  std::string pattern = escapeForRegex(text);
  // Escaping must come first: done afterwards, it would also escape the brackets and plus of
  // [0-9]+.
  return std::regex_replace(pattern, std::regex("TIME"), "[0-9]+");
}

const char* const kGpuTranscriptAfterDialog =
    "--------Time spent on Generating data is : TIME ms--------\n"
    "--------Time spent on SDP by GPU is : TIME ms--------\n"
    "--------getchar()--------\n"
    "<pause read>\n";

TEST(GpuRun, ARefusedLaunchStillPrintsBothTimes) {
  struct Case {
    const char* name;
    const char* input;
    bool injectLaunchFault;
  };
  // With 63 spectra, 63 / 64 gives zero blocks in integer division.
  const Case cases[] = {
      {"fewer than 64 spectra give zero blocks", "1 63 16 64 8 0.2\n", false},
      {"no spectra at all", "1 0 16 64 8 0.2\n", false},
      {"a launch the runtime refuses", kSmallRun, true},
  };
  const std::string outputPath = ::testing::TempDir() + "gpu_run_refused.txt";
  for (const Case& c : cases) {
    if (c.injectLaunchFault) cuda_host::testing::failNthCall(RuntimeCall::Launch, 1, cudaErrorInvalidConfiguration);
    // Unlike a failed allocation or copy, a refused launch lets the run reach its end and return
    // 0.
    EXPECT_EQ(runIntoFile(c.input, outputPath), 0) << c.name;
    cuda_host::testing::clearFaults();
    const std::string printed = readFile(outputPath);
    // Cuts off the input dialog; the match below must then cover all the remaining text.
    const std::string tail = printed.substr(printed.find("--------Time spent on Generating"));
    EXPECT_TRUE(std::regex_match(tail, std::regex(transcriptPattern(kGpuTranscriptAfterDialog)))) << c.name << "\n"
                                                                                                  << printed;
  }
}

TEST(GpuRun, RefusesValuesItCannotProcessBeforeAnyDeviceCall) {
  struct Case {
    const char* input;
    const char* message;
  };
  // The sizes sit around the int limit: 65536 * 32768 is 2147483648, one too many. 46340 * 46340
  // is 2147395600, which passes the element check and is stopped by the memory check instead, as
  // 16.0 GiB exceeds the 1 GiB given below.
  const Case cases[] = {
      {"1 -1 16 64 8 0.2\n", "score: spectrum number -1 is out of range: the GPU run needs 0 to 2147483647 spectra"},
      {"1 64 -16 64 8 0.2\n",
       "score: peaks number of each spectrum -16 is out of range: the GPU run needs 0 to 2147483647 peaks"},
      {"1 64 16 -2 8 0.2\n", "score: peptide number -2 is out of range: the GPU run needs 0 to 2147483647 peptides"},
      {"1 64 16 64 -8 0.2\n",
       "score: peaks number of each peptide -8 is out of range: the GPU run needs 0 to 2147483647 peaks"},
      {"1 65536 32768 64 8 0.2\n",
       "score: 65536 spectra of 32768 peaks make 2147483648 elements, more than the GPU run's limit of 2147483647"},
      {"1 64 16 2147483647 2 0.2\n",
       "score: 2147483647 peptides of 2 peaks make 4294967294 elements, more than the GPU run's limit of 2147483647"},
      {"1 46340 46340 64 8 0.2\n",
       "score: the GPU run's host arrays need 16.0 GiB, more than the 1.0 GiB of memory available"},
  };
  for (const Case& c : cases) {
    cuda_host::testing::failNthCall(RuntimeCall::Malloc, 1, cudaErrorUnknown);  // would show if a device call ran
    std::istringstream in(c.input);
    std::ostringstream out;
    std::ostringstream err;
    console::Console console{in, out, err, [] { return '\n'; }, 1ull << 30};
    EXPECT_EQ(gpu_run::runGpuBenchmark(console), 1) << c.input;
    // The thread count depends on the machine, so it is asked for at run time.
    const std::string notice = "score: no GPU in this build: the kernels run on the host processor with " +
                               std::to_string(cuda_host::hostThreadCount()) + " threads\n";
    EXPECT_EQ(err.str(), notice + c.message + "\n");
    EXPECT_EQ(out.str().find("Time spent"), std::string::npos) << c.input;
    // A refused run never reaches the armed allocation, so the fault is dropped here before later
    // code can meet it.
    cuda_host::testing::clearFaults();
  }
}

}  // namespace
