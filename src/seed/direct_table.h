// A rows x cols table of 64-bit cells in one block (DirectTable).
#pragma once
#include <cstdint>
#include <vector>

#include "base/messages.h"

namespace lumo {

class DirectTable {
 public:
  DirectTable() = default;
  DirectTable(int64_t rows, int64_t cols) { reset(rows, cols); }

  // Makes a rows x cols table; contents are not meaningful until written.
  void reset(int64_t rows, int64_t cols) {
    rows_ = rows;
    cols_ = cols;
    const std::size_t need = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    if (cells_.size() < need) checked_resize(cells_, need, "itable", "int_directtable()");
  }
  int64_t* operator[](int64_t row) { return cells_.data() + row * cols_; }
  const int64_t* operator[](int64_t row) const { return cells_.data() + row * cols_; }
  int64_t rows() const { return rows_; }
  int64_t cols() const { return cols_; }

 private:
  int64_t rows_ = 0;
  int64_t cols_ = 0;
  std::vector<int64_t> cells_;
};

}  // namespace lumo
