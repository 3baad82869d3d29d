// The columns of one record by name: the entries in one vector in adding order and a sorted index
// of them, so a record of many columns is built without moving entries and walked in name order.
// The entries and the index of a record of a few columns live in the map itself: no allocation
// beyond the entries' own texts.
#pragma once

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ov::helper {

// Equal texts, a word at a time in place: the names and statement texts a run of rows compares are
// short, and a library call per compare fetches more code than these loads. The last word (or
// half word) overlaps the one before it, so no byte is compared alone past the first three.
[[gnu::always_inline]] inline bool SameText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  const auto half = [](const char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (word(p + i) != word(q + i)) return false;
    return word(p + n - 8) == word(q + n - 8);
  }
  if (n >= 4) return half(p) == half(q) && half(p + n - 4) == half(q + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

template <class T>
class NameMap {
 public:
  using key_type = std::string;
  using mapped_type = T;
  using value_type = std::pair<std::string, T>;
  // A position in the entries.
  using Index = std::uint16_t;

  // Walks the entries in name order through the index.
  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = NameMap::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;

    Iter() = default;
    Iter(const Index* at, pointer items) : at_(at), items_(items) {}
    // A mutable iterator reads as a const one.
    template <bool C = Const, class = std::enable_if_t<C>>
    Iter(const Iter<false>& other) : at_(other.at_), items_(other.items_) {}

    reference operator*() const { return items_[*at_]; }
    pointer operator->() const { return &items_[*at_]; }
    reference operator[](difference_type n) const { return items_[at_[n]]; }
    Iter& operator++() {
      ++at_;
      return *this;
    }
    Iter operator++(int) { return Iter(at_++, items_); }
    Iter& operator--() {
      --at_;
      return *this;
    }
    Iter operator--(int) { return Iter(at_--, items_); }
    Iter& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    Iter& operator-=(difference_type n) {
      at_ -= n;
      return *this;
    }
    friend Iter operator+(Iter it, difference_type n) { return it += n; }
    friend Iter operator+(difference_type n, Iter it) { return it += n; }
    friend Iter operator-(Iter it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iter& a, const Iter& b) { return a.at_ - b.at_; }
    friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const Iter& a, const Iter& b) { return a.at_ <=> b.at_; }

   private:
    friend class NameMap;
    friend class Iter<!Const>;
    const Index* at_ = nullptr;
    pointer items_ = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  iterator begin() { return {Order(), items_.data()}; }
  iterator end() { return {Order() + items_.size(), items_.data()}; }
  const_iterator begin() const { return {Order(), items_.data()}; }
  const_iterator end() const { return {Order() + items_.size(), items_.data()}; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    large_.clear();
  }
  void reserve(std::size_t count) {
    items_.reserve(count);
    if (count > kSmall) large_.reserve(count);
  }

  iterator find(std::string_view name) {
    const std::size_t at = LowerBound(name);
    return at < items_.size() && SameText(items_[Order()[at]].first, name) ? IterAt(at) : end();
  }
  const_iterator find(std::string_view name) const {
    return const_cast<NameMap*>(this)->find(name);
  }
  std::size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
  bool contains(std::string_view name) const { return find(name) != end(); }

  T& at(std::string_view name) {
    auto it = find(name);
    if (it == end()) throw std::out_of_range("NameMap::at");
    return it->second;
  }
  const T& at(std::string_view name) const {
    auto it = find(name);
    if (it == end()) throw std::out_of_range("NameMap::at");
    return it->second;
  }
  T& operator[](std::string_view name) { return try_emplace(name).first->second; }

  // Only the entry's construction is made per kind of value: finding the place and linking the
  // entry into the index are shared, so a record built from several kinds of value runs one
  // copy of that code.
  template <class... Args>
  std::pair<iterator, bool> try_emplace(std::string_view name, Args&&... args) {
    const std::size_t at = Place(name);
    if (at >= kFound) return {IterAt(at - kFound), false};
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    Link(at);
    return {IterAt(at), true};
  }
  template <class V>
  std::pair<iterator, bool> insert_or_assign(std::string_view name, V&& value) {
    auto [it, inserted] = try_emplace(name, std::forward<V>(value));
    if (!inserted) it->second = std::forward<V>(value);
    return {it, inserted};
  }
  std::pair<iterator, bool> insert(value_type item) {
    return try_emplace(item.first, std::move(item.second));
  }
  template <class V>
  std::pair<iterator, bool> emplace(std::string_view name, V&& value) {
    return try_emplace(name, std::forward<V>(value));
  }
  std::size_t erase(std::string_view name) {
    auto it = find(name);
    if (it == end()) return 0;
    erase(const_iterator(it));
    return 1;
  }
  iterator erase(const_iterator it) {
    const std::size_t at = static_cast<std::size_t>(it.at_ - Order());
    const std::size_t count = items_.size();
    const Index index = Order()[at];
    items_.erase(items_.begin() + index);
    if (large_.empty()) {
      std::copy(small_ + at + 1, small_ + count, small_ + at);
    } else {
      large_.erase(large_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    Index* order = Order();
    for (std::size_t k = 0; k + 1 < count; ++k)
      if (order[k] > index) --order[k];
    return IterAt(at);
  }

 private:
  // Far more columns than a table of SQL Server can have.
  static constexpr std::size_t kMaxEntries = 65535;
  // The index of up to this many entries is kept in the map (no allocation of its own).
  static constexpr std::size_t kSmall = 24;
  // Once moved to the heap, the index stays there while it holds any entry.
  Index* Order() { return large_.empty() ? small_ : large_.data(); }
  const Index* Order() const { return large_.empty() ? small_ : large_.data(); }

  // Entries kept in the map itself: a generic writer's record of a few columns.
  static constexpr std::size_t kInline = 5;
  // Added by Place to the position of a name already there.
  static constexpr std::size_t kFound = std::size_t{1} << 32;

  // Where a new name goes in the index (room made for its entry), or kFound plus the position of
  // the name when it is there already.
  [[gnu::noinline]] std::size_t Place(std::string_view name) {
    const std::size_t count = items_.size();
    if (count > kInline) return PlaceAmongMany(name, count);
    // A few names: walked back from the last, one compare each; in name order, only the last.
    const Index* order = Order();
    std::size_t at = count;
    for (; at > 0; --at) {
      const int order_of = Compare(items_[order[at - 1]].first, name);
      if (order_of < 0) break;
      if (order_of == 0) return at - 1 + kFound;
    }
    return at;
  }
  [[gnu::noinline]] std::size_t PlaceAmongMany(std::string_view name, std::size_t count) {
    // Adding in name order is common: a name after the last one is placed without a search.
    std::size_t at = count;
    if (!Before(items_[Order()[count - 1]].first, name)) {
      at = Search(name, count - 1);
      if (SameText(items_[Order()[at]].first, name)) return at + kFound;
    }
    if (count >= kMaxEntries) TooManyNames();
    return at;
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void TooManyNames() {
    throw std::length_error("NameMap: too many names");
  }

  // The entry added last put at position `at` of the index.
  [[gnu::noinline]] void Link(std::size_t at) {
    const std::size_t count = items_.size() - 1;
    if (!large_.empty() || count >= kSmall) return LinkLarge(at, count);
    for (std::size_t k = count; k > at; --k) small_[k] = small_[k - 1];
    small_[at] = static_cast<Index>(count);
  }
  // Link past the room of the index kept in the map: apart, so the few-columns path stays short.
  [[gnu::noinline]] void LinkLarge(std::size_t at, std::size_t count) {
    if (large_.empty()) {
      large_.reserve(2 * kSmall);
      large_.assign(small_, small_ + count);
    }
    large_.insert(large_.begin() + static_cast<std::ptrdiff_t>(at), static_cast<Index>(count));
  }
  iterator IterAt(std::size_t at) { return {Order() + at, items_.data()}; }
  // Byte order, as std::string compares, in one walk: below 0, 0 or above 0 as a is before, equal
  // to or after b. Names are short, so a plain loop beats a memcmp call.
  static int Compare(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i])
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  }
  static bool Before(std::string_view a, std::string_view b) { return Compare(a, b) < 0; }
  std::size_t LowerBound(std::string_view name) const {
    const std::size_t count = items_.size();
    if (count == 0 || Before(items_[Order()[count - 1]].first, name)) return count;
    return Search(name, count - 1);
  }
  // The first place among the first `within` whose name is not before `name`.
  std::size_t Search(std::string_view name, std::size_t within) const {
    const Index* order = Order();
    const Index* it = std::lower_bound(
        order, order + within, name,
        [this](Index k, std::string_view n) { return Before(items_[k].first, n); });
    return static_cast<std::size_t>(it - order);
  }
  boost::container::small_vector<value_type, kInline> items_;
  Index small_[kSmall]{};
  std::vector<Index> large_;
};

}  // namespace ov::helper
