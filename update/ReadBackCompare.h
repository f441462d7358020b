#pragma once
// The compare of a block read back from the flash with the image: what a verify job
// does once the link has fetched the block into its read-back file.
#include "link/Communication.h"

#include <cstdio>

namespace corvane
{
// Ends the link's reads and compares `readBack` with `image` (open for binary reading,
// `imageLength` bytes long) from `byteOffset` on: 0 when they agree, else the event code
// of the failure. Only the file of the read that last fetched its whole range, holding
// exactly what it fetched, is compared: any other read-back differs (event 34), whoever
// planned the verify. A read-back longer than the rest of the image is compared up to
// the image's end.
int compareReadBack (communication& link, std::FILE* image, int32_t imageLength, int byteOffset, const juce::File& readBack);

} // namespace corvane
