// Compact storage of read rows and the typed reads of its cells.
#include "helper/sql/result_rows.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace ov::helper {

namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

}  // namespace

// A RowView with no rows has width 0, so at() throws for every column.
std::size_t RowView::size() const { return rows_ ? rows_->width_ : 0; }

Kind RowView::KindAt(std::size_t column) const {
  // Cells are stored row by row: with width 3, row 2 column 1 is cell 7.
  return rows_->KindOf(row_ * rows_->width_ + column, column);
}

// No bounds check here; at() adds one.
Value RowView::operator[](std::size_t column) const {
  const std::size_t index = row_ * rows_->width_ + column;
  const std::uint64_t cell = rows_->cells_[index];
  switch (rows_->KindOf(index, column)) {
    case Kind::Nothing:
      return {};
    case Kind::Bool:
      return cell != 0;
    case Kind::Integer:
      // Integers are stored sign-extended to 64 bits, so narrowing back restores the int.
      return static_cast<int>(static_cast<std::int64_t>(cell));
    case Kind::Long:
      return static_cast<std::int64_t>(cell);
    case Kind::Double:
      return std::bit_cast<double>(cell);
    case Kind::Text:
      // Text and Bytes cells hold an arena offset, not the data.
      return std::string(rows_->Chunk(cell));
    case Kind::Bytes: {
      const std::string_view chunk = rows_->Chunk(cell);
      return Bytes(chunk.begin(), chunk.end());
    }
    case Kind::DateTime:
      // A DateTime cell holds seconds since the epoch.
      return DateTime(sys_seconds(seconds(static_cast<std::int64_t>(cell))));
  }
  return {};
}

Value RowView::at(std::size_t column) const {
  if (column >= size()) throw std::out_of_range("RowView::at");
  return (*this)[column];
}

// Any other kind, Nothing included, reads as 0 rather than being converted; the typed reads below
// follow the same rule.
std::int64_t RowView::LongAt(std::size_t column) const {
  const Kind kind = KindAt(column);
  return kind == Kind::Long || kind == Kind::Integer
             ? static_cast<std::int64_t>(rows_->cells_[row_ * rows_->width_ + column])
             : 0;
}

double RowView::DoubleAt(std::size_t column) const {
  return KindAt(column) == Kind::Double
             ? std::bit_cast<double>(rows_->cells_[row_ * rows_->width_ + column])
             : 0;
}

bool RowView::BoolAt(std::size_t column) const {
  return KindAt(column) == Kind::Bool && rows_->cells_[row_ * rows_->width_ + column] != 0;
}

std::string_view RowView::TextAt(std::size_t column) const {
  return KindAt(column) == Kind::Text ? rows_->Chunk(rows_->cells_[row_ * rows_->width_ + column])
                                      : std::string_view();
}

std::span<const std::uint8_t> RowView::BytesAt(std::size_t column) const {
  if (KindAt(column) != Kind::Bytes) return {};
  const std::string_view chunk = rows_->Chunk(rows_->cells_[row_ * rows_->width_ + column]);
  // The span points into arena_ and stays valid only while arena_ is not reallocated.
  return {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()};
}

DateTime RowView::DateTimeAt(std::size_t column) const {
  if (KindAt(column) != Kind::DateTime) return DateTime();
  const auto cell = static_cast<std::int64_t>(rows_->cells_[row_ * rows_->width_ + column]);
  return DateTime(sys_seconds(seconds(cell)));
}

ResultRows::ResultRows(std::size_t width, std::span<const std::uint8_t> kinds) : width_(width) {
  // With a kinds list of the wrong size, column_kinds_ stays empty and Put takes the kinds from
  // the first row appended.
  if (kinds.size() != width) return;
  column_kinds_.assign(kinds.begin(), kinds.end());
  cells_.reserve(width);
}

RowView ResultRows::at(std::size_t row) const {
  if (row >= size()) throw std::out_of_range("ResultRows::at");
  return {this, row};
}

void ResultRows::Append(const Value& value) {
  switch (value.kind()) {
    case Kind::Nothing:
      Put(Kind::Nothing, 0);
      break;
    case Kind::Bool:
      AppendBool(std::get<bool>(value));
      break;
    case Kind::Integer:
      // The int is widened to int64 first, so -1 is stored as all one bits and reads back as -1.
      Put(Kind::Integer, static_cast<std::uint64_t>(std::int64_t{std::get<int>(value)}));
      break;
    case Kind::Long:
      AppendLong(std::get<std::int64_t>(value));
      break;
    case Kind::Double:
      AppendDouble(std::get<double>(value));
      break;
    case Kind::Text:
      AppendText(std::get<std::string>(value));
      break;
    case Kind::Bytes:
      AppendBytes(std::get<Bytes>(value));
      break;
    case Kind::DateTime:
      AppendDateTime(std::get<DateTime>(value));
      break;
  }
}

void ResultRows::AppendDouble(double value) {
  Put(Kind::Double, std::bit_cast<std::uint64_t>(value));
}

void ResultRows::AppendDateTime(const DateTime& value) {
  Put(Kind::DateTime, static_cast<std::uint64_t>(value.time_point().time_since_epoch().count()));
}

void ResultRows::Put(Kind kind, std::uint64_t cell) {
  const auto k = static_cast<std::uint8_t>(kind);
  // Nearly every cell has its column's kind: that case is tested first.
  if (cell_kinds_.empty() && column_kinds_.size() == width_ && column_kinds_[column_] == k) {
    if (++column_ == width_) column_ = 0;
    if (cells_.size() == cells_.capacity()) Grow();
    cells_.push_back(cell);
    return;
  }
  // While the first row is being filled, each value's kind becomes its column's kind.
  if (column_kinds_.size() < width_) {
    // Room for one row only: most reads answer one, and room given back costs a copy.
    if (column_kinds_.empty()) {
      column_kinds_.reserve(width_);
      cells_.reserve(width_);
    }
    column_kinds_.push_back(k);
  } else if (!cell_kinds_.empty()) {
    cell_kinds_.push_back(k);
  } else if (column_kinds_[column_] != k) {
    // The first value of another kind than its column's: from now on every cell has its own.
    const std::size_t index = cells_.size();
    cell_kinds_.reserve(cells_.capacity());
    for (std::size_t i = 0; i < index; ++i) cell_kinds_.push_back(column_kinds_[i % width_]);
    cell_kinds_.push_back(k);
  }
  if (++column_ == width_) column_ = 0;
  if (cells_.size() == cells_.capacity()) Grow();
  cells_.push_back(cell);
}

void ResultRows::Grow() {
  // Past the first row, room for a batch of rows at once, then twice as much each time.
  const std::size_t batch = width_ * 64;
  // With width 5 the first growth gives room for 320 cells, then 640, 1280 and so on.
  cells_.reserve(cells_.capacity() < batch ? batch : cells_.capacity() * 2);
  // cell_kinds_ keeps the same capacity as cells_, so its push_back in Put does not reallocate
  // separately.
  if (!cell_kinds_.empty()) cell_kinds_.reserve(cells_.capacity());
}

std::uint64_t ResultRows::Store(const void* data, std::size_t size) {
  const std::uint64_t offset = arena_.size();
  // Ten bytes cover the longest LEB128 length of a 64-bit size, so the prefix and the data fit
  // after a single reserve.
  if (arena_.capacity() - arena_.size() < size + 10) {
    arena_.reserve(std::max(arena_.capacity() * 2, arena_.size() + size + 64));
  }
  // The length first (LEB128; one byte below 128), then the bytes: no reallocation in between.
  std::size_t rest = size;
  // Size 300 is written as 0xAC 0x02: the low seven bits with the continuation bit, then 300 >> 7
  // = 2.
  while (rest > 0x7f) {
    arena_.push_back(static_cast<char>((rest & 0x7f) | 0x80));
    rest >>= 7;
  }
  arena_.push_back(static_cast<char>(rest));
  const char* bytes = static_cast<const char*>(data);
  arena_.insert(arena_.end(), bytes, bytes + size);
  // The offset points at the length prefix, which Chunk decodes.
  return offset;
}

std::string_view ResultRows::Chunk(std::uint64_t offset) const {
  // Reads seven bits per byte, low bits first, until a byte without the high bit; the view then
  // starts just past the prefix.
  const char* p = arena_.data() + offset;
  std::size_t size = 0;
  int shift = 0;
  for (;;) {
    const auto byte = static_cast<unsigned char>(*p++);
    size |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) break;
    shift += 7;
  }
  return {p, size};
}

void ResultRows::Shrink() {
  // A copy costs less than a quarter of the room it gives back.
  const auto fit = [](auto& v) {
    // With 1000 elements, a vector shrinks only when its capacity exceeds 1314.
    if (v.capacity() > v.size() + v.size() / 4 + 64) v.shrink_to_fit();
  };
  fit(cells_);
  fit(cell_kinds_);
  fit(arena_);
}

std::size_t ResultRows::MemoryBytes() const {
  // Capacities are counted, so reserved but unused room counts too; the three kind and arena
  // vectors hold one byte per element.
  return cells_.capacity() * sizeof(std::uint64_t) + column_kinds_.capacity() +
         cell_kinds_.capacity() + arena_.capacity();
}

}  // namespace ov::helper
