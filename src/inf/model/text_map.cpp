/*
 * Builds and reads a map packed into one heap block, where a null block stands for the empty map.
 * Builder.add appends length-prefixed entries to a reusable buffer and take copies the finished
 * bytes into a block of exact size; the list constructor and set both go through that pair.
 * Reading steps from entry to entry by the stored lengths, so find is a linear scan and the views
 * it returns last only as long as the block.
 */
#include "inf/model/text_map.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace vz::inf::model {

namespace {

constexpr std::size_t kWord = sizeof(std::uint32_t);

std::uint32_t read_word(const char* at) {
  std::uint32_t word = 0;
  std::memcpy(&word, at, kWord);
  return word;
}

void append_word(std::string& out, std::size_t value) {
  const auto word = static_cast<std::uint32_t>(value);
  out.append(reinterpret_cast<const char*>(&word), kWord);
}

}  // namespace

// Starts one step before the first entry, so that the increment loads it and brings left_ back to
// `left`.
TextMap::Iterator::Iterator(const char* at, std::uint32_t left) : at_(at), left_(left + 1) { ++*this; }

TextMap::Iterator& TextMap::Iterator::operator++() {
  // At the last entry left_ drops to 0, which equals end(), and nothing is read past the block.
  if (--left_ == 0) return *this;
  const std::uint32_t key_size = read_word(at_);
  const std::uint32_t value_size = read_word(at_ + kWord);
  const char* key = at_ + 2 * kWord;
  // For "id" and "7" the words are 2 and 1: the key starts at at_ + 8, the value at at_ + 10 and
  // the next entry at at_ + 11.
  entry_ = {std::string_view(key, key_size), std::string_view(key + key_size, value_size)};
  at_ = key + key_size + value_size;
  return *this;
}

void TextMap::Builder::add(std::string_view key, std::string_view value) {
  constexpr std::size_t kLongest = std::numeric_limits<std::uint32_t>::max();
  // Checked before anything is written, because append_word narrows to 32 bits and would cut a
  // longer size short.
  if (key.size() > kLongest || value.size() > kLongest || count_ == kLongest)
    throw std::length_error("a text map entry is too long");
  if (count_ == 0) {
    buffer_.clear();
    append_word(buffer_, 0);  // the count, set by take
  }
  append_word(buffer_, key.size());
  append_word(buffer_, value.size());
  buffer_.append(key);
  buffer_.append(value);
  ++count_;
}

TextMap TextMap::Builder::take() {
  TextMap map;
  if (count_ == 0) return map;
  std::memcpy(buffer_.data(), &count_, kWord);
  map.block_ = std::make_unique_for_overwrite<char[]>(buffer_.size());
  std::memcpy(map.block_.get(), buffer_.data(), buffer_.size());
  // The buffer keeps its old bytes; a zero count makes the next add clear them.
  count_ = 0;
  return map;
}

TextMap::TextMap(std::initializer_list<value_type> items) {
  Builder builder;
  for (const auto& [key, value] : items) builder.add(key, value);
  *this = builder.take();
}

TextMap::TextMap(const TextMap& other) {
  if (!other.block_) return;
  const std::size_t size = other.block_size();
  block_ = std::make_unique_for_overwrite<char[]>(size);
  std::memcpy(block_.get(), other.block_.get(), size);
}

// The copy is complete before the old block is released, so a failed allocation leaves this map as
// it was.
TextMap& TextMap::operator=(const TextMap& other) {
  if (this != &other) *this = TextMap(other);
  return *this;
}

std::size_t TextMap::size() const { return block_ ? read_word(block_.get()) : 0; }

TextMap::const_iterator TextMap::begin() const {
  if (!block_) return end();
  return {block_.get() + kWord, read_word(block_.get())};
}

// Needs a non-null block. One entry "id" to "7" gives 4 + 8 + 3 = 15 bytes.
std::size_t TextMap::block_size() const {
  const char* at = block_.get() + kWord;
  for (std::uint32_t left = read_word(block_.get()); left > 0; --left)
    at += 2 * kWord + read_word(at) + read_word(at + kWord);
  return static_cast<std::size_t>(at - block_.get());
}

std::optional<std::string_view> TextMap::find(std::string_view key) const {
  for (const auto& [k, v] : *this)
    if (k == key) return v;
  return std::nullopt;
}

std::string_view TextMap::at(std::string_view key) const {
  if (const auto value = find(key)) return *value;
  throw std::out_of_range("no entry " + std::string(key));
}

// Rebuilds the whole map. The old block lives until the final assignment, so `key` and `value` may
// be views into this same map.
void TextMap::set(std::string_view key, std::string_view value) {
  Builder builder;
  bool found = false;
  for (const auto& [k, v] : *this) {
    found = found || k == key;
    builder.add(k, k == key ? value : v);
  }
  if (!found) builder.add(key, value);
  *this = builder.take();
}

// Entry order counts. The stored lengths are compared too, so "ab" to "c" differs from "a" to
// "bc".
bool operator==(const TextMap& a, const TextMap& b) {
  if (!a.block_ || !b.block_) return !a.block_ && !b.block_;
  const std::size_t size = a.block_size();
  return size == b.block_size() && std::memcmp(a.block_.get(), b.block_.get(), size) == 0;
}

}  // namespace vz::inf::model
