#pragma once
// A peptide index saved to a file and read back, so that a database is
// digested once for many searches. The header holds the format's version,
// the settings the index was built with and a checksum of the rest; a file
// that disagrees with the search, or is damaged, is refused.

#include <cstdio>
#include <string>

#include "search/peptide_index.h"
#include "search/search_settings.h"

namespace search {

// What a file starts with, and its format's version. Version 2 put a
// sequence and its reversal in one bucket, which numbers the sequences
// otherwise than version 1 did; version 3 holds every array whole and
// aligned, so that a search reads it in place from the mapped file.
inline constexpr char indexFileMagic[8] = {'S', 'C', 'O', 'R', 'E', 'I', 'D', 'X'};
inline constexpr std::uint32_t indexFileVersion = 3;

// The settings that decide what an index holds, a line "name = value" each:
// digestion, masses, modifications and decoys. Those of the spectra and the
// scores are the search's own.
std::string indexSettingsText(const SearchSettings& settings);

// Writes the whole index (not a part of one) to `out`. Throws
// std::runtime_error when a write fails.
void saveIndex(const PeptideIndex& index, const SearchSettings& settings, std::FILE* out);

// The index in `path`. Throws platform::InputError, naming the path, for a
// file that is no index, of another version, built with other settings (the
// first that differs is named), or damaged. Where the settings search
// through fragment ions and the file has none, they are built.
PeptideIndex loadIndex(const std::string& path, const SearchSettings& settings);

}  // namespace search
