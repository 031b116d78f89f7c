// The column names of a node's output: an immutable list whose copies share their names, and which a
// step that adds columns extends in place when no other list has added to the same names yet, so that a
// step costs what it adds, not what it reads. A step that leaves a few of its input's columns out makes a
// list over the names it keeps, so that it costs what it leaves out and adds, not what it keeps.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::core {

class ColumnList {
  class Store;

 public:
  /// Reads the names in order: a run of names that stand side by side in one store is found once for
  /// all the names of the run the iterator reads.
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    Iterator() = default;
    reference operator*() const;
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }
    Iterator& operator++() { return ++index_, *this; }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    Iterator& operator--() { return --index_, *this; }
    Iterator operator--(int) {
      Iterator before = *this;
      --index_;
      return before;
    }
    Iterator& operator+=(difference_type n) { return index_ += static_cast<std::size_t>(n), *this; }
    Iterator& operator-=(difference_type n) { return index_ -= static_cast<std::size_t>(n), *this; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.index_ <=> b.index_; }

   private:
    friend class ColumnList;
    Iterator(const Store* store, std::size_t index) : store_(store), index_(index) {}
    const Store* store_ = nullptr;
    std::size_t index_ = 0;
    // The run last read: the names at places [`from_`, `to_`) stand from `run_` on.
    mutable const std::string* run_ = nullptr;
    mutable std::size_t from_ = 0, to_ = 0;
  };
  using const_iterator = Iterator;
  using iterator = Iterator;
  using value_type = std::string;
  using size_type = std::size_t;

  ColumnList() = default;
  ColumnList(std::vector<std::string> names);  // NOLINT(google-explicit-constructor): a list of names
  ColumnList(std::initializer_list<std::string> names) : ColumnList(std::vector<std::string>(names)) {}
  template <std::input_iterator It>
  ColumnList(It first, It last) : ColumnList(std::vector<std::string>(first, last)) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::string& operator[](std::size_t i) const;
  const std::string& front() const { return (*this)[0]; }
  const std::string& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {store_.get(), 0}; }
  const_iterator end() const { return {store_.get(), size_}; }

  /// Adds a name at the end: in place when this list ends where its names do, else on a list that reads
  /// this one's names (a copy of them, for a list made with its names).
  void push_back(std::string name);
  template <typename... Args>
  void emplace_back(Args&&... args) {
    push_back(std::string(std::forward<Args>(args)...));
  }
  /// Keeps the first `count` names (no more than there are).
  void truncate(std::size_t count);

  /// This list without the names at `places` (in any order; places past its end are none), which reads
  /// the names it keeps from this one instead of copying them; names added to it go in place.
  ColumnList without(std::vector<std::size_t> places) const;

  /// Where the names equal to one of `names` regardless of ASCII letter case stand, in order. A list's
  /// names are read one by one the first time any list over them is asked, and through an index of
  /// them from then on, so that asking a long list again and again costs what is asked; a list made
  /// without some names of another asks that one about the names it keeps.
  std::vector<std::size_t> find_folded(const std::vector<std::string_view>& names) const;
  std::vector<std::size_t> find_folded(std::string_view name) const {
    return find_folded(std::vector<std::string_view>{name});
  }
  /// True when a name stands more than once.
  bool has_repeats() const;

  std::vector<std::string> to_vector() const { return {begin(), end()}; }

  friend bool operator==(const ColumnList& a, const ColumnList& b);
  friend bool operator==(const ColumnList& a, const std::vector<std::string>& b);

 private:
  // A list that reads the first `kept` names of a store that leaves out the places `gaps` of `base`.
  struct Gap;
  static ColumnList over(const ColumnList& base, std::vector<Gap> gaps, std::size_t kept);

  std::shared_ptr<Store> store_;
  std::size_t size_ = 0;
};

/// Where a list made without some names of another leaves a run of them out: the other list's places
/// [`start`, `end`), before the kept name at place `at`.
struct ColumnList::Gap {
  std::size_t start = 0, end = 0, at = 0;
};

/// The names of the lists that share them: the names it keeps of another list (none, for a list made
/// with its names), then the names it was made with, then names added at its end in segments that never
/// move (a list's names stay where they are while another list adds to them), the first of 8, each next
/// twice the one before. Slots are claimed at the end only, by one list at a time; what a list holds is
/// written before the list is, and never changed. A store that keeps names of another reads them from
/// it: no more than `kMaxDepth` stores are read through for a name, a deeper one copies what it keeps.
class ColumnList::Store {
 public:
  static constexpr unsigned kMaxDepth = 32;

  /// A store of `first`; one that will be asked about its names again and again (`asked`) indexes them
  /// the first time.
  explicit Store(std::vector<std::string> first, bool asked = false);
  Store(ColumnList base, std::vector<Gap> gaps, std::size_t kept);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  const std::string& at(std::size_t i) const { return i < kept_ ? kept_at(i) : own_at(i - kept_); }
  const std::string& own_at(std::size_t i) const {
    if (i < first_.size()) return first_[i];
    const Segment segment = segment_of(i - first_.size());
    return (*segments_)[segment.index][i - first_.size() - segment.start];
  }
  /// The names that stand side by side in one store with the name at place `i`.
  struct Run {
    const std::string* names;  // the name at place `from`
    std::size_t from, to;
  };
  Run run(std::size_t i) const;
  /// How many stores a name is read through: 0 for a store that keeps no names of another.
  unsigned depth() const { return depth_; }
  /// Claims the `count` slots after the first `size` when those are all that is claimed.
  bool claim(std::size_t size, std::size_t count);
  /// Writes a claimed slot after the first names.
  void put(std::size_t i, std::string name);

  std::vector<std::size_t> find_folded(const std::vector<std::string_view>& names, std::size_t size) const;
  bool has_repeats(std::size_t size) const;

 private:
  // Where each name of its own stands, by the name in lower case, and where the first repeated one
  // stands, read from the first names of its own (only those the asking list holds, which are written).
  struct Index;
  const Index& indexed(std::size_t size) const;

  const std::string& kept_at(std::size_t i) const;
  // Where the base's name at `place` stands among the kept names; none when it is left out.
  std::optional<std::size_t> kept_place(std::size_t place) const;
  bool kept_repeats() const;
  // The same about the first `size` names of its own.
  void find_own(const std::vector<std::string_view>& names, std::size_t size,
                std::vector<std::size_t>& places) const;
  bool own_repeats(std::size_t size) const;

  static constexpr unsigned kShift = 3;
  static constexpr std::size_t kSegments = 48;
  // The segment that holds the name added `slot`th after the first ones, and the slot of its first name.
  struct Segment {
    std::size_t index, start, size;
  };
  static Segment segment_of(std::size_t slot) {
    const auto index = static_cast<std::size_t>(std::bit_width((slot >> kShift) + 1)) - 1;
    return {.index = index,
            .start = ((std::size_t{1} << index) - 1) << kShift,
            .size = std::size_t{1} << (kShift + index)};
  }
  using Segments = std::array<std::unique_ptr<std::string[]>, kSegments>;
  const ColumnList base_;
  const std::vector<Gap> gaps_;
  const std::size_t kept_ = 0;
  const unsigned depth_ = 0;
  const std::vector<std::string> first_;
  std::unique_ptr<Segments> segments_;  // made by the first list that adds a name
  std::atomic<std::size_t> claimed_;
  mutable std::mutex mutex_;
  mutable bool asked_ = false;
  mutable std::unique_ptr<Index> index_;
  mutable std::optional<bool> kept_repeats_;
};

inline ColumnList::Iterator::reference ColumnList::Iterator::operator*() const {
  if (index_ - from_ >= to_ - from_) {
    const Store::Run run = store_->run(index_);
    run_ = run.names, from_ = run.from, to_ = run.to;
  }
  return run_[index_ - from_];
}

inline const std::string& ColumnList::operator[](std::size_t i) const { return store_->at(i); }

}  // namespace vz::core
