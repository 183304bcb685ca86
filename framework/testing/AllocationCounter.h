// The memory this program takes through operator new, counted for a test while a counter lives, and made to
// run out at a limit: what an operation allocates, and how it fails when it cannot, without a child process
// or a limit on the address space, which a sanitizer's reservations would upset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// One at a time. Blocks are counted at the size the allocator gave them.
class TAllocationCounter {
public:
    // With Limit, an allocation that would hold more than Limit bytes beyond those held at the start fails
    // with std::bad_alloc, as when memory runs out.
    explicit TAllocationCounter(std::optional<size_t> Limit = std::nullopt);
    ~TAllocationCounter();
    TAllocationCounter(const TAllocationCounter&) = delete;
    TAllocationCounter& operator=(const TAllocationCounter&) = delete;

    // The most bytes held at once beyond those held at the start.
    size_t Peak() const;

private:
    int64_t Start;
};
