// Every form of the global operator new and delete that takes no alignment, replaced in a test program that
// links this: each counts the block at its usable size and passes it on to malloc and free.
#include "framework/testing/AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<int64_t> held{0};
std::atomic<int64_t> peak{0};
std::atomic<int64_t> ceiling{-1}; // the most that may be held; -1 for no limit

void* Allocate(size_t size) noexcept {
    const int64_t most = ceiling;
    if (most >= 0 && held + int64_t(size) > most)
        return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        return nullptr;
    const int64_t now = held += int64_t(malloc_usable_size(block));
    for (int64_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return block;
}

void* AllocateOrThrow(size_t size) {
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

void Free(void* block) noexcept {
    if (!block)
        return;
    held -= int64_t(malloc_usable_size(block));
    std::free(block);
}

} // namespace

TAllocationCounter::TAllocationCounter(std::optional<size_t> Limit) : Start(held) {
    peak = Start;
    ceiling = Limit ? Start + int64_t(*Limit) : -1;
}

TAllocationCounter::~TAllocationCounter() {
    ceiling = -1;
}

size_t TAllocationCounter::Peak() const {
    return size_t(peak - Start);
}

void* operator new(size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    Free(block);
}
void operator delete[](void* block) noexcept {
    Free(block);
}
void operator delete(void* block, size_t) noexcept {
    Free(block);
}
void operator delete[](void* block, size_t) noexcept {
    Free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Free(block);
}
