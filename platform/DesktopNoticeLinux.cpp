// The desktop notification on Linux: Notify on the session bus, through sd-bus.
#include "platform/DesktopNotice.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

namespace corvane
{
bool sendDesktopNotice (const juce::String& appName, const juce::String& summary, const juce::String& body,
                        juce::String& whyNot)
{
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user (&bus);
    if (r < 0)
    {
        whyNot = "no session bus (" + juce::String (r == -ENOMEDIUM ? "no address for it" : std::strerror (-r)) + ")";
        return false;
    }
    sd_bus_set_method_call_timeout (bus, 5 * 1000 * 1000); // no answer in 5 s: given up
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
    r = sd_bus_call_method (bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                            "org.freedesktop.Notifications", "Notify", &error, nullptr, "susssasa{sv}i", appName.toRawUTF8(),
                            (uint32_t) 0, "", summary.toRawUTF8(), body.toRawUTF8(), 0, 0, (int32_t) -1);
    if (r < 0)
        whyNot = sd_bus_error_is_set (&error) ? juce::String (error.name) + ": " + juce::String (error.message)
                                              : juce::String (std::strerror (-r));
    sd_bus_error_free (&error);
    sd_bus_flush_close_unref (bus);
    return r >= 0;
}

} // namespace corvane
