// Allocator of the large tables the scan reads at random (key lists, the
// live table): blocks of 512 KiB or more are mapped 2 MiB aligned and asked
// for with transparent huge pages, so that their random reads miss the TLB
// far less often. Smaller blocks come from the ordinary heap, aligned as T
// asks.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace lumo {

template <class T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t huge = std::size_t{2} << 20;
  static constexpr std::size_t min_bytes = std::size_t{512} << 10;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T) - huge) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < min_bytes) return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
    const std::size_t size = rounded(bytes);
    // One huge page more than needed, then the unaligned head and tail unmapped.
    void* p = mmap(nullptr, size + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + huge - 1) / huge * huge;
    if (aligned > start) munmap(p, aligned - start);
    if (start + huge > aligned) munmap(reinterpret_cast<void*>(aligned + size), start + huge - aligned);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<T*>(aligned);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < min_bytes) {
      ::operator delete(p, std::align_val_t{alignof(T)});
    } else {
      munmap(p, rounded(bytes));
    }
  }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static std::size_t rounded(std::size_t bytes) { return (bytes + huge - 1) / huge * huge; }
};

}  // namespace lumo
