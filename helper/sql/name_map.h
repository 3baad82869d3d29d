// The columns of one record by name: the entries in one vector in adding order and a sorted index
// of them, so a record of many columns is built without moving entries and walked in name order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ov::helper {

template <class T>
class NameMap {
 public:
  using key_type = std::string;
  using mapped_type = T;
  using value_type = std::pair<std::string, T>;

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
    Iter(const std::uint32_t* at, pointer items) : at_(at), items_(items) {}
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
    const std::uint32_t* at_ = nullptr;
    pointer items_ = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  iterator begin() { return {order_.data(), items_.data()}; }
  iterator end() { return {order_.data() + order_.size(), items_.data()}; }
  const_iterator begin() const { return {order_.data(), items_.data()}; }
  const_iterator end() const { return {order_.data() + order_.size(), items_.data()}; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    order_.clear();
  }
  void reserve(std::size_t count) {
    items_.reserve(count);
    order_.reserve(count);
  }

  iterator find(std::string_view name) {
    const std::size_t at = LowerBound(name);
    return at < order_.size() && items_[order_[at]].first == name ? IterAt(at) : end();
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

  template <class... Args>
  std::pair<iterator, bool> try_emplace(std::string_view name, Args&&... args) {
    if (items_.empty()) {
      items_.reserve(kFirstRoom);
      order_.reserve(kFirstRoom);
    }
    const std::size_t at = LowerBound(name);
    if (at < order_.size() && items_[order_[at]].first == name) return {IterAt(at), false};
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at),
                  static_cast<std::uint32_t>(items_.size() - 1));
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
    const std::size_t at = static_cast<std::size_t>(it.at_ - order_.data());
    const std::uint32_t index = order_[at];
    items_.erase(items_.begin() + index);
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& k : order_)
      if (k > index) --k;
    return IterAt(at);
  }

 private:
  // Eight entries stay under the size the allocator keeps per-thread lists for.
  static constexpr std::size_t kFirstRoom = 8;
  iterator IterAt(std::size_t at) { return {order_.data() + at, items_.data()}; }
  // Byte order, as std::string compares; names are short, so a plain loop beats a memcmp call.
  static bool Before(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
  }
  std::size_t LowerBound(std::string_view name) const {
    // Adding in name order is common: checked first.
    if (order_.empty() || Before(items_[order_.back()].first, name)) return order_.size();
    const auto it = std::lower_bound(
        order_.begin(), order_.end(), name,
        [this](std::uint32_t k, std::string_view n) { return Before(items_[k].first, n); });
    return static_cast<std::size_t>(it - order_.begin());
  }
  std::vector<value_type> items_;
  std::vector<std::uint32_t> order_;
};

}  // namespace ov::helper
