/*
 * Models a flash that holds memory only for pages with programmed data; an absent page reads as
 * FF. A page index leads to a directory and a slot in it, and the slot points into a slab that
 * owns the memory. Programming ANDs data into pages and takes new ones as needed, while erasing a
 * whole page returns it to the free list for reuse. Slabs are freed only by the destructor.
 */
#include "sim/SparseFlash.h"
#include <algorithm>
#include <cstring>
#include <new>

#if defined(__linux__)
 #include <sys/mman.h>
#endif

namespace corvane
{
namespace
{
constexpr size_t firstSlabPages = 16;  // 64 KiB: a module that holds little costs little
constexpr size_t largestSlabPages = 512; // 2 MiB: one huge page
// Every slab is aligned to the largest slab size, so a full-sized one can be a huge page. The
// aligned delete must be given this same value.
constexpr std::align_val_t slabAlignment { largestSlabPages * SparseFlash::pageSize };
} // namespace

SparseFlash::~SparseFlash()
{
    for (const auto& slab : slabs)
        ::operator delete (slab.pages, slabAlignment);
}

// Does not create a directory, so looking up an absent page costs no memory.
SparseFlash::Page* SparseFlash::findPage (uint64_t pageIndex) const
{
    const auto found = directories.find (pageIndex / pagesPerDirectory);
    return found == directories.end() ? nullptr : found->second->pages[pageIndex % pagesPerDirectory];
}

// The page's bytes are not set: it may be fresh memory or still hold what a dropped page held. The
// caller must fill it before it can be read.
SparseFlash::Page* SparseFlash::takePage()
{
    if (freePages.empty())
    {
        // Each slab twice the last, up to one huge page.
        const size_t count = slabs.empty() ? firstSlabPages : std::min (largestSlabPages, 2 * slabs.back().count);
        const size_t bytes = count * pageSize;
        auto* pages = static_cast<Page*> (::operator new (bytes, slabAlignment));
#if defined(MADV_HUGEPAGE)
        if (count == largestSlabPages)
            madvise (pages, bytes, MADV_HUGEPAGE); // a hint: without huge pages nothing changes
#endif
        slabs.push_back ({ pages, count });
        for (size_t i = count; i-- > 0;)
            freePages.push_back (pages + i); // taken from the front of the slab first
    }
    auto* page = freePages.back();
    freePages.pop_back();
    ++pageCount;
    return page;
}

// When isNew comes back true the contents are arbitrary, and the caller must write the whole page.
// Use erasedPage for a partial write.
SparseFlash::Page& SparseFlash::pageForWholeWrite (uint64_t pageIndex, bool& isNew)
{
    auto& directory = directories[pageIndex / pagesPerDirectory];
    if (directory == nullptr)
        directory = std::make_unique<Directory>();
    auto& slot = directory->pages[pageIndex % pagesPerDirectory];
    isNew = slot == nullptr;
    if (isNew)
    {
        slot = takePage();
        ++directory->used;
    }
    return *slot;
}

SparseFlash::Page& SparseFlash::erasedPage (uint64_t pageIndex)
{
    bool isNew = false;
    auto& page = pageForWholeWrite (pageIndex, isNew);
    if (isNew)
        page.fill (0xFF);
    return page;
}

void SparseFlash::dropPage (uint64_t pageIndex)
{
    const auto found = directories.find (pageIndex / pagesPerDirectory);
    if (found == directories.end())
        return;
    auto& slot = found->second->pages[pageIndex % pagesPerDirectory];
    if (slot == nullptr)
        return;
    // The memory goes back to the free list, not to the system; its old bytes stay until the next
    // user overwrites them.
    freePages.push_back (slot);
    slot = nullptr;
    --pageCount;
    // Must come last: removing the directory frees the array that slot refers to.
    if (--found->second->used == 0)
        directories.erase (found);
}

void SparseFlash::erase (uint64_t address, uint64_t length)
{
    // Counts calls, so an erase of length zero or of absent pages counts too.
    ++changeCount;
    if (length == 0)
        return;
    const uint64_t end = address + length;
    const uint64_t firstPage = address / pageSize;
    // The last byte decides, not the end: with 4096-byte pages, erasing 4096 bytes from 0 touches
    // page 0 only.
    const uint64_t lastPage = (end - 1) / pageSize;

    auto clearPage = [&] (uint64_t index)
    {
        auto* page = findPage (index);
        if (page == nullptr)
            return; // never written: already erased
        const uint64_t pageStart = index * pageSize;
        const uint64_t from = std::max (address, pageStart);
        const uint64_t to = std::min (end, pageStart + pageSize);
        // Only a fully covered page is given back. One erased in part stays held, even if all its
        // bytes are now FF.
        if (to - from == pageSize)
            dropPage (index);
        else
            std::memset (page->data() + (from - pageStart), 0xFF, (size_t) (to - from));
    };

    // Walk whichever is smaller: the range's pages or the pages held, so erasing a
    // large range costs no more than what it held.
    if (lastPage - firstPage < pageCount)
    {
        for (uint64_t index = firstPage; index <= lastPage; ++index)
            clearPage (index);
        return;
    }
    // Indices are collected first because clearPage may remove a directory, which would break the
    // loop over them.
    std::vector<uint64_t> held;
    for (const auto& [directoryIndex, directory] : directories)
        for (uint64_t i = 0; i < pagesPerDirectory; ++i)
        {
            const uint64_t index = directoryIndex * pagesPerDirectory + i;
            if (directory->pages[i] != nullptr && index >= firstPage && index <= lastPage)
                held.push_back (index);
        }
    for (const auto index : held)
        clearPage (index);
}

// Works like real flash: bits can go from 1 to 0 but not back without an erase. F0 programmed with
// 3C leaves 30.
void SparseFlash::program (uint64_t address, const uint8_t* data, size_t length)
{
    ++changeCount;
    for (size_t done = 0; done < length;)
    {
        const uint64_t at = address + done;
        const size_t inPage = (size_t) (at % pageSize);
        // Cuts the data at page borders: 10 bytes at 4090 go as 6 and then 4.
        const size_t count = std::min<size_t> (pageSize - inPage, length - done);
        const uint8_t* source = data + done;
        const bool allErased = std::all_of (source, source + count, [] (uint8_t b) { return b == 0xFF; });
        if (! allErased) // AND with FF changes nothing: no page needed
        {
            if (count == pageSize)
            {
                // A whole page: on an erased (new) page the result is the data itself.
                bool isNew = false;
                auto& page = pageForWholeWrite (at / pageSize, isNew);
                if (isNew)
                    std::memcpy (page.data(), source, count);
                else
                    for (size_t i = 0; i < count; ++i)
                        page[i] &= source[i];
            }
            else
            {
                // A partial write needs the rest of a new page to read as FF, so the page is
                // filled before the AND.
                auto& page = erasedPage (at / pageSize);
                for (size_t i = 0; i < count; ++i)
                    page[inPage + i] &= source[i];
            }
        }
        done += count;
    }
    // Data of all FF moves this end too, although it takes no page; erase does not move it back.
    if (length > 0)
        writtenEnd = std::max (writtenEnd, address + length);
}

// Walks page by page as program does, and fills the gaps with FF without taking pages.
void SparseFlash::read (uint64_t address, uint8_t* out, size_t length) const
{
    for (size_t done = 0; done < length;)
    {
        const uint64_t at = address + done;
        const size_t inPage = (size_t) (at % pageSize);
        const size_t count = std::min<size_t> (pageSize - inPage, length - done);
        if (const auto* page = findPage (at / pageSize))
            std::memcpy (out + done, page->data() + inPage, count);
        else
            std::memset (out + done, 0xFF, count);
        done += count;
    }
}

uint8_t SparseFlash::byteAt (uint64_t address) const
{
    uint8_t value = 0xFF;
    read (address, &value, 1);
    return value;
}

void SparseFlash::flipBit (uint64_t address, int bit)
{
    ++changeCount;
    // Toggles, so unlike program it can also turn a 0 into a 1. An absent page is taken and filled
    // first: bit 3 of an erased byte gives F7. The mask brings bit 9 to bit 1.
    erasedPage (address / pageSize)[address % pageSize] ^= (uint8_t) (1u << (bit & 7));
}

} // namespace corvane
