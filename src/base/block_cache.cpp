#include "base/block_cache.h"

#include <array>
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

void *TakeBlock(std::size_t bytes, bool zeroed) {
  if (bytes == 0) bytes = 1;
  if (bytes >= CachedBlockMinimum) {
    void *block = nullptr;
    {
      TBlockCache &cache = Cache();
      std::lock_guard<std::mutex> hold(cache.Lock);
      for (TCachedBlock &slot : cache.Slots) {
        if (slot.Block && slot.Bytes == bytes) {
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
  void *block = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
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
