#pragma once
// FNV-1a, 64 bits: the same value for the same bytes on every rank, build and
// run, which is what bucketing and the ranks' fingerprints need of a hash.

#include <cstdint>
#include <string_view>

namespace platform {

class Fnv1a {
 public:
  void add(std::string_view bytes) {
    for (const char byte : bytes) hash_ = (hash_ ^ static_cast<unsigned char>(byte)) * prime;
  }
  [[nodiscard]] std::uint64_t value() const { return hash_; }

 private:
  static constexpr std::uint64_t offsetBasis = 14695981039346656037ULL;
  static constexpr std::uint64_t prime = 1099511628211ULL;
  std::uint64_t hash_ = offsetBasis;
};

inline std::uint64_t fnv1a(std::string_view text) {
  Fnv1a hash;
  hash.add(text);
  return hash.value();
}

}  // namespace platform
