/*
 * Checks the mzIdentML output by writing a small search report to memory, parsing the text back
 * and querying it with XPath. A test takes settings from smallSettings or labelledSettings, builds
 * a report over a real peptide index of two short proteins, and passes both with the sources to
 * written(). ParsedXml then answers node counts, attributes and texts, throwing when a path meant
 * to find one node finds none or several. The settings that built the report must be the ones
 * handed to the writer, because modification masks and peptide positions mean something only with
 * the index built from them.
 */
#include "outputs/mzid_writer.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "chemistry/digestion.h"
#include "chemistry/masses.h"
#include "search/peptide_index.h"

namespace outputs {
namespace {

// A mask is read against the variable modifications of the settings in use: bit 0 is the M of
// SAMCLER under smallSettings, but its S under labelledSettings.
constexpr chemistry::ModificationMask oxidisedThird = 1U;  // the only slot of SAMCLER: its M

// Runs the writer on a stream in memory and returns what it wrote; an exception from the writer
// passes through after the stream and buffer are released, so a test can expect it.
std::string written(const search::SearchReport& report, const search::SearchSettings& settings,
                    const MzidSources& sources) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  try {
    writeMzIdentML(stream, report, settings, sources);
  } catch (...) {
    // The stream goes first, since it may still write to the buffer, and closing it settles the
    // pointer that free() then gets.
    std::fclose(stream);
    std::free(buffer);
    throw;
  }
  // open_memstream guarantees the pointer and the size only after a flush or close, so the text
  // must not be read before this line. The buffer belongs to the caller and is freed once copied.
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The file parsed back, queried by XPath with the mzIdentML namespace as m:.
class ParsedXml {
 public:
  explicit ParsedXml(const std::string& text)
      : document_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "test.mzid", nullptr, XML_PARSE_NONET)) {
    // Malformed output ends the test here, before any query, so a count of 0 later on cannot come
    // from a document that failed to parse.
    if (!document_) throw std::runtime_error("not well-formed XML");
    context_.reset(xmlXPathNewContext(document_.get()));
    // XPath 1.0 has no default namespace: an unprefixed name matches only elements in no
    // namespace. Each element in the queries therefore needs the m: prefix registered here.
    xmlXPathRegisterNs(context_.get(), cast("m"), cast("http://psidev.info/psi/pi/mzIdentML/1.1"));
  }

  // Returns pointers into the parsed document, valid as long as this ParsedXml lives. Freeing the
  // XPath result drops only the list of nodes, not the nodes. A null result or a null node set
  // gives an empty list.
  [[nodiscard]] std::vector<xmlNodePtr> nodes(const std::string& path) const {
    const std::unique_ptr<xmlXPathObject, ObjectFreer> found(
        xmlXPathEvalExpression(cast(path.c_str()), context_.get()));
    std::vector<xmlNodePtr> list;
    if (found && found->nodesetval != nullptr) {
      for (int k = 0; k < found->nodesetval->nodeNr; ++k) list.push_back(found->nodesetval->nodeTab[k]);
    }
    return list;
  }
  [[nodiscard]] std::size_t count(const std::string& path) const { return nodes(path).size(); }
  // The attribute of the one node the path finds.
  [[nodiscard]] std::string value(const std::string& path, const char* attribute) const {
    // Demanding exactly one node also catches an element written twice, which taking the first hit
    // would hide.
    const std::vector<xmlNodePtr> found = nodes(path);
    if (found.size() != 1) throw std::runtime_error(path + " finds " + std::to_string(found.size()) + " nodes");
    return attributeOf(found.front(), attribute);
  }

  // The text of the one node the path finds.
  [[nodiscard]] std::string text(const std::string& path) const {
    const std::vector<xmlNodePtr> found = nodes(path);
    if (found.size() != 1) throw std::runtime_error(path + " finds " + std::to_string(found.size()) + " nodes");
    xmlChar* content = xmlNodeGetContent(found.front());
    std::string copy = content == nullptr ? "" : reinterpret_cast<const char*>(content);
    xmlFree(content);
    return copy;
  }

  // A missing attribute gives "(none)", so it differs from one that is present but empty. libxml2
  // returns an allocated copy, which is released with xmlFree once it is in the string.
  static std::string attributeOf(xmlNodePtr node, const char* attribute) {
    xmlChar* text = xmlGetProp(node, cast(attribute));
    std::string copy = text == nullptr ? "(none)" : reinterpret_cast<const char*>(text);
    xmlFree(text);
    return copy;
  }

 private:
  static const xmlChar* cast(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
  struct DocumentFreer {
    void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
  };
  struct ContextFreer {
    void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
  };
  struct ObjectFreer {
    void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
  };
  // Members are destroyed in reverse order, so the context, which refers to the document, is freed
  // before it. Keep this order of declaration.
  std::unique_ptr<xmlDoc, DocumentFreer> document_;
  std::unique_ptr<xmlXPathContext, ContextFreer> context_;
};

// Leaves the modifications at their defaults, and the tests count on these: a fixed one on C and a
// variable one on M, as the SearchModification checks show.
search::SearchSettings smallSettings() {
  search::SearchSettings settings;
  settings.digestion = {0, 5, 50};
  settings.minPeptideMass = 100.0;
  return settings;
}

// SAMCLER is in both proteins; the decoy of LVNELTEFAK is AFETLENVLK.
std::vector<msdata::Protein> proteins() { return {{"P1", "", "MKLVNELTEFAKSAMCLER"}, {"P2", "", "TTTKSAMCLER"}}; }

// Finds a peptide by residues and mask together, since the index holds the oxidised and the plain
// SAMCLER as separate entries. It throws on a miss, so a mistyped fixture cannot quietly point at
// another peptide.
std::size_t positionOf(const search::PeptideIndex& index, const std::string& residues,
                       chemistry::ModificationMask mask) {
  for (std::size_t k = 0; k < index.peptides().size(); ++k) {
    const search::IndexedPeptide& peptide = index.peptides()[k];
    if (index.residues(peptide.sequence) == residues && peptide.modifications == mask) return k;
  }
  throw std::runtime_error(residues + " is not in the index");
}

// One match to place in a spectrum; leaving the mask at 0 means no variable modification, though
// fixed ones still apply.
struct ReportedMatch {
  std::string residues;
  chemistry::ModificationMask mask = 0;
  search::MatchStatistics statistics;
};

// Builds one spectrum whose matches rank in the order given. Only file 0 gets a retention time;
// the NaN of the others lets a test see that the writer leaves the value out.
search::SearchedSpectrum spectrumWith(const search::PeptideIndex& index, std::size_t file, const std::string& id,
                                      const std::vector<ReportedMatch>& matches) {
  search::SearchedSpectrum spectrum;
  spectrum.identity.file = file;
  spectrum.identity.id = id;
  spectrum.identity.retentionTimeSeconds = file == 0 ? 61.25 : NAN;
  for (const ReportedMatch& reported : matches) {
    scoring::Match match;
    match.peptide = positionOf(index, reported.residues, reported.mask);
    match.charge = 2;
    match.matchedPeaks = 7;
    // Two thirds has no finite decimal form, so the expected 0.6666666666666666 shows whether
    // digits were cut.
    match.crossCorrelation = 2.0 / 3.0;
    match.hyperscore = 12.5;
    // The two lists run in parallel: statistics[k] belongs to best[k], so both must grow in the
    // same step.
    spectrum.result.best.push_back(match);
    spectrum.statistics.push_back(reported.statistics);
  }
  // An unmatched spectrum has no front() to take a mass from, so its precursor keeps the default.
  if (!matches.empty()) {
    const double mass = index.peptides()[spectrum.result.best.front().peptide].neutralMass;
    // The precursor is 0.01 heavier than the best peptide, which at charge 2 puts its m/z 0.005
    // above the calculated one. Swapping the two values in the output would therefore fail the
    // checks.
    spectrum.identity.precursorMz = (mass + 0.01) / 2 + chemistry::protonMass;
  }
  return spectrum;
}

// NaN for expect or score stands for a value that was not computed; the writer is expected to omit
// it.
search::MatchStatistics statistics(double qValue, double expect, double score) {
  search::MatchStatistics s;
  s.qValue = qValue;
  s.expect = expect;
  s.score = score;
  return s;
}

// Three MGF spectra (the second unmatched, the third with a title no XML
// may hold as it is) and one mzML spectrum.
search::SearchReport heldReport(const search::SearchSettings& settings) {
  search::SearchReport report;
  report.files = {"held/run.mgf", "held/run.mzML.gz"};
  // The index must be in place before any spectrum is made, because spectrumWith looks up peptide
  // positions in it.
  report.index = search::PeptideIndex::build(proteins(), settings);
  const search::PeptideIndex& index = report.index;
  report.spectra.push_back(spectrumWith(
      index, 0, "first",
      {{"SAMCLER", oxidisedThird, statistics(0.005, 0.001, 3.5)}, {"AFETLENVLK", 0, statistics(0.5, NAN, NAN)}}));
  // This one yields no result element but still takes a place in the MGF file, so the next
  // spectrum must come out as index=2 and not index=1.
  report.spectra.push_back(spectrumWith(index, 0, "index=1", {}));
  // XML 1.0 forbids the control character 0x01, and the byte 0xFF never occurs in UTF-8; each
  // should turn into one replacement character.
  report.spectra.push_back(spectrumWith(index, 0, "third\x01\xff", {{"LVNELTEFAK", 0, statistics(0.02, 0.4, 1.0)}}));
  report.spectra.push_back(
      spectrumWith(index, 1, "controllerType=0 controllerNumber=1 scan=7", {{"SAMCLER", 0, statistics(1, 9, -2)}}));
  // Differs from the match's own q-value of 0.005, so a mix-up of the two levels shows.
  report.spectra.front().statistics.front().peptideQ = 0.004;
  search::ProteinResult first;
  first.accession = "P1";
  first.qValue = 0.001;
  search::ProteinResult second;
  second.accession = "P2";
  second.qValue = 0.25;
  report.proteins = {first, second};
  return report;
}

// TMT fixed on K and peptide N-termini, a bare mass variable on S.
search::SearchSettings labelledSettings() {
  search::SearchSettings settings = smallSettings();
  settings.modifications = chemistry::ModificationRules(
      {chemistry::parseModificationSpec("TMT6plex@K^"), chemistry::parseModificationSpec("Carbamidomethyl@C")},
      {chemistry::parseModificationSpec("+79.966331@S")});
  // Lys-C cuts after K, so the first protein still gives MK, LVNELTEFAK and SAMCLER, and both
  // peptides used by labelledReport are in the index.
  settings.digestion.enzyme = *chemistry::enzymeNamed("lys-c");
  settings.digestion.semiSpecific = true;
  return settings;
}

// Mask 1 on SAMCLER sets the bare mass on its S, the one variable modification of
// labelledSettings; the TMT labels and the C modification are fixed and need no bit.
search::SearchReport labelledReport(const search::SearchSettings& settings) {
  search::SearchReport report;
  report.files = {"held/run.mgf"};
  report.index = search::PeptideIndex::build(proteins(), settings);
  report.spectra.push_back(
      spectrumWith(report.index, 0, "first",
                   {{"LVNELTEFAK", 0, statistics(0.01, 0.1, 2.0)}, {"SAMCLER", 1, statistics(0.5, 2.0, 0.5)}}));
  return report;
}

// Lists the same two files, in the same order, as heldReport. The space in the database name is
// there to test the escaping of the location.
const MzidSources sources{{"held/run.mgf", "held/run.mzML.gz"}, "held/my proteins.fasta", "9.9"};

std::string cvValue(const ParsedXml& xml, const std::string& element, const char* accession) {
  return xml.value(element + "/m:cvParam[@accession='" + accession + "']", "value");
}

TEST(MzidWriter, NamesEveryProteinPeptideAndEvidenceOnceWithTheirDecoyFlags) {
  const search::SearchSettings settings = smallSettings();
  const ParsedXml xml(written(heldReport(settings), settings, sources));
  std::map<std::string, std::string> accessionOf;
  for (xmlNodePtr node : xml.nodes("//m:DBSequence")) {
    accessionOf[ParsedXml::attributeOf(node, "id")] = ParsedXml::attributeOf(node, "accession");
  }
  // The set alone would hide a protein written twice under two ids; the size of the map, which is
  // keyed by id, rules that out. Of the decoys only rev_P1 appears, since no reported peptide
  // comes from the other.
  std::set<std::string> accessions;
  for (const auto& [id, accession] : accessionOf) accessions.insert(accession);
  EXPECT_EQ(accessions, (std::set<std::string>{"P1", "P2", "rev_P1"}));
  EXPECT_EQ(accessionOf.size(), 3U);
  // SAMCLER oxidised and not, in two proteins each; AFETLENVLK; LVNELTEFAK.
  EXPECT_EQ(xml.count("//m:Peptide"), 4U);
  // Two forms of SAMCLER times two proteins make 4, and the decoy and LVNELTEFAK add one each.
  EXPECT_EQ(xml.count("//m:PeptideEvidence"), 6U);
  for (xmlNodePtr evidence : xml.nodes("//m:PeptideEvidence")) {
    const std::string accession = accessionOf.at(ParsedXml::attributeOf(evidence, "dBSequence_ref"));
    EXPECT_EQ(ParsedXml::attributeOf(evidence, "isDecoy"), accession.starts_with("rev_") ? "true" : "false");
  }
  std::set<std::string> ids;
  // insert() reports false for an id already seen, so this checks that ids are unique across all
  // element types, not just within one.
  for (xmlNodePtr node : xml.nodes("//*[@id]")) EXPECT_TRUE(ids.insert(ParsedXml::attributeOf(node, "id")).second);
  std::size_t references = 0;
  // Goes through the attributes of every element instead of a fixed list, so a new kind of
  // reference is checked as soon as its name ends in _ref.
  for (xmlNodePtr node : xml.nodes("//*")) {
    for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
      const std::string name = reinterpret_cast<const char*>(attribute->name);
      if (!name.ends_with("_ref")) continue;
      ++references;
      EXPECT_TRUE(ids.contains(ParsedXml::attributeOf(node, name.c_str()))) << name << " leads nowhere";
    }
  }
  // Without this floor the loop above would pass even if no reference had been written.
  EXPECT_GT(references, 20U);
}

TEST(MzidWriter, GivesEachModificationItsPlaceDeltaAndUnimodTerm) {
  const search::SearchSettings settings = smallSettings();
  const ParsedXml xml(written(heldReport(settings), settings, sources));
  // The fixed modification on C is in both forms of SAMCLER, so a count of 2 selects the oxidised
  // one. Locations count residues from 1: S 1, A 2, M 3, C 4.
  const std::string oxidised = "//m:Peptide[m:PeptideSequence='SAMCLER' and count(m:Modification)=2]";
  EXPECT_EQ(xml.value(oxidised + "/m:Modification[@location='3']", "residues"), "M");
  EXPECT_EQ(xml.value(oxidised + "/m:Modification[@location='3']", "monoisotopicMassDelta"), "15.994915");
  EXPECT_EQ(xml.value(oxidised + "/m:Modification[@location='3']/m:cvParam", "accession"), "UNIMOD:35");
  EXPECT_EQ(xml.value(oxidised + "/m:Modification[@location='4']", "residues"), "C");
  EXPECT_EQ(xml.value(oxidised + "/m:Modification[@location='4']", "monoisotopicMassDelta"), "57.021464");
  EXPECT_EQ(xml.value(oxidised + "/m:Modification[@location='4']/m:cvParam", "accession"), "UNIMOD:4");
  EXPECT_EQ(xml.count("//m:Peptide[m:PeptideSequence='SAMCLER' and count(m:Modification)=1]"), 1U);
  EXPECT_EQ(xml.count("//m:Peptide[m:PeptideSequence='LVNELTEFAK']/m:Modification"), 0U);
  EXPECT_EQ(xml.value("//m:SearchModification[@residues='C']", "fixedMod"), "true");
  EXPECT_EQ(xml.value("//m:SearchModification[@residues='M']", "fixedMod"), "false");
  EXPECT_EQ(xml.count("//m:SearchModification"), 2U);
}

TEST(MzidWriter, WritesOneResultPerMatchedSpectrumWithItsMatchesInRankOrder) {
  const search::SearchSettings settings = smallSettings();
  const search::SearchReport report = heldReport(settings);
  const ParsedXml xml(written(report, settings, sources));
  // MGF spectra by their place in the file, the unmatched one counted; mzML by its id.
  std::vector<std::string> spectrumIds;
  for (xmlNodePtr node : xml.nodes("//m:SpectrumIdentificationResult")) {
    spectrumIds.push_back(ParsedXml::attributeOf(node, "spectrumID"));
  }
  EXPECT_EQ(spectrumIds,
            (std::vector<std::string>{"index=0", "index=2", "controllerType=0 controllerNumber=1 scan=7"}));
  // Follows spectraData_ref from the result to its file, so the check covers the link as well as
  // the format term.
  EXPECT_EQ(xml.value("//m:SpectraData[@id=//m:SpectrumIdentificationResult[@spectrumID='index=0']/@spectraData_ref]"
                      "/m:SpectrumIDFormat/m:cvParam",
                      "accession"),
            "MS:1000774");
  EXPECT_EQ(xml.value("//m:SpectraData[@name='run.mzML.gz']/m:SpectrumIDFormat/m:cvParam", "accession"), "MS:1001530");
  const std::string first = "//m:SpectrumIdentificationResult[@spectrumID='index=0']";
  EXPECT_EQ(cvValue(xml, first, "MS:1000796"), "first");
  EXPECT_EQ(cvValue(xml, first, "MS:1000016"), "61.25");
  EXPECT_EQ(cvValue(xml, "//m:SpectrumIdentificationResult[@spectrumID='index=2']", "MS:1000796"),
            "third\xEF\xBF\xBD\xEF\xBF\xBD");
  // The mzML result carries no cvParam: its id already stands in spectrumID, and its retention
  // time is NaN.
  EXPECT_EQ(xml.count("//m:SpectrumIdentificationResult[@spectraData_ref=//m:SpectraData[@name='run.mzML.gz']/@id]"
                      "/m:cvParam"),
            0U);

  const std::string best = first + "/m:SpectrumIdentificationItem[@rank='1']";
  const std::string second = first + "/m:SpectrumIdentificationItem[@rank='2']";
  EXPECT_EQ(xml.value(best, "passThreshold"), "true");
  EXPECT_EQ(xml.value(second, "passThreshold"), "false");
  EXPECT_EQ(cvValue(xml, best, "MS:1002354"), "0.005");
  EXPECT_EQ(cvValue(xml, best, "MS:1002353"), "0.001");
  EXPECT_EQ(cvValue(xml, best, "MS:1001868"), "0.004");
  EXPECT_EQ(cvValue(xml, best, "MS:1001121"), "7");
  EXPECT_EQ(xml.value(best + "/m:userParam[@name='score-search:xcorr']", "value"), "0.6666666666666666");
  // This accession holds the protein's q-value in the protein list, so it must not turn up on a
  // match.
  EXPECT_EQ(xml.count(best + "/m:cvParam[@accession='MS:1001869']"), 0U);
  EXPECT_EQ(xml.count(second + "/m:cvParam[@accession='MS:1002353']"), 0U);
  EXPECT_EQ(xml.count(second + "/m:userParam[@name='score-search:score']"), 0U);
  // Every digit of the precursor, and the peptide's m/z at the match's charge.
  const search::SearchedSpectrum& spectrum = report.spectra.front();
  // Compared for exact equality: the decimal text has to read back as the very same double. The
  // calculated value gets a small tolerance, as the test works it out on its own.
  EXPECT_EQ(std::strtod(xml.value(best, "experimentalMassToCharge").c_str(), nullptr), spectrum.identity.precursorMz);
  const double mass = report.index.peptides()[spectrum.result.best.front().peptide].neutralMass;
  EXPECT_NEAR(std::strtod(xml.value(best, "calculatedMassToCharge").c_str(), nullptr), mass / 2 + chemistry::protonMass,
              1e-9);
  // One reference for each of the two proteins that contain SAMCLER. The 4 items below are two
  // matches in the first spectrum and one in each of the other matched ones.
  EXPECT_EQ(xml.count(best + "/m:PeptideEvidenceRef"), 2U);
  EXPECT_EQ(xml.count("//m:SpectrumIdentificationItem"), 4U);
  EXPECT_EQ(xml.value("//m:SearchDatabase", "location"), "held/my%20proteins.fasta");
}

TEST(MzidWriter, DetectsProteinsOnlyWhenTheReportHasThem) {
  const search::SearchSettings settings = smallSettings();
  search::SearchReport report = heldReport(settings);
  {
    const ParsedXml xml(written(report, settings, sources));
    EXPECT_EQ(xml.count("//m:ProteinAmbiguityGroup"), 2U);
    // Finds P1's hypothesis through the id of its DBSequence. The decoy AFETLENVLK belongs to
    // rev_P1, so it is not among the 3 peptides counted here.
    const std::string p1 = "//m:ProteinDetectionHypothesis[@dBSequence_ref=//m:DBSequence[@accession='P1']/@id]";
    EXPECT_EQ(xml.value(p1, "passThreshold"), "true");
    EXPECT_EQ(cvValue(xml, p1, "MS:1001869"), "0.001");
    // SAMCLER oxidised and not, and LVNELTEFAK, each with its one match.
    EXPECT_EQ(xml.count(p1 + "/m:PeptideHypothesis"), 3U);
    EXPECT_EQ(xml.count(p1 + "/m:PeptideHypothesis/m:SpectrumIdentificationItemRef"), 3U);
    EXPECT_EQ(xml.count("//m:ProteinDetectionProtocol"), 1U);
  }
  // With no proteins in the report, the step, its protocol and its result list must all be absent
  // together, not written empty.
  report.proteins.clear();
  const ParsedXml xml(written(report, settings, sources));
  EXPECT_EQ(xml.count("//m:ProteinDetection"), 0U);
  EXPECT_EQ(xml.count("//m:ProteinDetectionProtocol"), 0U);
  EXPECT_EQ(xml.count("//m:ProteinDetectionList"), 0U);
}

TEST(MzidWriter, RefusesSourcesThatNameOtherFiles) {
  const search::SearchSettings settings = smallSettings();
  const MzidSources one{{"held/run.mgf"}, "p.fasta", "9.9"};
  // The report has two files and the sources name one. The exception comes from the writer and
  // reaches the test through the cleanup in written().
  EXPECT_THROW(written(heldReport(settings), settings, one), std::invalid_argument);
}

TEST(MzidWriter, PlacesTerminalModificationsAndMassesAsTheFormatCounts) {
  const search::SearchSettings settings = labelledSettings();
  const ParsedXml xml(written(labelledReport(settings), settings, {{"held/run.mgf"}, "held/p.fasta", "9.9"}));
  const std::string labelled = "//m:Peptide[m:PeptideSequence='LVNELTEFAK']";
  // Location 0 is the N-terminus, before the first residue, and 10 is the final K of the ten
  // residues, so one TMT rule gives two modifications here.
  EXPECT_EQ(xml.count(labelled + "/m:Modification"), 2U);
  EXPECT_EQ(xml.value(labelled + "/m:Modification[@location='0']/m:cvParam", "accession"), "UNIMOD:737");
  EXPECT_EQ(xml.value(labelled + "/m:Modification[@location='0']", "monoisotopicMassDelta"), "229.162932");
  EXPECT_EQ(xml.value(labelled + "/m:Modification[@location='10']", "residues"), "K");
  // S is the first residue and so sits at 1, apart from the label on the terminus at 0; both are
  // on the same peptide.
  const std::string phospho = "//m:Peptide[m:PeptideSequence='SAMCLER']/m:Modification[@location='1']";
  EXPECT_EQ(xml.value(phospho, "monoisotopicMassDelta"), "79.966331");
  // A modification given as a bare mass has no Unimod entry to name, so an MS term takes its place
  // and the delta carries the information.
  EXPECT_EQ(xml.value(phospho + "/m:cvParam", "accession"), "MS:1001460");
  EXPECT_EQ(xml.value("//m:Peptide[m:PeptideSequence='SAMCLER']/m:Modification[@location='0']/m:cvParam", "accession"),
            "UNIMOD:737");
  // TMT on K, TMT on any N-terminus, carbamidomethyl on C, the mass on S.
  EXPECT_EQ(xml.count("//m:SearchModification"), 4U);
  // The residue "." means any residue; the specificity rule beneath it is what limits the entry to
  // the terminus.
  const std::string terminal = "//m:SearchModification[@residues='.']";
  EXPECT_EQ(xml.value(terminal + "/m:SpecificityRules/m:cvParam", "accession"), "MS:1001189");
  EXPECT_EQ(xml.value(terminal, "fixedMod"), "true");
  EXPECT_EQ(xml.value("//m:SearchModification[@residues='S']", "fixedMod"), "false");
  // The enzyme is the search's, not always trypsin.
  EXPECT_EQ(xml.value("//m:Enzyme", "name"), "lys-c");
  EXPECT_EQ(xml.value("//m:Enzyme", "semiSpecific"), "true");
  // The expression matches between residues: after a K, unless a P follows.
  EXPECT_EQ(xml.text("//m:Enzyme/m:SiteRegexp"), "(?<=[K])(?![P])");
  EXPECT_EQ(xml.value("//m:Enzyme/m:EnzymeName/m:cvParam", "accession"), "MS:1001309");
}

}  // namespace
}  // namespace outputs
