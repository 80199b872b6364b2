#pragma once
// Mascot generic format: BEGIN IONS ... END IONS blocks of KEY=value lines
// and "m/z [intensity]" peak lines.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "msdata/input_file.h"
#include "msdata/pull_guard.h"
#include "msdata/spectrum_reader.h"
#include "platform/input_error.h"

namespace msdata {

class MgfReader final : public SpectrumReader {
 public:
  // `fileName` names the input in messages. After an InputError every
  // further next() throws it again.
  MgfReader(std::string fileName, std::unique_ptr<std::istream> input);

  bool next(Spectrum& spectrum) override;
  // MGF holds MS/MS spectra only.
  [[nodiscard]] std::size_t skippedOtherLevels() const override { return 0; }
  [[nodiscard]] std::uint64_t fileBytesRead() const override { return msdata::fileBytesRead(*input_); }

 private:
  bool pull(Spectrum& spectrum);
  bool readLine();
  void readBlock(Spectrum& spectrum);
  void readField(std::string_view line, Spectrum& spectrum, bool& hasPrecursor) const;
  void readPrecursor(std::string_view value, Spectrum& spectrum) const;
  void readCharges(std::string_view value, Spectrum& spectrum) const;
  void readPeak(std::string_view line, Spectrum& spectrum) const;
  [[nodiscard]] double number(std::string_view token, std::string_view where) const;
  // Throws the fault of a value check on the line in hand, if there is one.
  void refuse(const std::string& fault) const;
  [[nodiscard]] platform::InputError errorOnLine(const std::string& text) const;

  std::string fileName_;
  std::unique_ptr<std::istream> input_;
  std::string line_;  // the line in hand, reused
  std::size_t lineNumber_ = 0;
  bool anyLine_ = false;
  std::size_t spectra_ = 0;
  PullGuard guard_;
};

}  // namespace msdata
