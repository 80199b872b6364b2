#pragma once
// Values packed into bytes to cross between ranks, and read back in the same
// order. Every rank runs the same build, so plain values go as they lie in
// memory.

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace distributed {

class ByteWriter {
 public:
  template <typename T>
  void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* first = reinterpret_cast<const char*>(&value);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    bytes_.insert(bytes_.end(), first, first + sizeof value);
  }
  void putString(std::string_view text) {
    put(text.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  template <typename T>
  void putVector(const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    put(values.size());
    const auto* first = reinterpret_cast<const char*>(values.data());  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    bytes_.insert(bytes_.end(), first, first + values.size() * sizeof(T));
  }
  [[nodiscard]] std::vector<char> take() { return std::move(bytes_); }

 private:
  std::vector<char> bytes_;
};

// Throws std::logic_error when the bytes end early: the two sides disagree
// on what they hold, which is a fault of the program.
class ByteReader {
 public:
  explicit ByteReader(const std::vector<char>& bytes) : bytes_(bytes) {}

  template <typename T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, take(sizeof value), sizeof value);
    return value;
  }
  std::string getString() {
    const auto size = get<std::size_t>();
    if (size == 0) return {};
    return {take(size), size};
  }
  template <typename T>
  std::vector<T> getVector() {
    const auto size = get<std::size_t>();
    std::vector<T> values(size);
    if (size > 0) std::memcpy(values.data(), take(size * sizeof(T)), size * sizeof(T));
    return values;
  }
  [[nodiscard]] bool done() const { return offset_ == bytes_.size(); }

 private:
  const char* take(std::size_t count) {
    if (count > bytes_.size() - offset_) throw std::logic_error("a rank's message ended early");
    const char* first = bytes_.data() + offset_;
    offset_ += count;
    return first;
  }

  const std::vector<char>& bytes_;
  std::size_t offset_ = 0;
};

}  // namespace distributed
