// Large tables read at random (key lists, the per-diagonal tables, the live
// table) are mapped 2 MiB aligned and asked for with transparent huge pages,
// so that their random reads miss the TLB far less often.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace lumo {

constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

inline std::size_t huge_page_rounded(std::size_t bytes) {
  return (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
}

// A zero-filled mapping of huge_page_rounded(bytes) bytes, 2 MiB aligned, or
// nullptr (also for 0 bytes). `advise`: ask for huge pages (the whole block is then backed as
// soon as it is touched; without, only the pages written).
inline void* map_huge_pages(std::size_t bytes, bool advise) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * huge_page_bytes) return nullptr;
  const std::size_t size = huge_page_rounded(bytes);
  // One huge page more than needed, then the unaligned head and tail unmapped.
  void* p = mmap(nullptr, size + huge_page_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
  if (aligned > start) munmap(p, aligned - start);
  if (start + huge_page_bytes > aligned)
    munmap(reinterpret_cast<void*>(aligned + size), start + huge_page_bytes - aligned);
  if (advise) madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

inline void unmap_huge_pages(void* p, std::size_t bytes) { munmap(p, huge_page_rounded(bytes)); }

// Allocator for containers of such tables: blocks of 512 KiB or more are
// mapped as above, smaller ones come from the ordinary heap, aligned as T asks.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t huge = huge_page_bytes;
  static constexpr std::size_t min_bytes = std::size_t{512} << 10;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T) - huge) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < min_bytes) return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
    void* p = map_huge_pages(bytes, true);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < min_bytes) {
      ::operator delete(p, std::align_val_t{alignof(T)});
    } else {
      unmap_huge_pages(p, bytes);
    }
  }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

// A fixed block of plain cells mapped as above, for tables that are filled
// once per pass and never grow.
template <class T>
class HugePageArray {
 public:
  HugePageArray() = default;
  HugePageArray(const HugePageArray&) = delete;
  HugePageArray& operator=(const HugePageArray&) = delete;
  ~HugePageArray() { release(); }

  // `count` cells, false when memory is exhausted. `zero`: the cells stay
  // zero bytes and pages are backed only once written (no huge pages).
  bool allocate(std::size_t count, bool zero) {
    release();
    if (count > SIZE_MAX / sizeof(T)) return false;
    void* p = map_huge_pages(count * sizeof(T), !zero);
    if (!p) return false;
    data_ = static_cast<T*>(p);
    bytes_ = count * sizeof(T);
    return true;
  }
  T* data() const { return data_; }

 private:
  void release() {
    if (data_) unmap_huge_pages(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
  }
  T* data_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace lumo
