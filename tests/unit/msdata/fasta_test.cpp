/*
 * Checks how FASTA text becomes protein records and how bad text is refused. Most tests go through
 * parse, which feeds a string to the stream form of readFasta under a fixed file name, so every
 * expected error starts with that name. The last test uses the path form, with a real file, a
 * missing one and a directory. Errors are compared as whole strings, line number included, so a
 * change of wording breaks these tables.
 */
#include "msdata/fasta.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct ExpectedProtein {
  std::string accession;
  std::string description;
  std::string sequence;
};

std::vector<msdata::Protein> parse(const std::string& text) {
  std::istringstream input(text);
  // The second argument serves as the name in messages; no file of that name is opened.
  return msdata::readFasta(input, "x.fasta");
}

TEST(ReadFasta, ReadsRecordsInEveryLayout) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<ExpectedProtein> proteins;
  };
  // In a "sp|" or "tr|" header the accession is the second field: "sp|P1" gives "P1". When that
  // field is empty, as in "sp||NAME", the whole first word is kept. Sequences are joined over
  // lines, put in upper case and freed of blanks and one closing star, which may stand on a line
  // of its own.
  const std::vector<Row> rows = {
      {"UniProt headers, sequences over several lines",
       ">sp|P02769|ALBU_BOVIN Albumin OS=Bos taurus\nMKWVTF\nISLLLL\n>tr|A0A0B4J2F0|A0A0B4J2F0_HUMAN  "
       "Protein\nPEPTIDE\n",
       {{"P02769", "Albumin OS=Bos taurus", "MKWVTFISLLLL"}, {"A0A0B4J2F0", "Protein", "PEPTIDE"}}},
      {"lower case, blanks inside lines, blank lines, CRLF, a closing star",
       "\r\n>prot1 first\r\nmk wv\r\n\r\n\tTF*\r\n\r\n>prot2\r\nAC\r\n*\r\n",
       {{"prot1", "first", "MKWVTF"}, {"prot2", "", "AC"}}},
      {"other headers: the first word",
       ">gi|123|ref|NP_1| x\nA\n>sp|P1\nC\n>sp||NAME\nD\n>  spaced  header  \nE\n",
       {{"gi|123|ref|NP_1|", "x", "A"}, {"P1", "", "C"}, {"sp||NAME", "", "D"}, {"spaced", "header", "E"}}},
      {"no last line end", ">p\nACD", {{"p", "", "ACD"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto proteins = parse(row.input);
    // An ASSERT rather than an EXPECT, since the loop below indexes both lists by the same i.
    ASSERT_EQ(proteins.size(), row.proteins.size());
    for (std::size_t i = 0; i < proteins.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(proteins[i].accession, row.proteins[i].accession);
      EXPECT_EQ(proteins[i].description, row.proteins[i].description);
      EXPECT_EQ(proteins[i].sequence, row.proteins[i].sequence);
    }
  }
}

TEST(ReadFasta, RefusesBadInputNamingTheLine) {
  struct Row {
    const char* name;
    std::string input;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"empty file", "", "x.fasta: empty file"},
      {"blank lines only", "\n  \r\n", "x.fasta: no FASTA record"},
      {"sequence before the first header", "\nACD\n>p\nACD\n",
       "x.fasta: line 2: sequence before the first \">\" header"},
      {"record without sequence", ">p1\n>p2\nACD\n", "x.fasta: line 1: record \"p1\" has no sequence"},
      {"last record without sequence", ">p1\nA\n\n>sp|P2|X\n\n", "x.fasta: line 4: record \"P2\" has no sequence"},
      {"a star only", ">p1\n*\n", "x.fasta: line 1: record \"p1\" has no sequence"},
      {"digit in a sequence", ">p\nAC\nAC1D\n", "x.fasta: line 3: character \"1\" is no residue letter"},
      {"dash in a sequence", ">p\nAC-D\n", "x.fasta: line 2: character \"-\" is no residue letter"},
      {"control byte", ">p\nA\x02\n", "x.fasta: line 2: character \"\\x02\" is no residue letter"},
      {"star inside a sequence", ">p\nAC*D\n", "x.fasta: line 2: \"*\" before the end of the record"},
      {"sequence after the star", ">p\nAC*\nD\n", "x.fasta: line 2: \"*\" before the end of the record"},
      {"two stars", ">p\nAC**\n", "x.fasta: line 2: \"*\" before the end of the record"},
      {"header without a name", ">p\nA\n>  \nA\n", "x.fasta: line 3: header without a name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(msdata_test::errorOf([&] { parse(row.input); }), row.error);
  }
}

TEST(ReadFasta, ReadsAFileAndNamesOneItCannotOpen) {
  const msdata_test::TemporaryDirectory directory;
  // write returns the path of the new file, which is then passed on as it is.
  const std::string path = directory.write("p.fasta", ">sp|Q8BTI8|X\nMK\n");
  const auto proteins = msdata::readFasta(path);
  ASSERT_EQ(proteins.size(), 1U);
  EXPECT_EQ(proteins[0].accession, "Q8BTI8");
  const std::string missing = (directory.path() / "missing.fasta").string();
  EXPECT_EQ(msdata_test::errorOf([&] { msdata::readFasta(missing); }),
            missing + ": cannot open: No such file or directory");
  // On Linux a directory can be opened for reading and fails only at the first read, so an open
  // that succeeds is not enough to tell it from a file.
  const std::string folder = directory.path().string();
  EXPECT_EQ(msdata_test::errorOf([&] { msdata::readFasta(folder); }), folder + ": cannot open: Is a directory");
}

}  // namespace
