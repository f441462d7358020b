// The taskbar button on Windows: ITaskbarList3 from the shell for the progress,
// FlashWindowEx for the flash.
#include "platform/TaskbarButton.h"

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

namespace corvane
{
// Holds the COM apartment and the taskbar object for the button's lifetime. It must be built and
// destroyed on the same thread, since CoUninitialize acts on the calling thread.
struct TaskbarButton::Shell
{
    ITaskbarList3* list = nullptr;
    bool comStarted = false;

    Shell()
    {
        // Fails if the thread already joined a multithreaded apartment; comStarted then stays
        // false and the destructor leaves that apartment alone.
        const HRESULT started = CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED);
        comStarted = SUCCEEDED (started); // S_FALSE too: each successful call is balanced
        if (FAILED (CoCreateInstance (CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                      reinterpret_cast<void**> (&list))))
            list = nullptr;
        else if (FAILED (list->HrInit()))
        {
            list->Release();
            list = nullptr;
        }
    }
    ~Shell()
    {
        // Released before CoUninitialize, which may unload the code behind the pointer.
        if (list != nullptr)
            list->Release();
        if (comStarted)
            CoUninitialize();
    }
};

TaskbarButton::TaskbarButton() : shell (std::make_unique<Shell>()) {}
TaskbarButton::~TaskbarButton() = default;

void TaskbarButton::showProgress (void* window, int64_t done, int64_t total)
{
    if (window == nullptr || shell->list == nullptr || total <= 0)
        return;
    const auto hwnd = static_cast<HWND> (window);
    shell->list->SetProgressState (hwnd, TBPF_NORMAL);
    // Clamped before the cast, so a negative count cannot wrap to a huge unsigned one: with total
    // 100, -5 shows as 0 and 120 as 100.
    shell->list->SetProgressValue (hwnd, (ULONGLONG) juce::jlimit<int64_t> (0, total, done), (ULONGLONG) total);
}

void TaskbarButton::clearProgress (void* window)
{
    if (window != nullptr && shell->list != nullptr)
        shell->list->SetProgressState (static_cast<HWND> (window), TBPF_NOPROGRESS);
}

// Uses no COM object, so it works even when list is null. The zeroed dwTimeout selects the default
// blink rate.
void TaskbarButton::flash (void* window)
{
    if (window == nullptr)
        return;
    FLASHWINFO info {};
    info.cbSize = sizeof (info);
    info.hwnd = static_cast<HWND> (window);
    info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG; // until the window comes to the front
    FlashWindowEx (&info);
}

} // namespace corvane
