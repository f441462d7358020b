#pragma once
#include <cstdint>
#include <cstdio>

namespace corvane
{
// The workflow's update state. One instance per updater session (the window or the
// command-line front end owns it); the job queue keeps a reference and hands the link
// what an operation needs of it. Every field is read and written on the message
// thread only.
struct UpdateState
{
    uint8_t updateStep = 0;        // current step of the update step machine
    uint8_t eraseDisplay = 0;      // an erase-only run: its per-sector progress is shown
    std::FILE* firmwareFile = nullptr; // the chosen image, open for binary reading
    int32_t driverSectorCount = 0; // sector count of the accepted flash driver
    int32_t firmwareLength = 0;    // length of the chosen image in bytes
    uint8_t fullSizeImage = 0;     // the image is exactly 0xC000000 bytes

    void closeFirmwareFile()
    {
        if (firmwareFile != nullptr)
            std::fclose (firmwareFile);
        firmwareFile = nullptr;
    }
};

} // namespace corvane
