// Linux: neither X11 nor Wayland desktops share a call for a taskbar button's progress;
// the window says the end by a desktop notification (DesktopNoticeLinux.cpp).
#include "platform/TaskbarButton.h"

namespace corvane
{
struct TaskbarButton::Shell
{
};

TaskbarButton::TaskbarButton() = default;
TaskbarButton::~TaskbarButton() = default;
void TaskbarButton::showProgress (void*, int64_t, int64_t) {}
void TaskbarButton::clearProgress (void*) {}
void TaskbarButton::flash (void*) {}

} // namespace corvane
