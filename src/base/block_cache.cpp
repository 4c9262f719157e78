#include "base/block_cache.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Large blocks are mapped from the system directly where it can: their pages come zeroed and
// are touched only as they are used, whatever the allocator would have done with a block of
// that size (below its own mapping threshold it hands out heap memory, which a zeroed block
// must then clear). Not in WebAssembly, and not under AddressSanitizer, which watches the
// allocator's blocks only.
#if defined(__SANITIZE_ADDRESS__)
#define CONCURRO_MAPPED_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONCURRO_MAPPED_BLOCKS 0
#endif
#endif
#if !defined(CONCURRO_MAPPED_BLOCKS)
#if !defined(__EMSCRIPTEN__) && defined(__unix__) && __has_include(<sys/mman.h>)
#define CONCURRO_MAPPED_BLOCKS 1
#else
#define CONCURRO_MAPPED_BLOCKS 0
#endif
#endif
#if CONCURRO_MAPPED_BLOCKS
#include <sys/mman.h>
#endif

namespace concurro {

namespace {

struct TCachedBlock {
  void *Block = nullptr;
  std::size_t Bytes = 0;
};

// Room for the blocks of two machines and their compiler tables; machines may end on other
// threads (the window runs them on a worker), hence the lock.
constexpr std::size_t CacheSlots = 32;

struct TBlockCache {
  std::mutex Lock;
  std::array<TCachedBlock, CacheSlots> Slots{};
};

// Never destroyed, so that a machine ending during the program's exit still finds it.
TBlockCache &Cache() {
  static TBlockCache *cache = new TBlockCache;
  return *cache;
}

} // namespace

void *TakeBlock(std::size_t bytes, bool zeroed, std::size_t alignment) {
  if (bytes == 0) bytes = 1;
  if (bytes >= CachedBlockMinimum) {
    void *block = nullptr;
    {
      TBlockCache &cache = Cache();
      std::lock_guard<std::mutex> hold(cache.Lock);
      for (TCachedBlock &slot : cache.Slots) {
        if (slot.Block && slot.Bytes == bytes &&
            reinterpret_cast<std::uintptr_t>(slot.Block) % alignment == 0) {
          block = slot.Block;
          slot = {};
          break;
        }
      }
    }
    if (block) {
      if (zeroed) std::memset(block, 0, bytes);
      return block;
    }
#if CONCURRO_MAPPED_BLOCKS
    // Page-aligned, which is every record's alignment here, and zero.
    if (alignment > LargestBlockAlignment) throw std::bad_alloc();
    block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
#endif
  }
  const bool overAligned = alignment > alignof(std::max_align_t);
  // aligned_alloc takes sizes that are multiples of the alignment.
  const std::size_t rounded = overAligned ? (bytes + alignment - 1) / alignment * alignment : bytes;
  void *block = overAligned ? std::aligned_alloc(alignment, rounded)
                : zeroed    ? std::calloc(bytes, 1)
                            : std::malloc(bytes);
  if (!block) throw std::bad_alloc();
  if (overAligned && zeroed) std::memset(block, 0, bytes);
  return block;
}

void GiveBackBlock(void *block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  if (bytes >= CachedBlockMinimum) {
    {
      TBlockCache &cache = Cache();
      std::lock_guard<std::mutex> hold(cache.Lock);
      for (TCachedBlock &slot : cache.Slots) {
        if (!slot.Block) {
          slot = {block, bytes};
          return;
        }
      }
    }
#if CONCURRO_MAPPED_BLOCKS
    munmap(block, bytes);
    return;
#endif
  }
  std::free(block);
}

} // namespace concurro
