/*
 * Saves a peptide index as a header, the settings text, a checksummed payload and a trailer, and
 * reads it back with its large arrays left in place in the mapped file. Saving streams the payload
 * through Writer, whose running length and checksum go into the trailer. Loading checks header,
 * settings and trailer through a stdio stream first, then maps the file and hands the payload to
 * MappedReader. IndexFileAccess holds both sides of the payload's layout: its save and load must
 * name the same fields in the same order, since the file carries no field tags.
 */
#include "search/index_file.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/input_error.h"
#include "platform/mapped_file.h"

namespace search {
namespace {

// Written in the machine's own order: read on a machine of the other order it is 0x04030201, which
// loadIndex refuses, as nothing is byte-swapped.
constexpr std::uint32_t byteOrderMark = 0x01020304;
// 16 MiB, the most that one write, one buffer of structs or one checksum piece takes. It is no
// part of the format: the pieces' checksums combine to that of a single pass, so another size
// still reads old files.
constexpr std::size_t chunkBytes = std::size_t{16} << 20;
// Every type an array holds needs no more.
constexpr std::size_t arrayAlignment = 8;

// Written as raw bytes, with no padding between the fields: 8 + 4 + 4 + 8 = 24 bytes. The
// payload's checksum does not cover it or the settings text.
struct Header {
  std::array<char, 8> magic{};
  std::uint32_t version = 0;
  std::uint32_t byteOrder = 0;
  std::uint64_t settingsBytes = 0;
};

// After the payload, so that an index is written in one pass, to a pipe too.
struct Trailer {
  // The payload alone, without header, settings or trailer; the zeros that align arrays are
  // counted.
  std::uint64_t payloadBytes = 0;
  std::uint32_t payloadCrc = 0;
  std::uint32_t endMark = 0;
};
constexpr std::uint32_t trailerEndMark = 0x444E4549;  // "IEND"

// The payload, written in order with its checksum kept as it goes.
class Writer {
 public:
  // `start`: where in the file the payload begins, for its alignment.
  Writer(std::FILE* out, std::uint64_t start) : out_(out), start_(start) {}

  // Everything in the payload passes through here, alignment zeros included, so crc_ and written_
  // describe exactly the bytes handed to fwrite. A size of 0 writes nothing. A short write throws,
  // which leaves the file without the trailer that readTrailer asks for.
  void bytes(const void* data, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(data);
    for (std::size_t done = 0; done < size;) {
      const std::size_t piece = std::min(chunkBytes, size - done);
      crc_ = crc32_z(crc_, at + done, piece);
      if (std::fwrite(at + done, 1, piece, out_) != piece) {
        throw std::runtime_error(std::string("cannot write the index: ") + std::strerror(errno));
      }
      done += piece;
    }
    written_ += size;
  }
  template <class T>
  void value(T item) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&item, sizeof item);
  }
  // An array is read in place from the mapped file, so it starts at a
  // multiple of arrayAlignment in the file: zeros fill the gap.
  template <class T>
  void array(std::span<const T> items) {
    // A type with padding is refused, since its padding bytes could differ between two saves of
    // one index; such types go through structs(). Floating-point types are named apart because the
    // trait need not hold for them: 0.0 and -0.0 are equal but differ in their bytes.
    static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>);
    value<std::uint64_t>(items.size());
    // After the count and before the items, the same order in which MappedReader::array() steps
    // over the gap.
    align();
    bytes(items.data(), items.size_bytes());
  }
  void text(std::string_view item) {
    value<std::uint64_t>(item.size());
    bytes(item.data(), item.size());
  }
  // Structs whose padding is written as zeros: each is made in zeroed
  // memory by `copy`, which sets its fields alone.
  template <class T, class Copy>
  void structs(std::span<const T> items, Copy copy) {
    static_assert(std::is_trivially_copyable_v<T>);
    value<std::uint64_t>(items.size());
    align();
    // Whole elements only: for a T of 24 bytes, 16777216 / 24 = 699050 elements fill 16777200
    // bytes. The pieces follow one another without a gap, so the file holds one unbroken array.
    const std::size_t perPiece = chunkBytes / sizeof(T);
    std::vector<unsigned char> piece(perPiece * sizeof(T));
    for (std::size_t first = 0; first < items.size(); first += perPiece) {
      const std::size_t end = std::min(items.size(), first + perPiece);
      // Clears what the piece before left, so that a field `copy` does not set is saved as zero
      // and not as another element's value.
      std::fill(piece.begin(), piece.end(), 0);
      for (std::size_t k = first; k < end; ++k) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): fields set in zeroed bytes
        copy(*reinterpret_cast<T*>(piece.data() + (k - first) * sizeof(T)), items[k]);
      }
      bytes(piece.data(), (end - first) * sizeof(T));
    }
  }

  [[nodiscard]] std::uint64_t written() const { return written_; }
  [[nodiscard]] std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }

 private:
  void align() {
    static constexpr std::array<unsigned char, arrayAlignment> zeros{};
    // Counted from the start of the file, as the reader's offsets are. With the payload at 325 and
    // 8 bytes written, 333 % 8 = 5, so 3 zeros bring the next array to 336.
    const std::uint64_t at = (start_ + written_) % arrayAlignment;
    if (at != 0) bytes(zeros.data(), arrayAlignment - at);
  }

  std::FILE* out_;
  std::uint64_t start_;
  uLong crc_ = crc32_z(0, nullptr, 0);
  std::uint64_t written_ = 0;
};

// The payload read in place from the mapped file: every count is held
// against the bytes left, so that a damaged count is refused rather than
// read past the end.
class MappedReader {
 public:
  // Keeps only a raw pointer into `file`, which must stay mapped while anything is read. The
  // payload must lie within the mapping: loadIndex compares the sizes before it makes a reader.
  MappedReader(const platform::MappedFile& file, std::uint64_t start, std::uint64_t payloadBytes, std::string path)
      : base_(file.data()), at_(start), end_(start + payloadBytes), path_(std::move(path)) {}

  // The payload's CRC-32, in pieces on all cores, combined in order.
  [[nodiscard]] std::uint32_t checksum() const {
    // Runs from at_ to the end, so it has to be called before the first read moves at_.
    const std::uint64_t size = end_ - at_;
    // Rounded up: 40 MiB make 3 pieces of 16, 16 and 8 MiB. An empty payload makes none, and its
    // checksum stays at zlib's initial value, as Writer's does.
    const auto pieces = static_cast<std::int64_t>((size + chunkBytes - 1) / chunkBytes);
    std::vector<uLong> crcs(static_cast<std::size_t>(pieces), 0);
    const unsigned char* const first = base_ + at_;
#pragma omp parallel for schedule(static) default(none) shared(first, size, pieces, crcs, chunkBytes)
    for (std::int64_t k = 0; k < pieces; ++k) {
      const std::size_t offset = static_cast<std::size_t>(k) * chunkBytes;
      crcs[static_cast<std::size_t>(k)] = crc32_z(0, first + offset, std::min<std::size_t>(chunkBytes, size - offset));
    }
    uLong crc = crc32_z(0, nullptr, 0);
    for (std::size_t k = 0; k < crcs.size(); ++k) {
      const std::size_t piece = std::min<std::size_t>(chunkBytes, size - k * chunkBytes);
      // Joining needs the length of the second part only, but it depends on the order, so it runs
      // serially from the first piece to the last.
      crc = crc32_combine64(crc, crcs[k], static_cast<z_off64_t>(piece));
    }
    return static_cast<std::uint32_t>(crc);
  }

  template <class T>
  T value() {
    static_assert(std::is_trivially_copyable_v<T>);
    T item{};
    // Copied out, because a value that follows a text or a single byte can lie at any offset,
    // where reading it through a T pointer would be misaligned.
    std::memcpy(&item, take(sizeof item), sizeof item);
    return item;
  }
  std::uint64_t count(std::size_t elementBytes) {
    const auto items = value<std::uint64_t>();
    // Divided rather than multiplied: 2^61 elements of 8 bytes would come to 2^64, which wraps to
    // 0 and would pass.
    if (elementBytes > 0 && items > (end_ - at_) / elementBytes) damaged("a count is larger than the file");
    return items;
  }
  std::string_view textView() {
    const std::uint64_t size = count(1);
    return {reinterpret_cast<const char*>(take(size)), size};  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  }
  std::string text() { return std::string(textView()); }
  // An array in place, at its alignment.
  template <class T>
  std::span<const T> array() {
    const std::uint64_t items = count(sizeof(T));
    // The zeros that Writer::align() wrote: at offset 333 the gap is 8 - 5 = 3, and at 336 the
    // outer remainder turns 8 into 0.
    const std::uint64_t gap = (arrayAlignment - at_ % arrayAlignment) % arrayAlignment;
    // The gap is tested first, since the subtraction after it would wrap if fewer bytes were left.
    // count() knew nothing of the gap, so the items are held against the remaining bytes again.
    if (gap > end_ - at_ || items > (end_ - at_ - gap) / sizeof(T)) damaged("it ends early");
    take(gap);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the file's bytes are the array's
    return {reinterpret_cast<const T*>(take(items * sizeof(T))), items};
  }
  void finish() const {
    // Bytes left over mean that the payload and load() disagree about the layout, which a matching
    // checksum does not show.
    if (at_ != end_) damaged("it holds more than its index");
  }

  [[noreturn]] void damaged(const std::string& why) const {
    throw platform::InputError(path_ + ": the index file is damaged: " + why);
  }

 private:
  const unsigned char* take(std::uint64_t size) {
    // Compared with the bytes left, because at_ + size could wrap for a huge size and seem to fit.
    if (size > end_ - at_) damaged("it ends early");
    const unsigned char* at = base_ + at_;
    at_ += size;
    return at;
  }

  const unsigned char* base_;
  std::uint64_t at_;
  std::uint64_t end_;
  std::string path_;
};

// "max_length = 50" and "max_length = 40": the first line that differs.
std::string firstDifference(const std::string& saved, const std::string& wanted) {
  std::istringstream savedLines(saved);
  std::istringstream wantedLines(wanted);
  std::string a;
  std::string b;
  while (true) {
    const bool moreSaved = static_cast<bool>(std::getline(savedLines, a));
    const bool moreWanted = static_cast<bool>(std::getline(wantedLines, b));
    if (!moreSaved && !moreWanted) return {};
    // The side that runs out first shows as "(nothing)", so an added or missing last line is still
    // a difference. Both running out together gives the empty string, which loadIndex takes as
    // equal settings.
    if (!moreSaved) a = "(nothing)";
    if (!moreWanted) b = "(nothing)";
    if (a != b) return std::string("built with ").append(a).append(", searched with ").append(b);
  }
}

// The trailer, which must end the file right after the payload; the file
// is left at the payload's start.
Trailer readTrailer(std::FILE* file, const std::string& path, std::uint64_t payloadStart) {
  Trailer trailer;
  const auto damaged = [&path] {
    return platform::InputError(path + ": the index file is damaged: it ends early or has no end mark");
  };
  // A pipe fails here: an index can be written to one, but is loaded only from a file that can
  // seek.
  if (std::fseek(file, 0, SEEK_END) != 0) throw platform::InputError(path + ": not a file that can be read back");
  const long size = std::ftell(file);
  // Tested before the subtraction below, which would wrap for a shorter file. With the payload at
  // 324, a file of 1000 bytes must claim 1000 - 324 - 16 = 660 payload bytes.
  if (size < 0 || static_cast<std::uint64_t>(size) < payloadStart + sizeof trailer) throw damaged();
  if (std::fseek(file, -static_cast<long>(sizeof trailer), SEEK_END) != 0 ||
      std::fread(&trailer, sizeof trailer, 1, file) != 1 || trailer.endMark != trailerEndMark ||
      trailer.payloadBytes != static_cast<std::uint64_t>(size) - payloadStart - sizeof trailer) {
    throw damaged();
  }
  if (std::fseek(file, static_cast<long>(payloadStart), SEEK_SET) != 0) throw damaged();
  return trailer;
}

// Called by unique_ptr for a non-null file alone, so a failed fopen closes nothing.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }  // NOLINT(cppcoreguidelines-owning-memory)
};

}  // namespace

// Reads and writes the index's own members, which nothing else may.
class IndexFileAccess {
 public:
  // The number runs of a part are not written. A part would come back numbered as if it were
  // whole, since wholeIndexSequence() returns the number itself where there are no runs.
  static void save(const PeptideIndex& index, Writer& out) {
    const IndexCounts& c = index.counts_;
    // load() lists the same seven figures in the same order. check() does not look at them, so two
    // swapped on one side would go unnoticed.
    for (const std::size_t figure : {c.proteins, c.targetSequences, c.decoySequences, c.targetPeptides, c.decoyPeptides,
                                     c.sequencesWithoutMass, c.decoysEqualToTargets}) {
      out.value<std::uint64_t>(figure);
    }
    out.value<std::uint8_t>(static_cast<std::uint8_t>(index.decoys_.origin));
    out.text(index.decoys_.prefix);
    out.value<std::uint64_t>(index.decoys_.databaseRecords);
    out.text(index.decoys_.databasePrefix);
    out.array(std::span<const char>(index.residueStore()));
    // Each field must be named, or it is saved as zero. load() takes the stored bytes as
    // PeptideSequence objects, so a change to the struct's layout is a change of the file format.
    out.structs(index.sequenceList(), [](PeptideSequence& to, const PeptideSequence& from) {
      to.residueOffset = from.residueOffset;
      to.length = from.length;
      to.decoy = from.decoy;
      to.firstProtein = from.firstProtein;
      to.proteinCount = from.proteinCount;
      to.before = from.before;
      to.after = from.after;
      to.ends = from.ends;
    });
    out.array(index.proteinReferences());
    out.value<std::uint64_t>(index.accessions_.size());
    for (const std::string& accession : index.accessions_) out.text(accession);
    out.structs(index.peptides(), [](IndexedPeptide& to, const IndexedPeptide& from) {
      to.neutralMass = from.neutralMass;
      to.sequence = from.sequence;
      to.modifications = from.modifications;
    });
    out.array(index.wholeMassPrefix());
    // Without fragment ions these arrays are written with a count of 0, so the layout is the same
    // either way.
    out.array(index.fragments_.ionMz());
    out.array(index.fragments_.ionPeptides());
    out.array(index.fragments_.bucketStarts());
  }

  // The arrays are views into the mapping, which the index keeps.
  static PeptideIndex load(MappedReader& in, std::shared_ptr<const platform::MappedFile> mapping) {
    PeptideIndex index;
    IndexCounts& c = index.counts_;
    for (std::size_t* figure : {&c.proteins, &c.targetSequences, &c.decoySequences, &c.targetPeptides, &c.decoyPeptides,
                                &c.sequencesWithoutMass, &c.decoysEqualToTargets}) {
      *figure = in.value<std::uint64_t>();
    }
    const auto origin = in.value<std::uint8_t>();
    // Tested before the cast, while it is still a plain number. An enumerator added after `none`
    // would be refused here.
    if (origin > static_cast<std::uint8_t>(DecoyOrigin::none)) in.damaged("its decoys' origin is unknown");
    index.decoys_.origin = static_cast<DecoyOrigin>(origin);
    index.decoys_.prefix = in.text();
    index.decoys_.databaseRecords = in.value<std::uint64_t>();
    index.decoys_.databasePrefix = in.text();
    PeptideIndex::MappedArrays& mapped = index.mapped_;
    const std::span<const char> residues = in.array<char>();
    mapped.residues = {residues.data(), residues.size()};
    mapped.sequences = in.array<PeptideSequence>();
    mapped.proteinReferences = in.array<std::uint32_t>();
    // Each accession takes at least the 8 bytes of its length, so a damaged count is caught before
    // it can size a huge vector.
    index.accessions_.resize(in.count(sizeof(std::uint64_t)));
    for (std::string& accession : index.accessions_) accession = in.text();
    mapped.peptides = in.array<IndexedPeptide>();
    mapped.wholeMassPrefix = in.array<std::uint64_t>();
    FragmentIndex& fragments = index.fragments_;
    fragments.mappedMz_ = in.array<float>();
    fragments.mappedPeptides_ = in.array<std::uint16_t>();
    fragments.mappedStarts_ = in.array<std::uint64_t>();
    fragments.mapped_ = true;
    // Handing over the shared pointer keeps the mapping alive as long as the index, and with it
    // every view set above.
    index.mapping_ = std::move(mapping);
    return index;
  }

  // Every reference inside the index lies within what it refers to, so that
  // a damaged file that passed its checksum by chance still reads no
  // memory out of bounds.
  static void check(const PeptideIndex& index, const MappedReader& in) {
    // Counts offenders instead of stopping at the first, since an OpenMP loop cannot be left
    // early. The caller throws after the region has ended, as an exception may not cross it.
    const auto outside = [](const auto& items, const auto& isOutside) {
      const auto size = static_cast<std::int64_t>(items.size());
      std::int64_t found = 0;
#pragma omp parallel for schedule(static) reduction(+ : found) default(none) shared(items, isOutside, size)
      for (std::int64_t k = 0; k < size; ++k) found += isOutside(items[static_cast<std::size_t>(k)]) ? 1 : 0;
      return found > 0;
    };
    const std::size_t residues = index.residueStore().size();
    const std::size_t references = index.proteinReferences().size();
    if (outside(index.sequenceList(), [residues, references](const PeptideSequence& sequence) {
          // The protein sum is widened to 64 bits: in 32 bits, 4294967295 + 1 would wrap to 0 and
          // pass.
          return sequence.residueOffset + sequence.length > residues ||
                 std::uint64_t{sequence.firstProtein} + sequence.proteinCount > references;
        })) {
      in.damaged("a sequence lies outside its store");
    }
    // The flags are read as bools, which a byte other than 0 or 1 is not.
    if (outside(index.sequenceList(), [](const PeptideSequence& sequence) {
          // Looked at as unsigned char, which may alias any object; loading a bool whose byte is 2
          // would already be undefined, so the bool cannot be asked itself.
          const auto* bytes = reinterpret_cast<const unsigned char*>(&sequence);  // NOLINT: the bytes as stored
          return bytes[offsetof(PeptideSequence, decoy)] > 1 ||
                 bytes[offsetof(PeptideSequence, ends) + offsetof(chemistry::PeptideEnds, proteinNTerm)] > 1 ||
                 bytes[offsetof(PeptideSequence, ends) + offsetof(chemistry::PeptideEnds, proteinCTerm)] > 1;
        })) {
      in.damaged("a sequence's flags are neither true nor false");
    }
    const std::size_t proteins = index.accessions_.size();
    // accessions() uses these references as positions in the accession list without a further
    // test.
    if (outside(index.proteinReferences(), [proteins](std::uint32_t protein) { return protein >= proteins; })) {
      in.damaged("a protein reference lies outside the proteins");
    }
    const std::size_t sequences = index.sequenceList().size();
    if (outside(index.peptides(),
                [sequences](const IndexedPeptide& peptide) { return peptide.sequence >= sequences; })) {
      in.damaged("a peptide's sequence lies outside the index");
    }
    const FragmentIndex& fragments = index.fragments_;
    const std::span<const std::uint64_t> starts = fragments.bucketStarts();
    // No starts means no fragment index, which loadIndex may then build. Otherwise ascending
    // starts that end at the ion count keep every bucket within the ions, and there is one more
    // start than buckets: with 4 peptides a bucket, 10 peptides would need (10 + 3) / 4 + 1 = 4
    // starts.
    if (!starts.empty() &&
        (fragments.ionMz().size() != fragments.ionPeptides().size() || starts.back() != fragments.ionMz().size() ||
         !std::is_sorted(starts.begin(), starts.end()) ||
         starts.size() !=
             (index.peptides().size() + FragmentIndex::peptidesPerBucket - 1) / FragmentIndex::peptidesPerBucket + 1)) {
      in.damaged("its fragment ions disagree with its peptides");
    }
  }

  static void attachFragments(PeptideIndex& index, const SearchSettings& settings) {
    index.fragments_ = FragmentIndex::build(index, settings);
  }
};

// loadIndex compares this text line by line with the one in the file. A setting that changes what
// an index holds must have a line here, or a file built with another value is accepted; rewording
// a line makes existing files be refused.
std::string indexSettingsText(const SearchSettings& settings) {
  const chemistry::DigestionRules& d = settings.digestion;
  std::ostringstream text;
  // 17 significant digits tell any two doubles apart, so masses that differ in their last bit give
  // different lines.
  text.precision(17);
  text << "enzyme = " << d.enzyme.name << " (" << d.enzyme.cleaveAt << " not before " << d.enzyme.restrict
       << (d.enzyme.before ? ", before" : "") << ", kind " << static_cast<int>(d.enzyme.kind) << ")\n"
       << "semi_specific = " << d.semiSpecific << "\nclip_n_term_met = " << d.clipNTermMet
       << "\nmissed_cleavages = " << d.missedCleavages << "\nmin_length = " << d.minLength
       << "\nmax_length = " << d.maxLength << "\nmin_mass = " << settings.minPeptideMass
       << "\nmax_mass = " << settings.maxPeptideMass << "\nfixed_mods =";
  for (const chemistry::ModificationSpec& spec : settings.modifications.fixed()) text << ' ' << spec.text();
  text << "\nvariable_mods =";
  for (const chemistry::ModificationSpec& spec : settings.modifications.variable()) text << ' ' << spec.text();
  text << "\nmax_variable_mods = " << settings.modifications.maxVariablePerPeptide
       << "\ndecoys = " << static_cast<int>(settings.decoySource) << "\ndecoy_prefix = " << settings.decoyPrefix
       << '\n';
  return text.str();
}

// `out` must stand at the start of its file, because the alignment is reckoned from there. It is
// neither flushed nor closed here, so on return some bytes may still be in its buffer.
void saveIndex(const PeptideIndex& index, const SearchSettings& settings, std::FILE* out) {
  const std::string settingsText = indexSettingsText(settings);
  Header header;
  std::copy(std::begin(indexFileMagic), std::end(indexFileMagic), header.magic.begin());
  header.version = indexFileVersion;
  header.byteOrder = byteOrderMark;
  header.settingsBytes = settingsText.size();
  if (std::fwrite(&header, sizeof header, 1, out) != 1 ||
      std::fwrite(settingsText.data(), 1, settingsText.size(), out) != settingsText.size()) {
    throw std::runtime_error(std::string("cannot write the index: ") + std::strerror(errno));
  }
  Writer writer(out, sizeof header + settingsText.size());
  IndexFileAccess::save(index, writer);
  // Made only after save() has returned, when the length and the checksum are final.
  const Trailer trailer{writer.written(), writer.crc(), trailerEndMark};
  if (std::fwrite(&trailer, sizeof trailer, 1, out) != 1) {
    throw std::runtime_error(std::string("cannot write the index: ") + std::strerror(errno));
  }
}

// The cheap tests come first: a file of another format or with other settings is refused before
// its payload is mapped and summed.
PeptideIndex loadIndex(const std::string& path, const SearchSettings& settings) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw platform::InputError(path + ": " + std::strerror(errno));
  Header header;
  if (std::fread(&header, sizeof header, 1, file.get()) != 1 ||
      !std::equal(header.magic.begin(), header.magic.end(), std::begin(indexFileMagic))) {
    throw platform::InputError(path + ": not an index file (score-search index writes them)");
  }
  if (header.version != indexFileVersion || header.byteOrder != byteOrderMark) {
    throw platform::InputError(path + ": an index file of format " + std::to_string(header.version) +
                               (header.byteOrder != byteOrderMark ? " from a machine of the other byte order" : "") +
                               "; this program reads format " + std::to_string(indexFileVersion) + ": build it again");
  }
  // The length comes from the file and sizes the string below, so it is limited to 1048576 bytes
  // before anything is allocated.
  constexpr std::uint64_t longestSettings = 1 << 20;
  if (header.settingsBytes > longestSettings) {
    throw platform::InputError(path + ": the index file is damaged: its settings are too long");
  }
  std::string saved(header.settingsBytes, '\0');
  if (std::fread(saved.data(), 1, saved.size(), file.get()) != saved.size()) {
    throw platform::InputError(path + ": the index file is damaged: it ends early");
  }
  const std::string difference = firstDifference(saved, indexSettingsText(settings));
  if (!difference.empty()) throw platform::InputError(path + ": the index was " + difference);
  const std::uint64_t payloadStart = sizeof header + saved.size();
  const Trailer trailer = readTrailer(file.get(), path, payloadStart);
  std::shared_ptr<const platform::MappedFile> mapping = platform::MappedFile::open(path);
  // The mapping opens the path a second time, so its size is held against the trailer read through
  // the first. This also keeps the reader's end within the mapping.
  if (mapping->size() != payloadStart + trailer.payloadBytes + sizeof trailer) {
    throw platform::InputError(path + ": the index file changed while it was read");
  }
  MappedReader reader(*mapping, payloadStart, trailer.payloadBytes, path);
  // Before load(), while the reader still stands at the payload's start.
  if (reader.checksum() != trailer.payloadCrc) reader.damaged("its checksum does not match");
  // `mapping` is empty after this, but the index now holds it, so the reader's pointer stays
  // valid.
  PeptideIndex index = IndexFileAccess::load(reader, std::move(mapping));
  reader.finish();
  IndexFileAccess::check(index, reader);
  // The settings text says nothing of fragment ions, so a file saved without them gets this far.
  // They are built only after check(), because the build works from the index's own references.
  if (usesFragmentIndex(settings) && index.fragments().empty()) IndexFileAccess::attachFragments(index, settings);
  return index;
}

}  // namespace search
