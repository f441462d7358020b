#include "sim/SparseFlash.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace corvane
{
SparseFlash::Page& SparseFlash::pageFor (uint64_t pageIndex)
{
    auto& slot = pages[pageIndex];
    if (slot == nullptr)
    {
        slot = std::make_unique<Page>();
        slot->fill (0xFF);
    }
    return *slot;
}

const SparseFlash::Page* SparseFlash::findPage (uint64_t pageIndex) const
{
    const auto found = pages.find (pageIndex);
    return found == pages.end() ? nullptr : found->second.get();
}

void SparseFlash::erase (uint64_t address, uint64_t length)
{
    if (length == 0)
        return;
    const uint64_t end = address + length;
    const uint64_t firstPage = address / pageSize;
    const uint64_t lastPage = (end - 1) / pageSize;

    auto clearPage = [&] (uint64_t index)
    {
        const auto found = pages.find (index);
        if (found == pages.end())
            return; // never written: already erased
        const uint64_t pageStart = index * pageSize;
        const uint64_t from = std::max (address, pageStart);
        const uint64_t to = std::min (end, pageStart + pageSize);
        if (to - from == pageSize)
            pages.erase (found);
        else
            std::memset (found->second->data() + (from - pageStart), 0xFF, (size_t) (to - from));
    };

    // Walk whichever is smaller: the range's pages or the pages held, so erasing a
    // large range costs no more than what it held.
    if (lastPage - firstPage < pages.size())
    {
        for (uint64_t index = firstPage; index <= lastPage; ++index)
            clearPage (index);
        return;
    }
    std::vector<uint64_t> held;
    for (const auto& entry : pages)
        if (entry.first >= firstPage && entry.first <= lastPage)
            held.push_back (entry.first);
    for (const auto index : held)
        clearPage (index);
}

void SparseFlash::program (uint64_t address, const uint8_t* data, size_t length)
{
    for (size_t done = 0; done < length;)
    {
        const uint64_t at = address + done;
        const size_t inPage = (size_t) (at % pageSize);
        const size_t count = std::min<size_t> (pageSize - inPage, length - done);
        const uint8_t* source = data + done;
        const bool allErased = std::all_of (source, source + count, [] (uint8_t b) { return b == 0xFF; });
        if (! allErased) // AND with FF changes nothing: no page needed
        {
            auto& page = pageFor (at / pageSize);
            for (size_t i = 0; i < count; ++i)
                page[inPage + i] &= source[i];
        }
        done += count;
    }
    if (length > 0)
        writtenEnd = std::max (writtenEnd, address + length);
}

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
    pageFor (address / pageSize)[address % pageSize] ^= (uint8_t) (1u << (bit & 7));
}

} // namespace corvane
