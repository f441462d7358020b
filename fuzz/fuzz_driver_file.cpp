// Fuzzing the flash driver file: any bytes are read as a driver, as the driver search
// and the link's upload read the files they find in Drivers/.
#include "link/DriverFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    corvane::DriverInfo info;
    if (corvane::parseDriverBytes (info, data, size) == 0)
    {
        // A file that parses describes sectors that follow each other without a gap.
        int64_t end = 0;
        for (const auto& sector : info.sectorMap)
        {
            if (sector.offset != end || sector.size <= 0)
                __builtin_trap();
            end += sector.size;
        }
        if ((size_t) info.sectorCount != info.sectorMap.size())
            __builtin_trap();
    }
    return 0;
}
