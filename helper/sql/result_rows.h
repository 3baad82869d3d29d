// The rows of a read result held compactly: one 8-byte cell per value, kinds per column, texts
// and bytes in one arena; values are read in place or handed out as Value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "helper/sql/value.h"

namespace ov::helper {

class ResultRows;

// One row of a ResultRows; valid while the rows live.
class RowView {
 public:
  RowView() = default;
  RowView(const ResultRows* rows, std::size_t row) : rows_(rows), row_(row) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  Value operator[](std::size_t column) const;
  Value at(std::size_t column) const;

  // Typed reads in place; each answers the zero value when the cell holds another kind.
  Kind KindAt(std::size_t column) const;
  std::int64_t LongAt(std::size_t column) const;
  double DoubleAt(std::size_t column) const;
  bool BoolAt(std::size_t column) const;
  std::string_view TextAt(std::size_t column) const;
  std::span<const std::uint8_t> BytesAt(std::size_t column) const;
  DateTime DateTimeAt(std::size_t column) const;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;
    iterator(const RowView* row, std::size_t column) : row_(row), column_(column) {}
    Value operator*() const { return (*row_)[column_]; }
    iterator& operator++() {
      ++column_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++column_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.column_ == b.column_; }

   private:
    const RowView* row_;
    std::size_t column_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  const ResultRows* rows_ = nullptr;
  std::size_t row_ = 0;
};

// Rows of a fixed number of columns. A column's kind is kept once; a kind per cell is kept only
// once some value differs from its column's kind (an expression column of mixed values).
class ResultRows {
 public:
  ResultRows() = default;
  explicit ResultRows(std::size_t width) : width_(width) {}
  // Rows whose columns' kinds are known before the first row (one per column): the first row
  // takes the same path as the rest. A cell of another kind still keeps its own.
  ResultRows(std::size_t width, std::span<const std::uint8_t> kinds);

  std::size_t size() const { return width_ == 0 ? 0 : cells_.size() / width_; }
  bool empty() const { return cells_.empty(); }
  std::size_t width() const { return width_; }
  RowView operator[](std::size_t row) const { return {this, row}; }
  RowView at(std::size_t row) const;
  RowView front() const { return at(0); }

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = RowView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = RowView;
    iterator(const ResultRows* rows, std::size_t row) : rows_(rows), row_(row) {}
    RowView operator*() const { return {rows_, row_}; }
    iterator& operator++() {
      ++row_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++row_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.row_ == b.row_; }

   private:
    const ResultRows* rows_;
    std::size_t row_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  // Building: the values of each row in column order, row after row.
  void Append(const Value& value);
  void AppendLong(std::int64_t value) { Put(Kind::Long, static_cast<std::uint64_t>(value)); }
  void AppendBool(bool value) { Put(Kind::Bool, value ? 1 : 0); }
  void AppendDouble(double value);
  void AppendDateTime(const DateTime& value);
  void AppendText(std::string_view text) { Put(Kind::Text, Store(text.data(), text.size())); }
  void AppendBytes(std::span<const std::uint8_t> bytes) {
    Put(Kind::Bytes, Store(bytes.data(), bytes.size()));
  }
  // Gives back the room kept for rows that never came.
  void Shrink();

  // The heap bytes the rows hold.
  std::size_t MemoryBytes() const;

 private:
  friend class RowView;
  void Put(Kind kind, std::uint64_t cell);
  void Grow();
  std::uint64_t Store(const void* data, std::size_t size);
  Kind KindOf(std::size_t index, std::size_t column) const {
    return cell_kinds_.empty() ? static_cast<Kind>(column_kinds_[column])
                               : static_cast<Kind>(cell_kinds_[index]);
  }
  std::string_view Chunk(std::uint64_t offset) const;

  std::size_t width_ = 0;
  std::size_t column_ = 0;  // the column the next cell belongs to
  std::vector<std::uint64_t> cells_;
  std::vector<std::uint8_t> column_kinds_;  // the kinds of the first row
  std::vector<std::uint8_t> cell_kinds_;    // empty while every cell has its column's kind
  std::vector<char> arena_;                 // each text or bytes: its length (LEB128), then itself
};

}  // namespace ov::helper
