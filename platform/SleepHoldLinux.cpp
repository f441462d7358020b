// The holds on Linux, through sd-bus (libsystemd): a small, synchronous D-Bus client
// that passes descriptors, which logind's Inhibit answers with.
#include "platform/SleepHold.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane
{
namespace
{
// A call that gets no answer in this time fails instead of holding the message loop.
constexpr uint64_t callTimeoutUs = 5 * 1000 * 1000;

juce::String errnoText (int negativeErrno)
{
    // sd-bus says ENOMEDIUM ("No medium found") when it knows no address for the bus.
    return negativeErrno == -ENOMEDIUM ? juce::String ("no address for it") : juce::String (std::strerror (-negativeErrno));
}

// What a failed call says: the bus's error where there is one, else the system's.
juce::String callFailure (const sd_bus_error& error, int r)
{
    if (sd_bus_error_is_set (&error))
        return juce::String (error.name) + (error.message != nullptr ? juce::String (": ") + error.message : juce::String());
    return errnoText (r);
}

struct BusDeleter
{
    void operator() (sd_bus* bus) const { sd_bus_flush_close_unref (bus); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;

// Opens the system bus (system) or the session bus; nullptr with `whyNot` set when
// there is none.
Bus openBus (bool system, juce::String& whyNot)
{
    sd_bus* bus = nullptr;
    const int r = system ? sd_bus_open_system (&bus) : sd_bus_open_user (&bus);
    if (r < 0)
    {
        whyNot = juce::String (system ? "no system bus (" : "no session bus (") + errnoText (r) + ")";
        return nullptr;
    }
    sd_bus_set_method_call_timeout (bus, callTimeoutUs);
    return Bus (bus);
}
} // namespace

//==== sleep: an inhibitor of logind's, a descriptor that holds it while it is open
struct SleepHold::Held
{
    int fd = -1;
    ~Held()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

SleepHold::SleepHold (juce::String name) : who (std::move (name)) {}
SleepHold::~SleepHold() = default;

HoldResult SleepHold::take (const juce::String& why)
{
    if (held != nullptr)
        return result;
    result = {};
    auto bus = openBus (true, result.whyNot);
    if (bus == nullptr)
        return result;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method (bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", "sleep:idle",
                                      who.toRawUTF8(), why.toRawUTF8(), "block");
    if (r < 0)
    {
        result.whyNot = "logind refused (" + callFailure (error, r) + ")";
        sd_bus_error_free (&error);
        return result;
    }
    int fd = -1;
    const int read = sd_bus_message_read (reply, "h", &fd);
    // The descriptor belongs to the reply: a copy of it outlives it (and no program this
    // one starts inherits it).
    const int kept = read >= 0 ? ::fcntl (fd, F_DUPFD_CLOEXEC, 3) : -1;
    sd_bus_message_unref (reply);
    if (kept < 0)
    {
        result.whyNot = "logind's answer held no descriptor";
        return result;
    }
    held = std::make_unique<Held>();
    held->fd = kept;
    result.held = true;
    result.how = "logind inhibitor (sleep:idle, block)";
    return result;
}

bool SleepHold::release()
{
    const bool was = held != nullptr;
    held.reset();
    return was;
}

bool SleepHold::isHeld() const { return held != nullptr; }

//==== blanking: the desktop's screen saver service, for as long as this client stays on the bus
struct BlankHold::Held
{
    Bus bus;
    uint32_t cookie = 0;
    ~Held()
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_call_method (bus.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                            "org.freedesktop.ScreenSaver", "UnInhibit", &error, nullptr, "u", cookie);
        sd_bus_error_free (&error);
    }
};

BlankHold::BlankHold (juce::String name) : who (std::move (name)) {}
BlankHold::~BlankHold() = default;

HoldResult BlankHold::take (const juce::String& why)
{
    if (held != nullptr)
        return result;
    result = {};
    auto bus = openBus (false, result.whyNot);
    if (bus == nullptr)
        return result;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method (bus.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                      "org.freedesktop.ScreenSaver", "Inhibit", &error, &reply, "ss", who.toRawUTF8(),
                                      why.toRawUTF8());
    if (r < 0)
    {
        result.whyNot = "the screen saver service refused (" + callFailure (error, r) + ")";
        sd_bus_error_free (&error);
        return result;
    }
    uint32_t cookie = 0;
    const int read = sd_bus_message_read (reply, "u", &cookie);
    sd_bus_message_unref (reply);
    if (read < 0)
    {
        result.whyNot = "the screen saver service answered without a cookie";
        return result;
    }
    held = std::make_unique<Held>();
    held->bus = std::move (bus);
    held->cookie = cookie;
    result.held = true;
    result.how = "org.freedesktop.ScreenSaver inhibit";
    return result;
}

bool BlankHold::release()
{
    const bool was = held != nullptr;
    held.reset();
    return was;
}

bool BlankHold::isHeld() const { return held != nullptr; }

} // namespace corvane
