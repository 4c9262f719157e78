// Large blocks that a machine gives back when it ends, kept for the next one: a program that
// builds machine after machine (the window's runs, a fuzzing harness) reuses that memory instead
// of having the system map it, fault it in and unmap it every time.
#pragma once
#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace concurro {

// Blocks smaller than this go straight to the allocator.
constexpr std::size_t CachedBlockMinimum = 16 * 1024;

// The largest alignment TakeBlock is asked for (a page).
constexpr std::size_t LargestBlockAlignment = 4096;

// A block of at least `bytes` bytes, aligned for any scalar and to `alignment` (a power of two,
// at most LargestBlockAlignment), all zero when `zeroed`. A large block new from the system
// comes as untouched zero pages, mapped as they are first touched. Throws std::bad_alloc when
// memory is short.
void *TakeBlock(std::size_t bytes, bool zeroed, std::size_t alignment = alignof(std::max_align_t));
// Gives back a block from TakeBlock of the same size; kept for a later TakeBlock of that size
// while the cache has room, freed otherwise.
void GiveBackBlock(void *block, std::size_t bytes) noexcept;

// An array that comes zeroed: a large one, new from the system, is mapped page by page as it is
// first touched, so a machine costs nothing at start for store cells that a run never uses.
template <class T> class TZeroedArray {
public:
  explicit TZeroedArray(std::size_t count)
      : Cells(static_cast<T *>(TakeBlock(count * sizeof(T), true))), Count(count) {}
  ~TZeroedArray() { GiveBackBlock(Cells, Count * sizeof(T)); }
  TZeroedArray(const TZeroedArray &) = delete;
  TZeroedArray &operator=(const TZeroedArray &) = delete;
  T *data() const { return Cells; }
  T &operator[](std::size_t i) const { return Cells[i]; }

private:
  T *Cells;
  std::size_t Count;
};

// A fixed table of N elements that all start as zero bytes (integers, or records of them whose
// zero is their empty value), in a block of its own, at least a large one: a compile or a run
// that uses its first entries only touches no more of it. Copies copy the entries.
template <class T, std::size_t N> class TZeroedTable {
public:
  TZeroedTable() : Cells(static_cast<T *>(TakeBlock(Bytes, true))) {}
  TZeroedTable(const TZeroedTable &other) : TZeroedTable() { *this = other; }
  TZeroedTable &operator=(const TZeroedTable &other) {
    if (this != &other) std::copy(other.begin(), other.end(), begin());
    return *this;
  }
  ~TZeroedTable() { GiveBackBlock(Cells, Bytes); }
  T &operator[](std::size_t i) { return Cells[i]; }
  const T &operator[](std::size_t i) const { return Cells[i]; }
  T *data() { return Cells; }
  const T *data() const { return Cells; }
  T *begin() { return Cells; }
  T *end() { return Cells + N; }
  const T *begin() const { return Cells; }
  const T *end() const { return Cells + N; }
  static constexpr std::size_t size() { return N; }

private:
  static constexpr std::size_t Bytes = std::max(N * sizeof(T), CachedBlockMinimum);
  T *Cells;
};

// A standard allocator over the same blocks, for the machine's tables made once at their full
// capacity.
template <class T> struct TBlockAllocator {
  using value_type = T;
  TBlockAllocator() = default;
  template <class U> TBlockAllocator(const TBlockAllocator<U> &) noexcept {}
  // Records aligned to cache lines get blocks aligned to them.
  T *allocate(std::size_t n) {
    return static_cast<T *>(TakeBlock(n * sizeof(T), false, alignof(T)));
  }
  void deallocate(T *p, std::size_t n) noexcept { GiveBackBlock(p, n * sizeof(T)); }
  template <class U> bool operator==(const TBlockAllocator<U> &) const noexcept { return true; }
};
template <class T> using TMachineTable = std::vector<T, TBlockAllocator<T>>;

} // namespace concurro
