#include "base/block_cache.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
  const bool overAligned = alignment > alignof(std::max_align_t);
  if (overAligned) bytes = (bytes + alignment - 1) / alignment * alignment;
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
  }
  void *block = overAligned ? std::aligned_alloc(alignment, bytes)
                : zeroed    ? std::calloc(bytes, 1)
                            : std::malloc(bytes);
  if (block && overAligned && zeroed) std::memset(block, 0, bytes);
  if (!block) throw std::bad_alloc();
  return block;
}

void GiveBackBlock(void *block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes >= CachedBlockMinimum) {
    TBlockCache &cache = Cache();
    std::lock_guard<std::mutex> hold(cache.Lock);
    for (TCachedBlock &slot : cache.Slots) {
      if (!slot.Block) {
        slot = {block, bytes};
        return;
      }
    }
  }
  std::free(block);
}

} // namespace concurro
