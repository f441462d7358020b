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

namespace corvane
{
class SparseFlash
{
public:
    static constexpr uint32_t pageSize = 4096;

    void erase (uint64_t address, uint64_t length);
    void program (uint64_t address, const uint8_t* data, size_t length);
    void read (uint64_t address, uint8_t* out, size_t length) const;
    uint8_t byteAt (uint64_t address) const;
    // A fault of the cell, not a program operation: may set a bit as well as clear it.
    void flipBit (uint64_t address, int bit);

    // Memory held for contents, in bytes (pages × page size).
    size_t bytesAllocated() const { return pages.size() * pageSize; }
    // One past the highest byte ever programmed; 0 when nothing was.
    uint64_t highestWrittenEnd() const { return writtenEnd; }

private:
    using Page = std::array<uint8_t, pageSize>;
    Page& pageFor (uint64_t pageIndex);
    const Page* findPage (uint64_t pageIndex) const;

    std::unordered_map<uint64_t, std::unique_ptr<Page>> pages;
    uint64_t writtenEnd = 0;
};

} // namespace corvane
