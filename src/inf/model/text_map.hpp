// TextMap: the text keys and values of an element's attributes in their order, held in one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vz::inf::model {

/// Text keys to text values in insertion order (attribute maps, `raw_attrs`); each key once. The entries
/// live in one block of their own (each key and value as its length and bytes), so that a map costs one
/// allocation however many entries it has, and an empty map none: an export holds a map for every record.
class TextMap {
 public:
  using value_type = std::pair<std::string_view, std::string_view>;

  /// Walks the entries in their order; each entry views the map's block.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TextMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    Iterator() = default;
    reference operator*() const { return entry_; }
    pointer operator->() const { return &entry_; }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.left_ == b.left_; }

   private:
    friend class TextMap;
    Iterator(const char* at, std::uint32_t left);
    const char* at_ = nullptr;  // the entry after the current one
    std::uint32_t left_ = 0;    // entries from the current one to the end
    value_type entry_{};
  };
  using const_iterator = Iterator;

  /// Collects entries one by one, then makes the map of them in one allocation. Its buffer keeps its
  /// room from one map to the next, so that reading many records allocates once per record.
  class Builder {
   public:
    /// Adds an entry whose key is not among those added yet.
    void add(std::string_view key, std::string_view value);
    /// The map of the entries added since the last take; the builder starts again empty.
    TextMap take();

   private:
    std::string buffer_;
    std::uint32_t count_ = 0;
  };

  TextMap() = default;
  TextMap(std::initializer_list<value_type> items);
  TextMap(const TextMap& other);
  TextMap& operator=(const TextMap& other);
  TextMap(TextMap&&) noexcept = default;
  TextMap& operator=(TextMap&&) noexcept = default;
  ~TextMap() = default;

  /// The value under `key`, or none.
  std::optional<std::string_view> find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key).has_value(); }
  /// The value under `key`; throws std::out_of_range when absent.
  std::string_view at(std::string_view key) const;
  /// Sets the value under `key`, in its place when the key is there, else as a new last entry.
  void set(std::string_view key, std::string_view value);

  std::size_t size() const;
  bool empty() const { return !block_; }
  const_iterator begin() const;
  const_iterator end() const { return {}; }
  friend bool operator==(const TextMap& a, const TextMap& b);

 private:
  // The block: the number of entries, then per entry the key's and the value's lengths and bytes; the
  // numbers as 32-bit words, unaligned.
  std::size_t block_size() const;
  std::unique_ptr<char[]> block_;
};

}  // namespace vz::inf::model
