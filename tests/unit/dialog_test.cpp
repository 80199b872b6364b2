/*
 * Drives the console parameter dialog through string streams and checks three results: the exact
 * text written, the parameters left behind and whether the input stream has failed. A table covers
 * the host wording with good, broken and missing input, one test pins the whole GPU wording, and
 * the last passes one stream through two dialogs. The dialog shows the defaults, reads an answer
 * and, only on 1, prints its prompts, reads five values and echoes the result.
 */
#include "console/dialog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using console::RunParameters;

const char* const kHostDefaults =
    "--Default parameters:\n"
    "----Number of spectra: 4096, peak number of each spectrum: 128\n"
    "----Each spectrum scoring with 4096 peptides, peak number of each peptide: 32\n"
    "----Peak mass tolerance is: 0.2\n"
    "--Do you want to change the parameters?\n"
    "----0: no\n"
    "----1: yes\n";

// The last prompt has no line break, so the echo that follows starts on the same line.
const char* const kHostPrompts =
    "----Spectrum number: \n"
    "----Peaks number of each spectrum is: \n"
    "----Each spectrum score with \n"
    "----Peaks number of each peptide is: \n"
    "----The peak mass tolerance is: ";

// Values are passed as text because the echo is formatted anew: an input of 2e-1 is shown as 0.2.
std::string hostEcho(const std::string& s, const std::string& sp, const std::string& q, const std::string& qp,
                     const std::string& e) {
  return "--New parameters:\n----Number of spectra: " + s + ", peak number of each spectrum: " + sp +
         "\n----Each spectrum scoring with " + q + " peptides, peak number of each peptide: " + qp +
         "\n----Peak mass tolerance is: " + e + "\n";
}

struct DialogCase {
  std::string name;
  std::string input;
  std::string expectedOutput;
  RunParameters expected;
  // What in.fail() must return once the dialog is done; reaching the end of input after successful
  // reads does not set it.
  bool streamFailsAfter;
};

// Comparing the tolerance with == works because text such as 0.5 or 2e-1 parses to the same double
// as the literal it is checked against.
bool sameParameters(const RunParameters& a, const RunParameters& b) {
  return a.spectrumCount == b.spectrumCount && a.peaksPerSpectrum == b.peaksPerSpectrum &&
         a.peptideCount == b.peptideCount && a.peaksPerPeptide == b.peaksPerPeptide && a.tolerance == b.tolerance;
}

TEST(ParameterDialog, HostVariantTable) {
  const std::string defaults = kHostDefaults;
  const std::string changed = defaults + kHostPrompts;
  // When a read fails, the values before it stay changed and the rest keep their defaults: 100 16
  // x gives 100, 16, 4096, 32 and 0.2. The prompts and the echo still appear in full. Plain stream
  // extraction stores 0 for a bad letter and the type's limit for an overflow, so neither may
  // reach the parameters.
  const std::vector<DialogCase> cases = {
      {"answer 0 keeps the defaults", "0\n", defaults, RunParameters{}, false},
      {"answer 1 with one value a line", "1\n100\n16\n200\n8\n0.5\n",
       changed + hostEcho("100", "16", "200", "8", "0.5"), RunParameters{100, 16, 200, 8, 0.5}, false},
      {"all on one line", "1 100 16 200 8 0.5\n", changed + hostEcho("100", "16", "200", "8", "0.5"),
       RunParameters{100, 16, 200, 8, 0.5}, false},
      {"answer 2 fails and counts as no", "2\n100\n", defaults, RunParameters{}, true},
      {"the word yes fails and counts as no", "yes\n100\n", defaults, RunParameters{}, true},
      {"end of input at the answer", "", defaults, RunParameters{}, true},
      {"a letter for the peptide count keeps the rest", "1 100 16 x 8 0.5\n",
       changed + hostEcho("100", "16", "4096", "32", "0.2"), RunParameters{100, 16, 4096, 32, 0.2}, true},
      {"a count past 32 bits fails", "1 3000000000 16 200 8 0.5\n",
       changed + hostEcho("4096", "128", "4096", "32", "0.2"), RunParameters{}, true},
      {"tolerance without a fraction", "1 1 2 3 4 1\n", changed + hostEcho("1", "2", "3", "4", "1"),
       RunParameters{1, 2, 3, 4, 1.0}, false},
      {"tolerance in exponent form", "1 1 2 3 4 2e-1\n", changed + hostEcho("1", "2", "3", "4", "0.2"),
       RunParameters{1, 2, 3, 4, 0.2}, false},
      {"negative values pass through as typed", "1 -5 0 -1 3 -0.25\n",
       changed + hostEcho("-5", "0", "-1", "3", "-0.25"), RunParameters{-5, 0, -1, 3, -0.25}, false},
  };
  for (const auto& c : cases) {
    // The streams are new for each case, since a failed state would carry over into the next.
    RunParameters parameters;
    std::istringstream in(c.input);
    std::ostringstream out;
    console::runParameterDialog(parameters, console::kHostDialog, in, out);
    EXPECT_EQ(out.str(), c.expectedOutput) << c.name;
    EXPECT_TRUE(sameParameters(parameters, c.expected)) << c.name;
    EXPECT_EQ(in.fail(), c.streamFailsAfter) << c.name;
  }
}

TEST(ParameterDialog, GpuVariantTexts) {
  RunParameters parameters;
  std::istringstream in("1\n100\n16\n200\n8\n0.5\n");
  std::ostringstream out;
  console::runParameterDialog(parameters, console::kGpuDialog, in, out);
  EXPECT_EQ(out.str(),
            "Default parameters:\n"
            "--Number of spectra: 4096, peak number of each spectrum: 128\n"
            "--Each spectrum scoring with 4096 peptides, peak number of each peptide32\n"
            "--Peak mass tolerance is: 0.2\n"
            "Do you want to change the parameters?\n"
            "--0: no\n"
            "--1: yes\n"
            "--Spectrum number: \n"
            "--Peaks number of each spectrum is: \n"
            "--Each spectrum score with \n"
            "--Peaks number of each peptide is: \n"
            "--The peak mass tolerance is: New parameters:\n"
            "--Number of spectra: 100, peak number of each spectrum: 16\n"
            "--Each spectrum scoring with 200 peptides, peak number of each peptide8\n"
            "--Peak mass tolerance is: 0.5\n");
  EXPECT_TRUE(sameParameters(parameters, RunParameters{100, 16, 200, 8, 0.5}));
}

// The first dialog fails on the word yes and nothing clears the stream, so the second reads
// nothing from the valid line that follows and keeps its defaults.
TEST(ParameterDialog, AFailedReadFailsTheNextDialogToo) {
  std::istringstream in("yes\n1 100 16 200 8 0.5\n");
  std::ostringstream out;
  RunParameters host;
  console::runParameterDialog(host, console::kHostDialog, in, out);
  RunParameters gpu;
  console::runParameterDialog(gpu, console::kGpuDialog, in, out);
  EXPECT_TRUE(sameParameters(gpu, RunParameters{}));
}

}  // namespace
