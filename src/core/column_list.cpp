#include "core/column_list.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "support/ascii.hpp"

namespace vz::core {

namespace {

constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
// Up to this many names are compared one by one with each column where a hash of them costs more.
constexpr std::size_t kComparedNames = 16;

// True when one of the first `size` names that `read` gives by place stands twice.
template <typename Read>
bool repeats_among(std::size_t size, const Read& read) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(size);
  for (std::size_t i = 0; i < size; ++i)
    if (!seen.insert(read(i)).second) return true;
  return false;
}

}  // namespace

// The names of a store by their lower-case form: an open table of the last place of each form, and for
// each place the place before it of the same form. A few bytes a name, as many stores are indexed.
struct ColumnList::Store::Index {
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t last = kNone;  // kNone: an empty slot
  };

  std::size_t indexed = 0;  // the names of its own read so far: the first ones
  std::vector<Slot> slots;  // a power of two of them, at most half taken
  std::size_t forms = 0;
  std::vector<std::uint32_t> before;  // by place: the place before it of the same form, or kNone
  std::size_t first_repeat = kNowhere;

  static std::uint32_t hash_of(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : name)
      h = (h ^ static_cast<unsigned char>(support::ascii::to_lower(c))) * 0x100000001b3ULL;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
  }

  // The place among the slots of the form of `name` (hash `hash`) among the names of `store`, or of the
  // empty slot where it would go.
  std::size_t slot_of(const Store& store, std::string_view name, std::uint32_t hash) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (slot.last == kNone || (slot.hash == hash && support::ascii::iequals(store.own_at(slot.last), name)))
        return i;
    }
  }

  const Slot* find(const Store& store, std::string_view name) const {
    if (slots.empty()) return nullptr;
    const Slot& slot = slots[slot_of(store, name, hash_of(name))];
    return slot.last == kNone ? nullptr : &slot;
  }

  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, slots.size() * 2));
    old.swap(slots);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.last == kNone) continue;
      std::size_t i = slot.hash & mask;
      while (slots[i].last != kNone) i = (i + 1) & mask;
      slots[i] = slot;
    }
  }

  // Adds the next name of `store`'s own.
  void add(const Store& store) {
    if ((forms + 1) * 2 > slots.size()) grow();
    const auto place = static_cast<std::uint32_t>(indexed);
    const std::string& name = store.own_at(place);
    const std::uint32_t hash = hash_of(name);
    Slot& slot = slots[slot_of(store, name, hash)];
    if (slot.last == kNone) {
      ++forms;
      slot.hash = hash;
    } else if (first_repeat == kNowhere) {
      for (std::uint32_t p = slot.last; p != kNone; p = before[p])
        if (store.own_at(p) == name) {
          first_repeat = place;
          break;
        }
    }
    before.push_back(slot.last);
    slot.last = place;
    ++indexed;
  }
};

ColumnList::Store::Store(std::vector<std::string> first, bool asked)
    : first_(std::move(first)), claimed_(first_.size()), asked_(asked) {}

ColumnList::Store::Store(ColumnList base, std::vector<Gap> gaps, std::size_t kept)
    : base_(std::move(base)),
      gaps_(std::move(gaps)),
      kept_(kept),
      depth_(base_.store_->depth() + 1),
      claimed_(kept) {}

ColumnList::Store::~Store() = default;

bool ColumnList::Store::claim(std::size_t size, std::size_t count) {
  return claimed_.compare_exchange_strong(size, size + count, std::memory_order_acq_rel);
}

void ColumnList::Store::put(std::size_t i, std::string name) {
  i -= kept_ + first_.size();
  if (!segments_) segments_ = std::make_unique<Segments>();
  const Segment segment = segment_of(i);
  auto& names = segments_->at(segment.index);
  if (!names) names = std::make_unique<std::string[]>(segment.size);
  names[i - segment.start] = std::move(name);
}

const std::string& ColumnList::Store::kept_at(std::size_t i) const {
  const Run found = run(i);
  return found.names[i - found.from];
}

ColumnList::Store::Run ColumnList::Store::run(std::size_t i) const {
  // Down the stores the name is read through, the places about it that each reads with the same shift,
  // then those beside it among the names the last one holds itself: the run holds [i - before, i + ahead).
  std::size_t before = i, ahead = static_cast<std::size_t>(-1), place = i;
  const Store* store = this;
  while (place < store->kept_) {
    const auto next = std::upper_bound(store->gaps_.begin(), store->gaps_.end(), place,
                                       [](std::size_t p, const Gap& gap) { return p < gap.at; });
    const std::size_t start = next == store->gaps_.begin() ? 0 : (next - 1)->at;
    const std::size_t end = next == store->gaps_.end() ? store->kept_ : next->at;
    before = std::min(before, place - start);
    ahead = std::min(ahead, end - place);
    if (next != store->gaps_.begin()) place += (next - 1)->end - (next - 1)->at;
    store = store->base_.store_.get();
  }
  const std::size_t own = place - store->kept_;
  std::size_t start = 0, count = store->first_.size();
  const std::string* names = store->first_.data();
  if (own >= count) {
    const Segment segment = segment_of(own - count);
    start = count + segment.start;
    count = segment.size;
    names = (*store->segments_)[segment.index].get();
  }
  before = std::min(before, own - start);
  ahead = std::min(ahead, start + count - own);
  return {.names = names + (own - start) - before, .from = i - before, .to = i + ahead};
}

std::optional<std::size_t> ColumnList::Store::kept_place(std::size_t place) const {
  const auto after = std::upper_bound(gaps_.begin(), gaps_.end(), place,
                                      [](std::size_t p, const Gap& gap) { return p < gap.start; });
  if (after == gaps_.begin()) return place;
  const Gap& gap = *(after - 1);
  if (place < gap.end) return std::nullopt;
  return place - (gap.end - gap.at);
}

const ColumnList::Store::Index& ColumnList::Store::indexed(std::size_t size) const {
  if (!index_) index_ = std::make_unique<Index>();
  Index& index = *index_;
  while (index.indexed < size) index.add(*this);
  return index;
}

void ColumnList::Store::find_own(const std::vector<std::string_view>& names, std::size_t size,
                                 std::vector<std::size_t>& places) const {
  const std::lock_guard lock(mutex_);
  if (!std::exchange(asked_, true)) {
    // Asked once, the names are read one by one: most lists are asked once, if at all.
    std::unordered_set<std::string> lowered;
    if (names.size() > kComparedNames)
      for (const auto name : names) lowered.insert(support::ascii::lower(name));
    for (std::size_t i = 0; i < size; ++i) {
      const std::string& column = own_at(i);
      if (lowered.empty()
              ? std::any_of(names.begin(), names.end(),
                            [&](std::string_view name) { return support::ascii::iequals(name, column); })
              : lowered.contains(support::ascii::lower(column)))
        places.push_back(kept_ + i);
    }
    return;
  }
  const Index& index = indexed(size);
  const std::size_t first = places.size();
  for (const auto name : names)
    if (const Index::Slot* found = index.find(*this, name))
      for (std::uint32_t p = found->last; p != Index::kNone; p = index.before[p])
        if (p < size) places.push_back(kept_ + p);
  const auto own = places.begin() + static_cast<std::ptrdiff_t>(first);
  std::sort(own, places.end());
  places.erase(std::unique(own, places.end()), places.end());
}

std::vector<std::size_t> ColumnList::Store::find_folded(const std::vector<std::string_view>& names,
                                                        std::size_t size) const {
  std::vector<std::size_t> places;
  // The kept names are found where the base has them, those left out passed over.
  if (kept_ > 0)
    for (const std::size_t place : base_.find_folded(names))
      if (const auto kept = kept_place(place); kept && *kept < size) places.push_back(*kept);
  if (size > kept_) find_own(names, size - kept_, places);
  return places;
}

bool ColumnList::Store::own_repeats(std::size_t size) const {
  const std::lock_guard lock(mutex_);
  if (index_ && index_->indexed >= size) return index_->first_repeat < size;
  return repeats_among(size, [&](std::size_t i) -> const std::string& { return own_at(i); });
}

bool ColumnList::Store::kept_repeats() const {
  {
    const std::lock_guard lock(mutex_);
    if (kept_repeats_) return *kept_repeats_;
  }
  // Names left out of a list without repeats leave none; else the kept names are read once.
  const bool repeats = base_.has_repeats() &&
                       repeats_among(kept_, [&](std::size_t i) -> const std::string& { return kept_at(i); });
  const std::lock_guard lock(mutex_);
  kept_repeats_ = repeats;
  return repeats;
}

bool ColumnList::Store::has_repeats(std::size_t size) const {
  if (kept_ == 0) return own_repeats(size);
  if (size < kept_)
    return repeats_among(size, [&](std::size_t i) -> const std::string& { return kept_at(i); });
  if (kept_repeats() || own_repeats(size - kept_)) return true;
  // A name of its own that a kept name bears too: found where the base has the names of its own.
  std::vector<std::string_view> own;
  own.reserve(size - kept_);
  for (std::size_t i = kept_; i < size; ++i) own.emplace_back(at(i));
  const std::unordered_set<std::string_view> own_set =
      own.size() > kComparedNames ? std::unordered_set<std::string_view>(own.begin(), own.end())
                                  : std::unordered_set<std::string_view>();
  for (const std::size_t place : base_.find_folded(own)) {
    if (!kept_place(place)) continue;
    const std::string& name = base_[place];
    if (own_set.empty() ? std::find(own.begin(), own.end(), name) != own.end() : own_set.contains(name))
      return true;
  }
  return false;
}

ColumnList::ColumnList(std::vector<std::string> names) : size_(names.size()) {
  if (!names.empty()) store_ = std::make_shared<Store>(std::move(names));
}

ColumnList ColumnList::over(const ColumnList& base, std::vector<Gap> gaps, std::size_t kept) {
  if (kept == 0) return {};
  if (base.store_->depth() + 1 > Store::kMaxDepth) {
    // Too deep to read through: the kept names are copied, into a store that the lists made from this
    // one ask about names as the lists over the base asked it.
    std::vector<std::string> names;
    names.reserve(kept);
    std::size_t from = 0;
    for (const Gap& gap : gaps) {
      for (; from < gap.start; ++from) names.push_back(base[from]);
      from = gap.end;
    }
    for (; names.size() < kept; ++from) names.push_back(base[from]);
    ColumnList out;
    out.store_ = std::make_shared<Store>(std::move(names), true);
    out.size_ = kept;
    return out;
  }
  ColumnList out;
  out.store_ = std::make_shared<Store>(base, std::move(gaps), kept);
  out.size_ = kept;
  return out;
}

ColumnList ColumnList::without(std::vector<std::size_t> places) const {
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  places.erase(std::lower_bound(places.begin(), places.end(), size_), places.end());
  if (places.empty()) return *this;
  // Runs of places left out, each before the kept name that follows it.
  std::vector<Gap> gaps;
  for (const std::size_t place : places) {
    if (!gaps.empty() && gaps.back().end == place) {
      ++gaps.back().end;
      continue;
    }
    const std::size_t left_out = gaps.empty() ? 0 : gaps.back().end - gaps.back().at;
    gaps.push_back({.start = place, .end = place + 1, .at = place - left_out});
  }
  return over(*this, std::move(gaps), size_ - places.size());
}

void ColumnList::push_back(std::string name) {
  if (!store_ || !store_->claim(size_, 1)) {
    // Another list has added to these names (or there are none): this one goes on from a copy of the
    // names it was made with, or from a list that reads the names it keeps of another.
    if (!store_ || store_->depth() == 0) {
      std::vector<std::string> copy;
      copy.reserve(size_ + 1);
      copy.assign(begin(), end());
      copy.push_back(std::move(name));
      *this = ColumnList(std::move(copy));
      return;
    }
    *this = over(*this, {}, size_);
    store_->claim(size_, 1);  // a new store: nothing is claimed past its names
  }
  store_->put(size_++, std::move(name));
}

void ColumnList::truncate(std::size_t count) {
  size_ = std::min(size_, count);
  if (size_ == 0) store_.reset();
}

std::vector<std::size_t> ColumnList::find_folded(const std::vector<std::string_view>& names) const {
  return store_ ? store_->find_folded(names, size_) : std::vector<std::size_t>{};
}

bool ColumnList::has_repeats() const { return store_ && store_->has_repeats(size_); }

bool operator==(const ColumnList& a, const ColumnList& b) {
  if (a.size_ != b.size_) return false;
  return a.store_ == b.store_ || std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const ColumnList& a, const std::vector<std::string>& b) {
  return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace vz::core
