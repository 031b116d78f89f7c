#include "core/column_list.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "support/ascii.hpp"

namespace vz::core {

namespace {

constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
// Up to this many names are compared one by one with each column where a hash of them costs more.
constexpr std::size_t kComparedNames = 16;

}  // namespace

struct ColumnList::Store::Index {
  std::size_t indexed = 0;  // the names read so far: the first ones
  std::unordered_map<std::string, std::vector<std::size_t>> folded;
  std::unordered_set<std::string_view> seen;
  std::size_t first_repeat = kNowhere;
};

ColumnList::Store::Store(std::vector<std::string> first)
    : first_(std::move(first)), claimed_(first_.size()) {}

ColumnList::Store::~Store() = default;

bool ColumnList::Store::claim(std::size_t size, std::size_t count) {
  return claimed_.compare_exchange_strong(size, size + count, std::memory_order_acq_rel);
}

void ColumnList::Store::put(std::size_t i, std::string name) {
  i -= first_.size();
  if (!segments_) segments_ = std::make_unique<Segments>();
  const std::size_t segment = static_cast<std::size_t>(std::bit_width((i >> kShift) + 1)) - 1;
  auto& names = segments_->at(segment);
  if (!names) names = std::make_unique<std::string[]>(std::size_t{1} << (kShift + segment));
  names[i - (((std::size_t{1} << segment) - 1) << kShift)] = std::move(name);
}

const ColumnList::Store::Index& ColumnList::Store::indexed(std::size_t size) const {
  if (!index_) index_ = std::make_unique<Index>();
  Index& index = *index_;
  for (; index.indexed < size; ++index.indexed) {
    const std::string& name = at(index.indexed);
    if (!index.seen.insert(name).second && index.first_repeat == kNowhere) index.first_repeat = index.indexed;
    index.folded[support::ascii::lower(name)].push_back(index.indexed);
  }
  return index;
}

std::vector<std::size_t> ColumnList::Store::find_folded(const std::vector<std::string_view>& names,
                                                        std::size_t size) const {
  std::vector<std::size_t> places;
  const std::lock_guard lock(mutex_);
  if (!std::exchange(asked_, true)) {
    // Asked once, the names are read one by one: most lists are asked once, if at all.
    std::unordered_set<std::string> lowered;
    if (names.size() > kComparedNames)
      for (const auto name : names) lowered.insert(support::ascii::lower(name));
    for (std::size_t i = 0; i < size; ++i) {
      const std::string& column = at(i);
      if (lowered.empty()
              ? std::any_of(names.begin(), names.end(),
                            [&](std::string_view name) { return support::ascii::iequals(name, column); })
              : lowered.contains(support::ascii::lower(column)))
        places.push_back(i);
    }
    return places;
  }
  const Index& index = indexed(size);
  for (const auto name : names)
    if (const auto found = index.folded.find(support::ascii::lower(name)); found != index.folded.end())
      places.insert(places.end(), found->second.begin(),
                    std::lower_bound(found->second.begin(), found->second.end(), size));
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

bool ColumnList::Store::has_repeats(std::size_t size) const {
  const std::lock_guard lock(mutex_);
  if (index_ && index_->indexed >= size) return index_->first_repeat < size;
  std::unordered_set<std::string_view> seen;
  seen.reserve(size);
  for (std::size_t i = 0; i < size; ++i)
    if (!seen.insert(at(i)).second) return true;
  return false;
}

ColumnList::ColumnList(std::vector<std::string> names) : size_(names.size()) {
  if (!names.empty()) store_ = std::make_shared<Store>(std::move(names));
}

void ColumnList::push_back(std::string name) {
  if (!store_ || !store_->claim(size_, 1)) {
    // Another list has added to these names (or there are none): this one goes on from a copy.
    std::vector<std::string> copy;
    copy.reserve(size_ + 1);
    copy.assign(begin(), end());
    copy.push_back(std::move(name));
    *this = ColumnList(std::move(copy));
    return;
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
