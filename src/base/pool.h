// Pooled allocation for the many small records (tuples, alignments, wrappers).
// Records come from blocks that live until the process ends, so a stale
// pointer never reaches freed memory; released records are reused first.
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace lumo {

template <class T, std::size_t BlockSize = 4096>
class Pool {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "pooled records are plain records");
  union Slot {
    T value;
    Slot* next_free;
    Slot() {}
  };

 public:
  // A zero-initialised record, or nullptr when memory is exhausted.
  T* get() noexcept {
    Slot* s = free_;
    if (s) {
      free_ = s->next_free;
      // Released records are cold: fetch the next one for the next call.
      if (free_) __builtin_prefetch(free_, 1);
    } else {
      if (used_ == BlockSize || blocks_.empty()) {
        try {
          blocks_.emplace_back(new Slot[BlockSize]);
        } catch (const std::bad_alloc&) {
          return nullptr;
        }
        used_ = 0;
      }
      s = &blocks_.back()[used_++];
    }
    ::new (static_cast<void*>(&s->value)) T{};
    ++live_;
    return &s->value;
  }

  void put(T* p) noexcept {
    if (!p) return;
    Slot* s = reinterpret_cast<Slot*>(p);
    if (!free_) free_last_ = s;
    s->next_free = free_;
    free_ = s;
    --live_;
  }

  // Takes back the records of this pool that were released into `other`
  // (a pool that only received them, on another thread); they are reused
  // before this pool's own free records.
  void take_released(Pool& other) noexcept {
    Slot* first = other.free_;
    if (!first) return;
    // Linked in front of this pool's free records without walking them: a
    // pool that received many is cold.
    other.free_last_->next_free = free_;
    if (!free_) free_last_ = other.free_last_;
    free_ = first;
    other.free_ = nullptr;
    live_ += other.live_;  // other counted each release down from 0, modulo 2^n
    other.live_ = 0;
  }

  std::size_t live() const noexcept { return live_; }

 private:
  std::vector<std::unique_ptr<Slot[]>> blocks_;
  std::size_t used_ = BlockSize;
  Slot* free_ = nullptr;
  Slot* free_last_ = nullptr;  // the last free record while there is one
  std::size_t live_ = 0;
};

}  // namespace lumo
