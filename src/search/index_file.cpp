#include "search/index_file.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "platform/input_error.h"

namespace search {
namespace {

constexpr std::uint32_t byteOrderMark = 0x01020304;
constexpr std::size_t chunkBytes = std::size_t{16} << 20;

struct Header {
  std::array<char, 8> magic{};
  std::uint32_t version = 0;
  std::uint32_t byteOrder = 0;
  std::uint64_t settingsBytes = 0;
};

// After the payload, so that an index is written in one pass, to a pipe too.
struct Trailer {
  std::uint64_t payloadBytes = 0;
  std::uint32_t payloadCrc = 0;
  std::uint32_t endMark = 0;
};
constexpr std::uint32_t trailerEndMark = 0x444E4549;  // "IEND"

// The payload, written in order with its checksum kept as it goes.
class Writer {
 public:
  explicit Writer(std::FILE* out) : out_(out) {}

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
  template <class T>
  void array(const std::vector<T>& items) {
    static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>);
    value<std::uint64_t>(items.size());
    bytes(items.data(), items.size() * sizeof(T));
  }
  void text(const std::string& item) {
    value<std::uint64_t>(item.size());
    bytes(item.data(), item.size());
  }
  // One field of each item, as an array of its own: the structs hold padding.
  template <class T, class Field>
  void field(const std::vector<T>& items, Field get) {
    using Value = decltype(get(items.front()));
    value<std::uint64_t>(items.size());
    const std::size_t perPiece = chunkBytes / sizeof(Value);
    std::vector<Value> piece;
    piece.reserve(perPiece);
    for (std::size_t first = 0; first < items.size(); first += perPiece) {
      piece.clear();
      const std::size_t end = std::min(items.size(), first + perPiece);
      for (std::size_t k = first; k < end; ++k) piece.push_back(get(items[k]));
      bytes(piece.data(), piece.size() * sizeof(Value));
    }
  }

  [[nodiscard]] std::uint64_t written() const { return written_; }
  [[nodiscard]] std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }

 private:
  std::FILE* out_;
  uLong crc_ = crc32_z(0, nullptr, 0);
  std::uint64_t written_ = 0;
};

// `size` bytes of the file from `offset`, which pread may give in parts;
// false where the file ends first.
bool readAt(int descriptor, unsigned char* at, std::size_t size, std::uint64_t offset) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t got = pread(descriptor, at + done, size - done, static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The payload read back, every count held against the bytes left, so that a
// damaged count is refused rather than allocated. Large reads go in pieces
// on all cores, each piece's checksum combined in order.
class Reader {
 public:
  Reader(int descriptor, std::uint64_t offset, std::string path, std::uint64_t payloadBytes)
      : descriptor_(descriptor), offset_(offset), path_(std::move(path)), left_(payloadBytes) {}

  void bytes(void* data, std::size_t size) {
    if (size > left_) damaged("it ends early");
    // zlib takes a null buffer, as an empty vector's may be, to restart the checksum.
    if (size == 0) return;
    auto* at = static_cast<unsigned char*>(data);
    if (size <= chunkBytes) {
      readPiece(at, size);
      return;
    }
    const auto pieces = static_cast<std::int64_t>((size + chunkBytes - 1) / chunkBytes);
    std::vector<uLong> crcs(static_cast<std::size_t>(pieces), 0);
    std::vector<char> failed(static_cast<std::size_t>(pieces), 0);
    const int descriptor = descriptor_;
    const std::uint64_t offset = offset_;
#pragma omp parallel for schedule(static) default(none) \
    shared(at, size, pieces, crcs, failed, descriptor, offset, chunkBytes)
    for (std::int64_t k = 0; k < pieces; ++k) {
      const std::size_t first = static_cast<std::size_t>(k) * chunkBytes;
      const std::size_t piece = std::min(chunkBytes, size - first);
      if (!readAt(descriptor, at + first, piece, offset + first)) failed[static_cast<std::size_t>(k)] = 1;
      crcs[static_cast<std::size_t>(k)] = crc32_z(0, at + first, piece);
    }
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) damaged("it ends early");
    for (std::size_t k = 0; k < crcs.size(); ++k) {
      const std::size_t piece = std::min(chunkBytes, size - k * chunkBytes);
      crc_ = crc32_combine64(crc_, crcs[k], static_cast<z_off64_t>(piece));
    }
    offset_ += size;
    left_ -= size;
  }
  template <class T>
  T value() {
    T item{};
    bytes(&item, sizeof item);
    return item;
  }
  std::uint64_t count(std::size_t elementBytes) {
    const auto items = value<std::uint64_t>();
    if (elementBytes > 0 && items > left_ / elementBytes) damaged("a count is larger than the file");
    return items;
  }
  template <class T>
  void array(std::vector<T>& items) {
    items.resize(count(sizeof(T)));
    bytes(items.data(), items.size() * sizeof(T));
  }
  std::string text() {
    std::string item(count(1), '\0');
    bytes(item.data(), item.size());
    return item;
  }
  // One field of each item; the first field read sizes `items`, and every
  // later one must hold as many.
  template <class Value, class T, class Set>
  void field(std::vector<T>& items, Set set) {
    const std::uint64_t size = count(sizeof(Value));
    if (items.empty()) {
      items.resize(size);
    } else if (size != items.size()) {
      damaged("its arrays disagree in length");
    }
    std::vector<Value> values(items.size());
    bytes(values.data(), values.size() * sizeof(Value));
    const auto last = static_cast<std::int64_t>(items.size());
#pragma omp parallel for schedule(static) default(none) shared(items, values, set, last)
    for (std::int64_t k = 0; k < last; ++k)
      set(items[static_cast<std::size_t>(k)], values[static_cast<std::size_t>(k)]);
  }
  void finish(std::uint32_t expectedCrc) const {
    if (left_ != 0) damaged("it holds more than its index");
    if (static_cast<std::uint32_t>(crc_) != expectedCrc) damaged("its checksum does not match");
  }

  [[noreturn]] void damaged(const std::string& why) const {
    throw platform::InputError(path_ + ": the index file is damaged: " + why);
  }

 private:
  void readPiece(unsigned char* at, std::size_t size) {
    if (!readAt(descriptor_, at, size, offset_)) damaged("it ends early");
    crc_ = crc32_z(crc_, at, size);
    offset_ += size;
    left_ -= size;
  }

  int descriptor_;
  std::uint64_t offset_;
  std::string path_;
  std::uint64_t left_;
  uLong crc_ = crc32_z(0, nullptr, 0);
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
  if (std::fseek(file, 0, SEEK_END) != 0) throw platform::InputError(path + ": not a file that can be read back");
  const long size = std::ftell(file);
  if (size < 0 || static_cast<std::uint64_t>(size) < payloadStart + sizeof trailer) throw damaged();
  if (std::fseek(file, -static_cast<long>(sizeof trailer), SEEK_END) != 0 ||
      std::fread(&trailer, sizeof trailer, 1, file) != 1 || trailer.endMark != trailerEndMark ||
      trailer.payloadBytes != static_cast<std::uint64_t>(size) - payloadStart - sizeof trailer) {
    throw damaged();
  }
  if (std::fseek(file, static_cast<long>(payloadStart), SEEK_SET) != 0) throw damaged();
  return trailer;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }  // NOLINT(cppcoreguidelines-owning-memory)
};

}  // namespace

// Reads and writes the index's own members, which nothing else may.
class IndexFileAccess {
 public:
  static void save(const PeptideIndex& index, Writer& out) {
    const IndexCounts& c = index.counts_;
    for (const std::size_t figure : {c.proteins, c.targetSequences, c.decoySequences, c.targetPeptides, c.decoyPeptides,
                                     c.sequencesWithoutMass, c.decoysEqualToTargets}) {
      out.value<std::uint64_t>(figure);
    }
    out.value<std::uint8_t>(static_cast<std::uint8_t>(index.decoys_.origin));
    out.text(index.decoys_.prefix);
    out.value<std::uint64_t>(index.decoys_.databaseRecords);
    out.text(index.decoys_.databasePrefix);
    out.text(index.residueStore_);
    const std::vector<PeptideSequence>& s = index.sequences_;
    out.field(s, [](const PeptideSequence& q) { return q.residueOffset; });
    out.field(s, [](const PeptideSequence& q) { return q.length; });
    out.field(s, [](const PeptideSequence& q) { return q.firstProtein; });
    out.field(s, [](const PeptideSequence& q) { return q.proteinCount; });
    out.field(s, [](const PeptideSequence& q) {
      return std::array<char, 4>{q.before, q.after, static_cast<char>(q.decoy),
                                 static_cast<char>((q.ends.proteinNTerm ? 1 : 0) | (q.ends.proteinCTerm ? 2 : 0))};
    });
    out.array(index.proteinReferences_);
    out.value<std::uint64_t>(index.accessions_.size());
    for (const std::string& accession : index.accessions_) out.text(accession);
    const std::vector<IndexedPeptide>& p = index.peptides_;
    out.field(p, [](const IndexedPeptide& q) { return q.neutralMass; });
    out.field(p, [](const IndexedPeptide& q) { return q.sequence; });
    out.field(p, [](const IndexedPeptide& q) { return q.modifications; });
    out.array(index.wholeMassPrefix_);
    out.array(index.fragments_.mz_);
    out.array(index.fragments_.peptideInBucket_);
    out.array(index.fragments_.bucketStarts_);
  }

  static PeptideIndex load(Reader& in) {
    PeptideIndex index;
    IndexCounts& c = index.counts_;
    for (std::size_t* figure : {&c.proteins, &c.targetSequences, &c.decoySequences, &c.targetPeptides, &c.decoyPeptides,
                                &c.sequencesWithoutMass, &c.decoysEqualToTargets}) {
      *figure = in.value<std::uint64_t>();
    }
    const auto origin = in.value<std::uint8_t>();
    if (origin > static_cast<std::uint8_t>(DecoyOrigin::none)) in.damaged("its decoys' origin is unknown");
    index.decoys_.origin = static_cast<DecoyOrigin>(origin);
    index.decoys_.prefix = in.text();
    index.decoys_.databaseRecords = in.value<std::uint64_t>();
    index.decoys_.databasePrefix = in.text();
    index.residueStore_ = in.text();
    loadSequences(in, index);
    in.array(index.proteinReferences_);
    index.accessions_.resize(in.count(sizeof(std::uint64_t)));
    for (std::string& accession : index.accessions_) accession = in.text();
    loadPeptides(in, index);
    in.array(index.wholeMassPrefix_);
    in.array(index.fragments_.mz_);
    in.array(index.fragments_.peptideInBucket_);
    in.array(index.fragments_.bucketStarts_);
    return index;
  }

  // Every reference inside the index lies within what it refers to, so that
  // a damaged file that passed its checksum by chance still reads no
  // memory out of bounds.
  static void check(const PeptideIndex& index, const Reader& in) {
    const auto outside = [](const auto& items, const auto& isOutside) {
      const auto size = static_cast<std::int64_t>(items.size());
      std::int64_t found = 0;
#pragma omp parallel for schedule(static) reduction(+ : found) default(none) shared(items, isOutside, size)
      for (std::int64_t k = 0; k < size; ++k) found += isOutside(items[static_cast<std::size_t>(k)]) ? 1 : 0;
      return found > 0;
    };
    if (outside(index.sequences_, [&index](const PeptideSequence& sequence) {
          return sequence.residueOffset + sequence.length > index.residueStore_.size() ||
                 std::uint64_t{sequence.firstProtein} + sequence.proteinCount > index.proteinReferences_.size();
        })) {
      in.damaged("a sequence lies outside its store");
    }
    if (outside(index.proteinReferences_,
                [&index](std::uint32_t protein) { return protein >= index.accessions_.size(); })) {
      in.damaged("a protein reference lies outside the proteins");
    }
    if (outside(index.peptides_,
                [&index](const IndexedPeptide& peptide) { return peptide.sequence >= index.sequences_.size(); })) {
      in.damaged("a peptide's sequence lies outside the index");
    }
    const FragmentIndex& fragments = index.fragments_;
    if (!fragments.bucketStarts_.empty() &&
        (fragments.mz_.size() != fragments.peptideInBucket_.size() ||
         fragments.bucketStarts_.back() != fragments.mz_.size() ||
         !std::is_sorted(fragments.bucketStarts_.begin(), fragments.bucketStarts_.end()) ||
         fragments.bucketStarts_.size() !=
             (index.peptides_.size() + FragmentIndex::peptidesPerBucket - 1) / FragmentIndex::peptidesPerBucket + 1)) {
      in.damaged("its fragment ions disagree with its peptides");
    }
  }

  static void attachFragments(PeptideIndex& index, const SearchSettings& settings) {
    index.fragments_ = FragmentIndex::build(index, settings);
  }

 private:
  static void loadSequences(Reader& in, PeptideIndex& index) {
    std::vector<PeptideSequence>& s = index.sequences_;
    in.field<std::uint64_t>(s, [](PeptideSequence& q, std::uint64_t v) { q.residueOffset = v; });
    in.field<std::uint32_t>(s, [](PeptideSequence& q, std::uint32_t v) { q.length = v; });
    in.field<std::uint32_t>(s, [](PeptideSequence& q, std::uint32_t v) { q.firstProtein = v; });
    in.field<std::uint32_t>(s, [](PeptideSequence& q, std::uint32_t v) { q.proteinCount = v; });
    in.field<std::array<char, 4>>(s, [](PeptideSequence& q, const std::array<char, 4>& v) {
      q.before = v[0];
      q.after = v[1];
      q.decoy = v[2] != 0;
      q.ends = {(v[3] & 1) != 0, (v[3] & 2) != 0};
    });
  }

  static void loadPeptides(Reader& in, PeptideIndex& index) {
    std::vector<IndexedPeptide>& p = index.peptides_;
    in.field<double>(p, [](IndexedPeptide& q, double v) { q.neutralMass = v; });
    in.field<std::uint32_t>(p, [](IndexedPeptide& q, std::uint32_t v) { q.sequence = v; });
    in.field<chemistry::ModificationMask>(
        p, [](IndexedPeptide& q, chemistry::ModificationMask v) { q.modifications = v; });
  }
};

std::string indexSettingsText(const SearchSettings& settings) {
  const chemistry::DigestionRules& d = settings.digestion;
  std::ostringstream text;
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
  Writer writer(out);
  IndexFileAccess::save(index, writer);
  const Trailer trailer{writer.written(), writer.crc(), trailerEndMark};
  if (std::fwrite(&trailer, sizeof trailer, 1, out) != 1) {
    throw std::runtime_error(std::string("cannot write the index: ") + std::strerror(errno));
  }
}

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
  const Trailer trailer = readTrailer(file.get(), path, sizeof header + saved.size());
  Reader reader(fileno(file.get()), sizeof header + saved.size(), path, trailer.payloadBytes);
  PeptideIndex index = IndexFileAccess::load(reader);
  reader.finish(trailer.payloadCrc);
  IndexFileAccess::check(index, reader);
  if (usesFragmentIndex(settings) && index.fragments().empty()) IndexFileAccess::attachFragments(index, settings);
  return index;
}

}  // namespace search
