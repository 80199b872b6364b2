/*
 * Writes a search report as an mzIdentML 1.1 document to a stream the caller opened.
 * writeMzIdentML() first lets sequencesOf() gather the peptides, proteins and evidence that the
 * reported matches name, then calls the section writers in the order of the schema on one
 * XmlWriter. Sections point at each other through ids built from positions in the gathered lists
 * and in the report, so neither may change during the writing. Errors from libxml2 are thrown,
 * while a failed write to the stream shows only in the stream's error flag.
 */
#include "outputs/mzid_writer.h"

#include <libxml/uri.h>
#include <libxml/xmlwriter.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chemistry/digestion.h"
#include "chemistry/masses.h"
#include "chemistry/peptide.h"
#include "msdata/text_fields.h"
#include "search/result_table.h"

namespace outputs {
namespace {

// ---- Terms, each as the ontology names it (PSI-MS data-version 4.1.258, UO, Unimod).

struct CvTerm {
  // Written as cvRef, so it must be the id of an entry in writeCvList().
  const char* cv;
  const char* accession;
  const char* name;
};

constexpr CvTerm psmQValue{"PSI-MS", "MS:1002354", "PSM-level q-value"};
constexpr CvTerm psmEValue{"PSI-MS", "MS:1002353", "PSM-level e-value"};
constexpr CvTerm peptideQValue{"PSI-MS", "MS:1001868", "distinct peptide-level q-value"};
constexpr CvTerm proteinQValue{"PSI-MS", "MS:1001869", "protein-level q-value"};
constexpr CvTerm proteinGroupQValue{"PSI-MS", "MS:1002373", "protein group-level q-value"};
constexpr CvTerm matchedPeaks{"PSI-MS", "MS:1001121", "number of matched peaks"};
constexpr CvTerm scanStartTime{"PSI-MS", "MS:1000016", "scan start time"};
constexpr CvTerm spectrumTitle{"PSI-MS", "MS:1000796", "spectrum title"};
constexpr CvTerm msmsSearch{"PSI-MS", "MS:1001083", "ms-ms search"};
constexpr CvTerm parentMassMono{"PSI-MS", "MS:1001211", "parent mass type mono"};
constexpr CvTerm fragmentMassMono{"PSI-MS", "MS:1001256", "fragment mass type mono"};
constexpr CvTerm bIons{"PSI-MS", "MS:1001118", "param: b ion"};
constexpr CvTerm yIons{"PSI-MS", "MS:1001262", "param: y ion"};
constexpr CvTerm trypsin{"PSI-MS", "MS:1001251", "Trypsin"};
constexpr CvTerm tolerancePlus{"PSI-MS", "MS:1001412", "search tolerance plus value"};
constexpr CvTerm toleranceMinus{"PSI-MS", "MS:1001413", "search tolerance minus value"};
constexpr CvTerm noThreshold{"PSI-MS", "MS:1001494", "no threshold"};
constexpr CvTerm fastaFormat{"PSI-MS", "MS:1001348", "FASTA format"};
constexpr CvTerm targetPlusDecoy{"PSI-MS", "MS:1001197", "DB composition target+decoy"};
constexpr CvTerm decoyReverse{"PSI-MS", "MS:1001195", "decoy DB type reverse"};
constexpr CvTerm decoyRegexp{"PSI-MS", "MS:1001283", "decoy DB accession regexp"};
constexpr CvTerm mzmlFormat{"PSI-MS", "MS:1000584", "mzML format"};
constexpr CvTerm mzmlIdentifier{"PSI-MS", "MS:1001530", "mzML unique identifier"};
constexpr CvTerm mgfFormat{"PSI-MS", "MS:1001062", "Mascot MGF format"};
constexpr CvTerm peakListIndex{"PSI-MS", "MS:1000774", "multiple peak list nativeID format"};
constexpr CvTerm dalton{"UO", "UO:0000221", "dalton"};
constexpr CvTerm partsPerMillion{"UO", "UO:0000169", "parts per million"};
constexpr CvTerm second{"UO", "UO:0000010", "second"};

// Where a search modification may sit, as PSI-MS names its specificity.
constexpr CvTerm peptideNTermSpecificity{"PSI-MS", "MS:1001189", "modification specificity peptide N-term"};
constexpr CvTerm peptideCTermSpecificity{"PSI-MS", "MS:1001190", "modification specificity peptide C-term"};
constexpr CvTerm proteinNTermSpecificity{"PSI-MS", "MS:1002057", "modification specificity protein N-term"};
constexpr CvTerm proteinCTermSpecificity{"PSI-MS", "MS:1002058", "modification specificity protein C-term"};
constexpr CvTerm unknownModification{"PSI-MS", "MS:1001460", "unknown modification"};

// ---- Text and numbers.

// Length of the UTF-8 sequence at the front of `text` if XML 1.0 admits it, else 0.
std::size_t admittedSequence(std::string_view text) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed. `text` must not
  // be empty, since byte 0 is read at once.
  const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  // Of the control characters below 0x20, XML 1.0 admits only tab, line feed and carriage return.
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // Leads below 0xC2 are continuation bytes or start an overlong two-byte form; those above 0xF4
  // would go past 0x10FFFF. A sequence cut off by the end of the text is refused too.
  if (lead < 0xC2 || lead > 0xF4 || text.size() < length) return 0;
  // Keeps the payload bits of the lead: mask 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // For C3 A9 that is 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  std::uint32_t code = lead & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0U) != 0x80U) return 0;
    code = (code << 6U) | (byte(i) & 0x3FU);
  }
  // The smallest code that needs each length, indexed by length; the first two entries only fill
  // the places. E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
  constexpr std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // Surrogates, 0xFFFE and 0xFFFF fit the bit pattern but are no XML characters.
  if (code < shortest[length] || code > 0x10FFFF || surrogate || code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

// Titles and FASTA headers may hold control characters or other encodings,
// which would make the file unreadable as XML.
std::string xmlSafe(std::string_view text) {
  std::string safe;
  // Only a first guess, as a replaced byte grows to the three bytes of U+FFFD.
  safe.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = admittedSequence(text);
    safe.append(length > 0 ? text.substr(0, length) : "\xEF\xBF\xBD");
    // Only one byte is dropped after a bad start, so the scan picks up again at the next
    // character. A Latin-1 "M\xFCller" keeps its 'M' and "ller" around one replacement mark.
    text.remove_prefix(length > 0 ? length : 1);
  }
  return safe;
}

// The shortest text that reads back as the same double, so that the file
// holds every digit the table's values were rounded from.
std::string numberText(double value) {
  // These are the spellings of xsd:double; to_chars would write "nan" and "inf".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // The shortest form of a double has at most 24 characters, so to_chars cannot run out of room
  // and its error code needs no test.
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return {text, written.ptr};
}

std::string countText(std::uint64_t value) { return std::to_string(value); }

std::string boolText(bool value) { return value ? "true" : "false"; }

struct XmlFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};

// A path as a URI reference: spaces, '%', '#' and the like escaped.
std::string uriOf(const std::string& path) {
  // The second argument lists characters to leave alone, so '/' still separates directories and
  // ':' is not escaped. The result is libxml2's allocation, hence the owner with xmlFree.
  const std::unique_ptr<xmlChar, XmlFree> escaped(
      xmlURIEscapeStr(reinterpret_cast<const xmlChar*>(path.c_str()), reinterpret_cast<const xmlChar*>("/:")));
  if (!escaped) throw std::runtime_error("cannot write the mzIdentML: out of memory");
  return reinterpret_cast<const char*>(escaped.get());
}

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// ---- The writer.

// libxml2 would print a message of its own for a write that fails; the
// stream keeps its error flag, which the caller reads at the end.
int writeToStream(void* stream, const char* bytes, int length) {
  std::fwrite(bytes, 1, static_cast<std::size_t>(length), static_cast<std::FILE*>(stream));
  return length;
}

using Attributes = std::initializer_list<std::pair<const char*, std::string_view>>;

class XmlWriter {
 public:
  explicit XmlWriter(std::FILE* out) {
    // No close callback is given: the stream stays the caller's to close.
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(writeToStream, nullptr, out, nullptr);
    if (buffer == nullptr) fail();
    writer_.reset(xmlNewTextWriter(buffer));
    if (!writer_) {
      // The writer takes over the buffer only if it was created, so on failure the buffer has to
      // be closed here.
      xmlOutputBufferClose(buffer);
      fail();
    }
    check(xmlTextWriterSetIndent(writer_.get(), 1));
    check(xmlTextWriterSetIndentString(writer_.get(), cast("  ")));
    // The declaration promises UTF-8, which xmlSafe() upholds for the values and texts written
    // through this class.
    check(xmlTextWriterStartDocument(writer_.get(), "1.0", "UTF-8", nullptr));
  }

  // The start tag stays open for attributes until a child, a text or close() comes, so further
  // attribute() calls must follow directly.
  void open(const char* name, Attributes attributes = {}) {
    check(xmlTextWriterStartElement(writer_.get(), cast(name)));
    // The views may point at temporaries, such as the string peptideId() returns. Those live until
    // the end of the caller's statement, and the values are written before that.
    for (const auto& [attributeName, value] : attributes) attribute(attributeName, value);
  }
  void attribute(const char* name, std::string_view value) {
    // c_str() would cut the value at a zero byte, but xmlSafe() has replaced any. libxml2 does the
    // escaping of quotes and markup.
    check(xmlTextWriterWriteAttribute(writer_.get(), cast(name), cast(xmlSafe(value).c_str())));
  }
  // Ends the innermost open element without being told its name, so each open() needs its own
  // close() in the right nesting.
  void close() { check(xmlTextWriterEndElement(writer_.get())); }
  void leaf(const char* name, Attributes attributes = {}) {
    open(name, attributes);
    close();
  }
  void textElement(const char* name, std::string_view text) {
    open(name);
    check(xmlTextWriterWriteString(writer_.get(), cast(xmlSafe(text).c_str())));
    close();
  }
  void finish() {
    // Ends any elements still open, then the flush hands what libxml2 has buffered to
    // writeToStream(). Nothing can be added afterwards.
    check(xmlTextWriterEndDocument(writer_.get()));
    check(xmlTextWriterFlush(writer_.get()));
  }

 private:
  static const xmlChar* cast(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
  static void check(int status) {
    // The xmlTextWriter calls return a byte count or -1, so 0 is no error.
    if (status < 0) fail();
  }
  [[noreturn]] static void fail() { throw std::runtime_error("cannot write the mzIdentML: libxml2 failed"); }

  struct Freer {
    void operator()(xmlTextWriterPtr writer) const { xmlFreeTextWriter(writer); }
  };
  std::unique_ptr<xmlTextWriter, Freer> writer_;
};

void cvParam(XmlWriter& xml, const CvTerm& term, std::string_view value = {}, const CvTerm* unit = nullptr) {
  xml.open("cvParam", {{"cvRef", term.cv}, {"accession", term.accession}, {"name", term.name}});
  // Many terms stand alone, and an empty value means the attribute is left out.
  if (!value.empty()) xml.attribute("value", value);
  if (unit != nullptr) {
    xml.attribute("unitCvRef", unit->cv);
    xml.attribute("unitAccession", unit->accession);
    xml.attribute("unitName", unit->name);
  }
  xml.close();
}

void cvParamUnlessNan(XmlWriter& xml, const CvTerm& term, double value) {
  // A statistic that is NaN is left out altogether rather than written as "NaN".
  if (!std::isnan(value)) cvParam(xml, term, numberText(value));
}

void userParam(XmlWriter& xml, std::string_view name, std::string_view value, const char* type) {
  xml.leaf("userParam", {{"name", name}, {"value", value}, {"type", type}});
}

// ---- What the SequenceCollection names, numbered in order of first
// appearance among the reported matches.

struct ItemPlace {
  std::size_t spectrum = 0;  // into SearchReport::spectra
  std::size_t rank = 0;      // 0 for the best
};

struct Evidence {
  // Into Sequences::peptides; `protein` below is into Sequences::proteins. There is one Evidence
  // for each pair of peptide and protein.
  std::size_t peptide = 0;
  std::size_t protein = 0;
  bool decoy = false;
  std::vector<ItemPlace> items;  // the matches that name it
};

struct ProteinEntry {
  std::string accession;  // a decoy's with its prefix
  // Into Sequences::evidence, like the list of the same name in PeptideEntry.
  std::vector<std::size_t> evidence;
};

struct PeptideEntry {
  std::size_t position = 0;  // in PeptideIndex::peptides()
  std::vector<std::size_t> evidence;
};

struct Sequences {
  std::vector<ProteinEntry> proteins;
  std::vector<PeptideEntry> peptides;
  std::vector<Evidence> evidence;
  std::unordered_map<std::size_t, std::size_t> peptideAt;     // index position to peptide number
  std::unordered_map<std::string, std::size_t> proteinNamed;  // accession to protein number
};

void addPeptide(Sequences& sequences, const search::PeptideIndex& index, std::size_t position) {
  // The number the new entry will get. It equals the one sequencesOf() has just stored in
  // peptideAt, as nothing is added to peptides in between.
  const std::size_t peptide = sequences.peptides.size();
  sequences.peptides.push_back({position, {}});
  // A peptide in the index is a sequence with its modifications. Differently modified forms can
  // share a sequence, and each gets its own entry and evidence here.
  const std::uint32_t sequence = index.peptides()[position].sequence;
  const bool decoy = index.sequence(sequence).decoy;
  for (const std::string_view accession : index.accessions(sequence)) {
    const std::string name =
        (decoy ? std::string(index.decoyAccessionPrefix()) : std::string()) + std::string(accession);
    // The name includes the decoy prefix, so a target and its decoy become two proteins. A protein
    // already named by another peptide keeps its number.
    const auto [entry, added] = sequences.proteinNamed.try_emplace(name, sequences.proteins.size());
    if (added) sequences.proteins.push_back({name, {}});
    const std::size_t protein = entry->second;
    // The reference stays good through the loop body, because only `proteins` and `evidence` grow
    // there and `peptides` does not.
    std::vector<std::size_t>& peptideEvidence = sequences.peptides[peptide].evidence;
    bool known = false;  // a FASTA file may hold one accession twice
    // Without this check a repeated accession would give the peptide two evidence entries for the
    // same protein.
    for (const std::size_t e : peptideEvidence) known = known || sequences.evidence[e].protein == protein;
    if (known) continue;
    // Both lists take the number before the entry is appended, which is the position it then gets.
    peptideEvidence.push_back(sequences.evidence.size());
    sequences.proteins[protein].evidence.push_back(sequences.evidence.size());
    sequences.evidence.push_back({peptide, protein, decoy, {}});
  }
}

// Walks the reported matches in order of spectrum and rank, so numbers follow first appearance and
// the same report gives the same ids.
Sequences sequencesOf(const search::SearchReport& report) {
  Sequences sequences;
  for (std::size_t k = 0; k < report.spectra.size(); ++k) {
    const search::SearchedSpectrum& spectrum = report.spectra[k];
    // The length of `statistics` says how many matches are reported; `result.best` runs parallel
    // to it and must be at least as long.
    for (std::size_t rank = 0; rank < spectrum.statistics.size(); ++rank) {
      const std::size_t position = spectrum.result.best[rank].peptide;
      // The size is the number a new peptide would get; for a known position try_emplace() ignores
      // it and returns the earlier entry.
      const auto [entry, added] = sequences.peptideAt.try_emplace(position, sequences.peptides.size());
      if (added) addPeptide(sequences, report.index, position);
      for (const std::size_t e : sequences.peptides[entry->second].evidence) {
        // Records the match under each protein of the peptide. If a peptide of two proteins is the
        // best match of spectra 0 and 3, both its evidence entries hold {0, 0} and {3, 0}.
        sequences.evidence[e].items.push_back({k, rank});
      }
    }
  }
  return sequences;
}

// Each kind of id has its own prefix, since equal numbers in different lists would otherwise
// collide within the document.
std::string proteinId(std::size_t protein) { return "DBSeq_" + std::to_string(protein); }
std::string peptideId(std::size_t peptide) { return "Pep_" + std::to_string(peptide); }
std::string evidenceId(std::size_t evidence) { return "PE_" + std::to_string(evidence); }
std::string spectraDataId(std::size_t file) { return "SD_" + std::to_string(file); }
std::string resultId(std::size_t spectrum) { return "SIR_" + std::to_string(spectrum); }
std::string itemId(const ItemPlace& place) {
  // Ranks count from 1 in the file: the best match of spectrum 4 is SII_4_1.
  return "SII_" + std::to_string(place.spectrum) + "_" + std::to_string(place.rank + 1);
}

constexpr const char* softwareId = "AS_score-search";
constexpr const char* databaseId = "SDB";
constexpr const char* protocolId = "SIP";
constexpr const char* listId = "SIL";
constexpr const char* proteinProtocolId = "PDP";
constexpr const char* proteinListId = "PDL";

// ---- The sections, in the order the schema asks for.

void writeCvList(XmlWriter& xml) {
  xml.open("cvList");
  // The ids of the three entries are what cvRef attributes name: CvTerm::cv for two of them,
  // "UNIMOD" in modificationTerm().
  xml.leaf("cv", {{"id", "PSI-MS"},
                  {"fullName", "Proteomics Standards Initiative Mass Spectrometry Vocabularies"},
                  {"version", "4.1.258"},
                  {"uri", "https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo"}});
  xml.leaf("cv", {{"id", "UNIMOD"}, {"fullName", "UNIMOD"}, {"uri", "http://www.unimod.org/obo/unimod.obo"}});
  xml.leaf("cv",
           {{"id", "UO"},
            {"fullName", "UNIT-ONTOLOGY"},
            {"uri", "https://raw.githubusercontent.com/bio-ontology-research-group/unit-ontology/master/unit.obo"}});
  xml.close();
}

void writeSoftware(XmlWriter& xml, const MzidSources& sources) {
  xml.open("AnalysisSoftwareList");
  xml.open("AnalysisSoftware", {{"id", softwareId}, {"name", "score-search"}, {"version", sources.softwareVersion}});
  xml.open("SoftwareName");
  // PSI-MS has no term for this program.
  xml.leaf("userParam", {{"name", "score-search"}});
  xml.close();
  xml.close();
  xml.close();
}

// A Unimod term where the modification has one; a bare mass is unknown to
// the ontology, and says so.
void modificationTerm(XmlWriter& xml, const chemistry::Modification& modification) {
  // Accession 0 marks a modification without a Unimod entry; 35 would be written as UNIMOD:35.
  if (modification.unimodAccession == 0) {
    cvParam(xml, unknownModification);
    return;
  }
  const std::string accession = "UNIMOD:" + std::to_string(modification.unimodAccession);
  xml.leaf("cvParam", {{"cvRef", "UNIMOD"}, {"accession", accession}, {"name", modification.name}});
}

void writePeptide(XmlWriter& xml, const search::SearchReport& report, const search::SearchSettings& settings,
                  std::size_t number, const PeptideEntry& peptide) {
  const search::IndexedPeptide& indexed = report.index.peptides()[peptide.position];
  const std::string_view residues = report.index.residues(indexed.sequence);
  xml.open("Peptide", {{"id", peptideId(number)}});
  // The bare residues; modifications follow as elements of their own, which the schema wants after
  // the sequence.
  xml.textElement("PeptideSequence", residues);
  // Location 0 is the N-terminus and length + 1 the C-terminus, as mzIdentML counts.
  for (const chemistry::PlacedModification& placed : chemistry::placedModifications(
           residues, indexed.modifications, settings.modifications, report.index.ends(indexed.sequence))) {
    const bool nTerminal =
        placed.anchor == chemistry::Anchor::peptideNTerm || placed.anchor == chemistry::Anchor::proteinNTerm;
    const bool cTerminal =
        placed.anchor == chemistry::Anchor::peptideCTerm || placed.anchor == chemistry::Anchor::proteinCTerm;
    // In a peptide of 7 residues an N-terminal modification gets 0, a C-terminal one 8, and one on
    // the residue at position 2 gets 3, since positions count from 0.
    const std::size_t location = nTerminal ? 0 : cTerminal ? residues.size() + 1 : placed.position + 1;
    xml.open("Modification", {{"location", std::to_string(location)},
                              {"residues", residues.substr(placed.position, 1)},
                              {"monoisotopicMassDelta", numberText(placed.modification->delta)}});
    modificationTerm(xml, *placed.modification);
    xml.close();
  }
  xml.close();
}

void writeSequenceCollection(XmlWriter& xml, const search::SearchReport& report, const search::SearchSettings& settings,
                             const Sequences& sequences) {
  // The schema wants at least one DBSequence: a run without a match has none to name.
  if (sequences.proteins.empty()) return;
  xml.open("SequenceCollection");
  // Proteins, peptides and evidence go out in this order because the schema fixes it. Their loop
  // counters are the numbers stored in Evidence, so the references made below resolve.
  for (std::size_t p = 0; p < sequences.proteins.size(); ++p) {
    xml.leaf(
        "DBSequence",
        {{"id", proteinId(p)}, {"accession", sequences.proteins[p].accession}, {"searchDatabase_ref", databaseId}});
  }
  for (std::size_t p = 0; p < sequences.peptides.size(); ++p)
    writePeptide(xml, report, settings, p, sequences.peptides[p]);
  for (std::size_t e = 0; e < sequences.evidence.size(); ++e) {
    const Evidence& evidence = sequences.evidence[e];
    xml.leaf("PeptideEvidence", {{"id", evidenceId(e)},
                                 {"peptide_ref", peptideId(evidence.peptide)},
                                 {"dBSequence_ref", proteinId(evidence.protein)},
                                 {"isDecoy", boolText(evidence.decoy)}});
  }
  xml.close();
}

void writeAnalysisCollection(XmlWriter& xml, const search::SearchReport& report) {
  xml.open("AnalysisCollection");
  xml.open(
      "SpectrumIdentification",
      {{"id", "SI"}, {"spectrumIdentificationProtocol_ref", protocolId}, {"spectrumIdentificationList_ref", listId}});
  // Lists each searched file, also one without a match. writeInputs() declares the same ids, as
  // writeMzIdentML() has checked that the two file lists are equally long.
  for (std::size_t f = 0; f < report.files.size(); ++f)
    xml.leaf("InputSpectra", {{"spectraData_ref", spectraDataId(f)}});
  xml.leaf("SearchDatabaseRef", {{"searchDatabase_ref", databaseId}});
  xml.close();
  // The same test guards the protocol in writeProtocols() and the list in writeAnalysisData(). The
  // three must agree, because this element refers to both others by id.
  if (!report.proteins.empty()) {
    xml.open("ProteinDetection", {{"id", "PD"},
                                  {"proteinDetectionProtocol_ref", proteinProtocolId},
                                  {"proteinDetectionList_ref", proteinListId}});
    xml.leaf("InputSpectrumIdentifications", {{"spectrumIdentificationList_ref", listId}});
    xml.close();
  }
  xml.close();
}

// One SearchModification per site of a spec: mzIdentML gives a terminus
// its own specificity rule, with "." for any residue.
void writeSearchModification(XmlWriter& xml, bool fixed, const chemistry::ModificationSpec& spec,
                             const chemistry::ModificationSite& site) {
  const chemistry::Modification& modification = spec.modification;
  // Letters apart by spaces ("S T Y"), or "." for any residue.
  std::string residues(site.residues.empty() ? 1 : 2 * site.residues.size() - 1, ' ');
  // An empty list stands for any residue. The string was given length 1 for this case, as 2 * 0 -
  // 1 would wrap.
  if (site.residues.empty()) residues[0] = '.';
  // The letters land on the even places between the blanks: "STY" needs 5 characters, with S at 0,
  // T at 2 and Y at 4.
  for (std::size_t k = 0; k < site.residues.size(); ++k) residues[2 * k] = site.residues[k];
  xml.open("SearchModification",
           {{"fixedMod", boolText(fixed)}, {"massDelta", numberText(modification.delta)}, {"residues", residues}});
  const CvTerm* specificity = nullptr;
  switch (site.anchor) {
    case chemistry::Anchor::peptideNTerm: specificity = &peptideNTermSpecificity; break;
    case chemistry::Anchor::peptideCTerm: specificity = &peptideCTermSpecificity; break;
    case chemistry::Anchor::proteinNTerm: specificity = &proteinNTermSpecificity; break;
    case chemistry::Anchor::proteinCTerm: specificity = &proteinCTermSpecificity; break;
    // A site on a plain residue needs no rule, so the pointer stays null and SpecificityRules is
    // left out.
    case chemistry::Anchor::residue: break;
  }
  // Comes before the modification's own term, as the schema orders these children.
  if (specificity != nullptr) {
    xml.open("SpecificityRules");
    cvParam(xml, *specificity);
    xml.close();
  }
  modificationTerm(xml, modification);
  xml.close();
}

void writeModificationParams(XmlWriter& xml, const chemistry::ModificationRules& rules) {
  // The element may not be empty, so a search without modifications leaves it out.
  if (rules.fixed().empty() && rules.variable().empty()) return;
  xml.open("ModificationParams");
  for (const chemistry::ModificationSpec& spec : rules.fixed()) {
    // A spec with several sites gives several entries with the same mass and term, differing in
    // residues and specificity.
    for (const chemistry::ModificationSite& site : spec.sites) writeSearchModification(xml, true, spec, site);
  }
  for (const chemistry::ModificationSpec& spec : rules.variable()) {
    for (const chemistry::ModificationSite& site : spec.sites) writeSearchModification(xml, false, spec, site);
  }
  xml.close();
}

void writeTolerance(XmlWriter& xml, const char* element, double plus, double minus, const CvTerm& unit) {
  xml.open(element);
  // Both bounds are written as distances from the measured mass, so the minus value is positive
  // for a window that reaches below it.
  cvParam(xml, tolerancePlus, numberText(plus), &unit);
  cvParam(xml, toleranceMinus, numberText(minus), &unit);
  xml.close();
}

void writeTolerance(XmlWriter& xml, const char* element, const scoring::Tolerance& tolerance) {
  // A Tolerance is symmetric, so its one value serves as both plus and minus.
  const CvTerm& unit = tolerance.unit == scoring::Tolerance::Unit::ppm ? partsPerMillion : dalton;
  writeTolerance(xml, element, tolerance.value, tolerance.value, unit);
}

// The fragment tolerance given, or the one each spectrum's analyser chose;
// none when the spectra were searched with several (or not at all).
std::optional<scoring::Tolerance> singleFragmentTolerance(const search::SearchReport& report,
                                                          const search::SearchSettings& settings) {
  // A tolerance set by the user wins over anything the analysers chose.
  if (settings.fragmentTolerance) return settings.fragmentTolerance;
  // The map goes from a tolerance's text to the number of spectra searched with it. Any size but
  // one means no single tolerance can be named.
  if (report.fragmentTolerances.size() != 1) return std::nullopt;
  for (const scoring::Tolerance& chosen :
       {search::ionTrapFragmentTolerance, search::fourierTransformFragmentTolerance}) {
    // Only the text was kept, so the value is recovered by comparing it with the texts of the two
    // defaults.
    if (report.fragmentTolerances.begin()->first == chosen.text()) return chosen;
  }
  return std::nullopt;
}

// Which tolerance served how many spectra, when no one tolerance served them all.
std::string fragmentToleranceText(const search::SearchReport& report) {
  std::string text;
  for (const auto& [tolerance, spectra] : report.fragmentTolerances) {
    // Parts are joined by "; ". If no spectrum was searched, the text stays empty.
    text += (text.empty() ? "" : "; ") + tolerance + " for " + std::to_string(spectra) + " spectra";
  }
  return text;
}

void writeSearchParams(XmlWriter& xml, const search::SearchReport& report, const search::SearchSettings& settings,
                       bool oneFragmentTolerance) {
  xml.open("AdditionalSearchParams");
  cvParam(xml, parentMassMono);
  cvParam(xml, fragmentMassMono);
  cvParam(xml, bIons);
  cvParam(xml, yIons);
  const auto integer = [&xml](const char* name, long long value) {
    userParam(xml, name, std::to_string(value), "xsd:integer");
  };
  // The type attribute tells a reader of the file how to parse the value; numberText() spells it
  // as xsd:double wants.
  const auto real = [&xml](const char* name, double value) { userParam(xml, name, numberText(value), "xsd:double"); };
  integer("isotope errors tried up to", settings.maxIsotopeError);
  integer("min peptide length", settings.digestion.minLength);
  integer("max peptide length", settings.digestion.maxLength);
  real("min peptide mass", settings.minPeptideMass);
  real("max peptide mass", settings.maxPeptideMass);
  integer("max variable modifications per peptide", settings.modifications.maxVariablePerPeptide);
  integer("max fragment charge", settings.maxFragmentCharge);
  integer("peaks kept per spectrum", settings.topPeaks);
  integer("min peaks per spectrum", settings.minPeaks);
  integer("matches reported per spectrum", settings.topK);
  // The bin settings are optional and leave no trace in the file when unset.
  if (settings.binning) {
    real("cross-correlation bin width", settings.binning->width);
    real("cross-correlation bin offset", settings.binning->offset);
  }
  // Steps in for the FragmentTolerance element, which writeProtocols() omits in just this case.
  if (!oneFragmentTolerance) userParam(xml, "fragment tolerance", fragmentToleranceText(report), "xsd:string");
  userParam(xml, "decoys",
            "each target peptide reversed with its C-terminal residue in place; target-decoy competition per spectrum",
            "xsd:string");
  xml.close();
}

// PSI-MS's term for a named enzyme; nullptr where it has none we use.
const CvTerm* enzymeTerm(const std::string& name) {
  // Static, so the pointers handed out stay good after the return. Names are compared exactly, so
  // a rule has to use these lower-case spellings to be found.
  static constexpr std::array<std::pair<std::string_view, CvTerm>, 9> terms{{
      {"trypsin", trypsin},
      {"trypsin/p", {"PSI-MS", "MS:1001313", "Trypsin/P"}},
      {"lys-c", {"PSI-MS", "MS:1001309", "Lys-C"}},
      {"arg-c", {"PSI-MS", "MS:1001303", "Arg-C"}},
      {"asp-n", {"PSI-MS", "MS:1001304", "Asp-N"}},
      {"glu-c", {"PSI-MS", "MS:1001917", "glutamyl endopeptidase"}},
      {"chymotrypsin", {"PSI-MS", "MS:1001306", "Chymotrypsin"}},
      {"no-cleavage", {"PSI-MS", "MS:1001955", "no cleavage"}},
      {"unspecific", {"PSI-MS", "MS:1001956", "unspecific cleavage"}},
  }};
  for (const auto& [known, term] : terms) {
    if (known == name) return &term;
  }
  return nullptr;
}

// The rule as a regular expression over the cut: (?<=[KR])(?!P) for trypsin.
std::string siteRegexp(const chemistry::CleavageRule& rule) {
  // Matches before any residue, as such a rule cuts everywhere.
  if (rule.kind == chemistry::CleavageRule::Kind::unspecific) return "(?=.)";
  const std::string at = "[" + rule.cleaveAt + "]";
  const std::string blocked = rule.restrict.empty() ? "" : "[" + rule.restrict + "]";
  // For enzymes that cut ahead of a residue the lookarounds swap sides: cleaving at D unless P
  // precedes gives (?<![P])(?=[D]).
  if (rule.before) return (blocked.empty() ? "" : "(?<!" + blocked + ")") + "(?=" + at + ")";
  // With cleaveAt "KR" and restrict "P" this gives (?<=[KR])(?![P]); with nothing restricted the
  // second part is dropped.
  return "(?<=" + at + ")" + (blocked.empty() ? "" : "(?!" + blocked + ")");
}

void writeEnzymes(XmlWriter& xml, const search::SearchSettings& settings) {
  const chemistry::CleavageRule& rule = settings.digestion.enzyme;
  xml.open("Enzymes");
  xml.open("Enzyme", {{"id", "Enz_1"},
                      {"name", rule.name},
                      {"semiSpecific", boolText(settings.digestion.semiSpecific)},
                      {"missedCleavages", std::to_string(settings.digestion.missedCleavages)}});
  // A rule that never cuts has no site to describe, so the element is left out.
  if (rule.kind != chemistry::CleavageRule::Kind::noCleavage) xml.textElement("SiteRegexp", siteRegexp(rule));
  xml.open("EnzymeName");
  if (const CvTerm* term = enzymeTerm(rule.name)) {
    cvParam(xml, *term);
  } else {
    // An enzyme outside the table is still named, only without an ontology term.
    xml.leaf("userParam", {{"name", rule.name}});
  }
  xml.close();
  xml.close();
  xml.close();
}

void writeNoThreshold(XmlWriter& xml) {
  xml.open("Threshold");
  cvParam(xml, noThreshold);
  xml.close();
}

void writeProtocols(XmlWriter& xml, const search::SearchReport& report, const search::SearchSettings& settings) {
  xml.open("AnalysisProtocolCollection");
  xml.open("SpectrumIdentificationProtocol", {{"id", protocolId}, {"analysisSoftware_ref", softwareId}});
  xml.open("SearchType");
  cvParam(xml, msmsSearch);
  xml.close();
  // Worked out ahead of the search parameters because it decides where the fragment tolerance
  // goes: into its own element below, or as text among the parameters when there is no single one.
  const std::optional<scoring::Tolerance> fragment = singleFragmentTolerance(report, settings);
  writeSearchParams(xml, report, settings, fragment.has_value());
  writeModificationParams(xml, settings.modifications);
  writeEnzymes(xml, settings);
  if (fragment) writeTolerance(xml, "FragmentTolerance", *fragment);
  // An asymmetric window takes the place of the plain tolerance. With low = -0.5 and high = 2.5
  // the plus value is 0.5 and the minus value 2.5, always in dalton.
  if (settings.precursorWindow) {
    // The candidates' masses run from the precursor's minus `high` to its minus `low`.
    writeTolerance(xml, "ParentTolerance", -settings.precursorWindow->low, settings.precursorWindow->high, dalton);
  } else {
    writeTolerance(xml, "ParentTolerance", settings.precursorTolerance);
  }
  writeNoThreshold(xml);
  xml.close();
  if (!report.proteins.empty()) {
    xml.open("ProteinDetectionProtocol", {{"id", proteinProtocolId}, {"analysisSoftware_ref", softwareId}});
    writeNoThreshold(xml);
    xml.close();
  }
  xml.close();
}

bool isMgf(const std::string& path) {
  // The same endings as in openSpectra(), so a file read as MGF is also described as MGF.
  return msdata::endsWithIgnoringCase(path, ".mgf") || msdata::endsWithIgnoringCase(path, ".mgf.gz");
}

void writeInputs(XmlWriter& xml, const search::SearchReport& report, const MzidSources& sources) {
  xml.open("Inputs");
  xml.open("SearchDatabase", {{"id", databaseId},
                              {"location", uriOf(sources.fastaFile)},
                              {"name", fileNameOf(sources.fastaFile)},
                              {"numDatabaseSequences", countText(report.index.counts().proteins)}});
  xml.open("FileFormat");
  cvParam(xml, fastaFormat);
  xml.close();
  xml.open("DatabaseName");
  xml.leaf("userParam", {{"name", fileNameOf(sources.fastaFile)}});
  xml.close();
  const search::DecoyPlan& decoys = report.index.decoys();
  // Without decoys none of the decoy terms is written, and the database counts as targets only.
  if (decoys.origin != search::DecoyOrigin::none) {
    cvParam(xml, targetPlusDecoy);
    // The database's own decoys are of whatever kind it made them.
    if (decoys.origin == search::DecoyOrigin::generated) cvParam(xml, decoyReverse);
    // The pattern is anchored at the start, where addPeptide() puts the prefix: "DECOY_" would
    // give "^DECOY_".
    cvParam(xml, decoyRegexp, "^" + decoys.prefix);
  }
  xml.close();
  // The position in this list is the number in SD_ ids, which writeResult() takes from the
  // spectrum's file number.
  for (std::size_t f = 0; f < sources.spectrumFiles.size(); ++f) {
    const std::string& path = sources.spectrumFiles[f];
    xml.open("SpectraData", {{"id", spectraDataId(f)}, {"location", uriOf(path)}, {"name", fileNameOf(path)}});
    xml.open("FileFormat");
    cvParam(xml, isMgf(path) ? mgfFormat : mzmlFormat);
    xml.close();
    xml.open("SpectrumIDFormat");
    // Must fit the spectrumID that writeResult() writes: "index=N" for MGF, the file's own
    // spectrum id for mzML.
    cvParam(xml, isMgf(path) ? peakListIndex : mzmlIdentifier);
    xml.close();
    xml.close();
  }
  xml.close();
}

void writeItem(XmlWriter& xml, const search::SearchReport& report, const Sequences& sequences,
               const search::SearchedSpectrum& spectrum, const ItemPlace& place) {
  const scoring::Match& match = spectrum.result.best[place.rank];
  // A NaN q-value compares false with the limit, so passThreshold becomes "false" and the q-value
  // itself is left out below.
  const search::MatchStatistics& statistics = spectrum.statistics[place.rank];
  const search::IndexedPeptide& peptide = report.index.peptides()[match.peptide];
  // One proton for each charge is added to the neutral mass: 1000 at charge 2 gives (1000 + 2 *
  // 1.00728) / 2 = 501.00728. The charge must not be 0.
  const double calculatedMz = (peptide.neutralMass + match.charge * chemistry::protonMass) / match.charge;
  // at() finds the peptide because sequencesOf() went through these same matches; for one it had
  // not seen it would throw.
  const std::size_t number = sequences.peptideAt.at(match.peptide);
  xml.open("SpectrumIdentificationItem", {{"id", itemId(place)},
                                          {"chargeState", std::to_string(match.charge)},
                                          {"experimentalMassToCharge", numberText(spectrum.identity.precursorMz)},
                                          {"calculatedMassToCharge", numberText(calculatedMz)},
                                          {"peptide_ref", peptideId(number)},
                                          {"rank", std::to_string(place.rank + 1)},
                                          {"passThreshold", boolText(statistics.qValue <= mzidPassingQValue)}});
  // One reference for each protein that holds the peptide.
  for (const std::size_t e : sequences.peptides[number].evidence) {
    xml.leaf("PeptideEvidenceRef", {{"peptideEvidence_ref", evidenceId(e)}});
  }
  cvParamUnlessNan(xml, psmQValue, statistics.qValue);
  cvParamUnlessNan(xml, psmEValue, statistics.expect);
  cvParamUnlessNan(xml, peptideQValue, statistics.peptideQ);
  cvParamUnlessNan(xml, proteinQValue, statistics.proteinQ);
  cvParam(xml, matchedPeaks, std::to_string(match.matchedPeaks));
  // PSI-MS names these scores only as other engines' own terms.
  if (!std::isnan(statistics.score)) userParam(xml, "score-search:score", numberText(statistics.score), "xsd:double");
  // Written without a NaN test, unlike the score above, so a NaN would appear as "NaN".
  userParam(xml, "score-search:xcorr", numberText(match.crossCorrelation), "xsd:double");
  userParam(xml, "score-search:hyperscore", numberText(match.hyperscore), "xsd:double");
  xml.close();
}

void writeResult(XmlWriter& xml, const search::SearchReport& report, const Sequences& sequences, std::size_t k,
                 std::size_t positionInFile, bool mgf) {
  const search::SearchedSpectrum& spectrum = report.spectra[k];
  const search::SpectrumIdentity& identity = spectrum.identity;
  // An MGF spectrum is known by its place in the file; its title, when it
  // has one, goes with it.
  const std::string indexId = "index=" + std::to_string(positionInFile);
  // A reference to either of two strings that outlive it, so nothing is copied.
  const std::string& spectrumId = mgf ? indexId : identity.id;
  xml.open("SpectrumIdentificationResult",
           {{"id", resultId(k)}, {"spectrumID", spectrumId}, {"spectraData_ref", spectraDataId(identity.file)}});
  // The matches come before the time and title, as the schema orders the children of a result.
  for (std::size_t rank = 0; rank < spectrum.statistics.size(); ++rank) {
    writeItem(xml, report, sequences, spectrum, {k, rank});
  }
  // NaN means the file gave no time, and then no term is written.
  if (!std::isnan(identity.retentionTimeSeconds)) {
    cvParam(xml, scanStartTime, numberText(identity.retentionTimeSeconds), &second);
  }
  // A reader names an untitled MGF spectrum "index=N" itself; writing that as its title would
  // claim one the file does not have.
  if (mgf && identity.id != indexId) cvParam(xml, spectrumTitle, identity.id);
  xml.close();
}

void writeProteinGroup(XmlWriter& xml, const Sequences& sequences, std::size_t group,
                       const search::ProteinResult& result) {
  // The map is keyed by the accession as written to the file, a decoy's with its prefix, so
  // result.accession must have the same form.
  const auto named = sequences.proteinNamed.find(result.accession);
  // A hypothesis needs the matches of its peptides; a protein that no
  // reported match names has none to offer.
  if (named == sequences.proteinNamed.end()) return;
  // The number is the place in report.proteins, so the ids leave gaps where a protein was passed
  // over above.
  xml.open("ProteinAmbiguityGroup", {{"id", "PAG_" + std::to_string(group)}});
  xml.open("ProteinDetectionHypothesis", {{"id", "PDH_" + std::to_string(group)},
                                          {"dBSequence_ref", proteinId(named->second)},
                                          {"passThreshold", boolText(result.qValue <= mzidPassingQValue)}});
  // Goes from the protein to its evidence and from there to the matches that name it, over the
  // links laid by addPeptide() and sequencesOf().
  for (const std::size_t e : sequences.proteins[named->second].evidence) {
    xml.open("PeptideHypothesis", {{"peptideEvidence_ref", evidenceId(e)}});
    for (const ItemPlace& place : sequences.evidence[e].items) {
      xml.leaf("SpectrumIdentificationItemRef", {{"spectrumIdentificationItem_ref", itemId(place)}});
    }
    xml.close();
  }
  cvParamUnlessNan(xml, proteinQValue, result.qValue);
  if (!std::isnan(result.score)) userParam(xml, "score-search:score", numberText(result.score), "xsd:double");
  xml.close();
  // The group holds just this one protein, so the same q-value is given for the protein and for
  // the group.
  cvParamUnlessNan(xml, proteinGroupQValue, result.qValue);
  xml.close();
}

void writeAnalysisData(XmlWriter& xml, const search::SearchReport& report, const Sequences& sequences,
                       const MzidSources& sources) {
  xml.open("AnalysisData");
  // The schema wants at least one result; a run without a match still
  // writes the list, empty, rather than no file.
  xml.open("SpectrumIdentificationList", {{"id", listId}});
  // One running count for each file, because spectra of several files share the one list in the
  // report.
  std::vector<std::size_t> positionInFile(report.files.size(), 0);
  for (std::size_t k = 0; k < report.spectra.size(); ++k) {
    const std::size_t file = report.spectra[k].identity.file;
    // Counted before unmatched spectra are skipped, so they still take up a place. If the second
    // of a file's three spectra has no match, the third is still "index=2". This relies on the
    // report holding a file's spectra in order and without gaps.
    const std::size_t position = positionInFile[file]++;
    // A result has to have at least one item, so a spectrum without a match is left out.
    if (report.spectra[k].statistics.empty()) continue;
    writeResult(xml, report, sequences, k, position, isMgf(sources.spectrumFiles[file]));
  }
  xml.close();
  if (!report.proteins.empty()) {
    xml.open("ProteinDetectionList", {{"id", proteinListId}});
    for (std::size_t g = 0; g < report.proteins.size(); ++g) writeProteinGroup(xml, sequences, g, report.proteins[g]);
    xml.close();
  }
  xml.close();
}

}  // namespace

void writeMzIdentML(std::FILE* out, const search::SearchReport& report, const search::SearchSettings& settings,
                    const MzidSources& sources) {
  // File numbers from the report index both lists. This is tested before anything is written, so a
  // mismatch leaves the stream untouched.
  if (sources.spectrumFiles.size() != report.files.size()) {
    throw std::invalid_argument("the mzIdentML sources name other spectrum files than the report");
  }
  // Has to be complete before the first section, since the sections look up their numbers in it.
  const Sequences sequences = sequencesOf(report);
  // The constructor already starts the document, so an error from here on can leave a partial file
  // behind.
  XmlWriter xml(out);
  xml.open("MzIdentML",
           {{"xmlns", "http://psidev.info/psi/pi/mzIdentML/1.1"}, {"id", "score-search"}, {"version", "1.1.0"}});
  writeCvList(xml);
  writeSoftware(xml, sources);
  writeSequenceCollection(xml, report, settings, sequences);
  writeAnalysisCollection(xml, report);
  writeProtocols(xml, report, settings);
  // Opened here and not in a section writer, as it encloses both the inputs and the analysis data.
  xml.open("DataCollection");
  writeInputs(xml, report, sources);
  writeAnalysisData(xml, report, sequences, sources);
  xml.close();
  xml.close();
  // Without this the end of the document might still sit in libxml2's buffer when the caller
  // checks the stream.
  xml.finish();
}

}  // namespace outputs
