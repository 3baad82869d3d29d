// The columns of one record by name, kept as one sorted vector: a record of a few columns costs
// one allocation instead of one per column, and is walked in name order as a map would be.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov::helper {

template <class T>
class NameMap {
 public:
  using key_type = std::string;
  using mapped_type = T;
  using value_type = std::pair<std::string, T>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

  iterator find(std::string_view name) {
    auto it = LowerBound(name);
    return it != items_.end() && it->first == name ? it : items_.end();
  }
  const_iterator find(std::string_view name) const {
    auto it = const_cast<NameMap*>(this)->LowerBound(name);
    return it != items_.end() && it->first == name ? const_iterator(it) : items_.end();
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
    if (items_.empty()) items_.reserve(kFirstRoom);  // before any iterator is taken
    auto it = LowerBound(name);
    if (it != items_.end() && it->first == name) return {it, false};
    it = items_.emplace(it, std::piecewise_construct, std::forward_as_tuple(name),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    return {it, true};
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
    items_.erase(it);
    return 1;
  }
  iterator erase(const_iterator it) { return items_.erase(it); }

 private:
  static constexpr std::size_t kFirstRoom = 8;
  iterator LowerBound(std::string_view name) {
    // Appending in name order is the common case: checked first.
    if (items_.empty() || items_.back().first < name) return items_.end();
    return std::lower_bound(
        items_.begin(), items_.end(), name,
        [](const value_type& item, std::string_view n) { return item.first < n; });
  }
  std::vector<value_type> items_;
};

}  // namespace ov::helper
