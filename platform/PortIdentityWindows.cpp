#include "platform/PortIdentity.h"

#include <windows.h>
#include <mmsystem.h>

#include <vector>

// From the driver kit's mmddk.h, which MinGW's headers do not always carry.
#ifndef DRV_QUERYDEVICEINTERFACE
 #define DRV_QUERYDEVICEINTERFACE (DRV_RESERVED + 12)
 #define DRV_QUERYDEVICEINTERFACESIZE (DRV_RESERVED + 13)
#endif

namespace corvane
{
PortIdentity winmmPortIdentity (bool input, unsigned int device)
{
    // The size in bytes, the terminating zero included, then the path itself.
    auto ask = [input, device] (UINT message, DWORD_PTR first, DWORD_PTR second)
    {
        return input ? midiInMessage ((HMIDIIN) (UINT_PTR) device, message, first, second)
                     : midiOutMessage ((HMIDIOUT) (UINT_PTR) device, message, first, second);
    };
    ULONG bytes = 0;
    if (ask (DRV_QUERYDEVICEINTERFACESIZE, (DWORD_PTR) &bytes, 0) != MMSYSERR_NOERROR || bytes < sizeof (WCHAR)
        || bytes > 64 * 1024)
        return {};
    std::vector<WCHAR> path (bytes / sizeof (WCHAR) + 1, 0);
    if (ask (DRV_QUERYDEVICEINTERFACE, (DWORD_PTR) path.data(), bytes) != MMSYSERR_NOERROR || path[0] == 0)
        return {};
    const juce::String text (path.data());
    return { text.toLowerCase(), "device interface " + text };
}

} // namespace corvane
