#pragma once
// The window's button on the Windows taskbar: the progress of a long job, and a flash at
// its end that calls the user back (until the window comes to the front). The desktops
// of Linux have no common call for either; there the desktop notification says the end.
#include <juce_core/juce_core.h>

#include <memory>

namespace corvane
{
class TaskbarButton
{
public:
    TaskbarButton();
    ~TaskbarButton();
    TaskbarButton (const TaskbarButton&) = delete;
    TaskbarButton& operator= (const TaskbarButton&) = delete;

    // `window`: the native window (a HWND on Windows); nullptr does nothing.
    void showProgress (void* window, int64_t done, int64_t total);
    void clearProgress (void* window);
    void flash (void* window);

private:
    struct Shell;
    std::unique_ptr<Shell> shell;
};

} // namespace corvane
