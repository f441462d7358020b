#pragma once
// NOR flash contents, sparse: only pages that hold something other than the erased
// value FF take memory, so 192 MiB, or flash far above 0x8000000, cost what is written.
// Erasing sets bytes to FF; programming can only clear bits (new = old AND data), so
// data programmed over data without an erase in between shows up as a difference.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace corvane
{
class SparseFlash
{
public:
    static constexpr uint32_t pageSize = 4096;

    SparseFlash() = default;
    ~SparseFlash();

    void erase (uint64_t address, uint64_t length);
    void program (uint64_t address, const uint8_t* data, size_t length);
    void read (uint64_t address, uint8_t* out, size_t length) const;
    uint8_t byteAt (uint64_t address) const;
    // A fault of the cell, not a program operation: may set a bit as well as clear it.
    void flipBit (uint64_t address, int bit);

    // Memory held for contents, in bytes (pages × page size). The slabs the pages come
    // from hold at most a few pages more.
    size_t bytesAllocated() const { return pageCount * pageSize; }
    // One past the highest byte ever programmed; 0 when nothing was.
    uint64_t highestWrittenEnd() const { return writtenEnd; }
    // Grows with every erase, program and flipped bit: what was read before is stale
    // once it moved.
    uint64_t changes() const { return changeCount; }

private:
    using Page = std::array<uint8_t, pageSize>;

    // Pages are found through a directory per 2 MiB of addresses, and come from slabs
    // of growing size: a large flash costs a few allocations and, where the system
    // offers them, a few huge pages, instead of one allocation and one fault per page.
    static constexpr uint64_t pagesPerDirectory = 512;
    struct Directory
    {
        std::array<Page*, pagesPerDirectory> pages {};
        size_t used = 0;
    };
    struct Slab
    {
        Page* pages = nullptr;
        size_t count = 0;
    };

    Page* findPage (uint64_t pageIndex) const;
    // The page, erased when it is new.
    Page& erasedPage (uint64_t pageIndex);
    // The page; a new one's contents are undefined (the caller fills all of it).
    Page& pageForWholeWrite (uint64_t pageIndex, bool& isNew);
    Page* takePage();
    void dropPage (uint64_t pageIndex);

    std::unordered_map<uint64_t, std::unique_ptr<Directory>> directories;
    std::vector<Slab> slabs;
    std::vector<Page*> freePages;
    size_t pageCount = 0;
    uint64_t writtenEnd = 0;
    uint64_t changeCount = 0;

    SparseFlash (const SparseFlash&) = delete;
    SparseFlash& operator= (const SparseFlash&) = delete;
};

} // namespace corvane
