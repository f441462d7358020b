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

// Calls `interface`.`method` of `service`'s object of the service's own name with string
// arguments; the reply, or nullptr with `whyNot` saying who refused and why.
sd_bus_message* callWithStrings (sd_bus* bus, const char* service, const char* interface, const char* method,
                                 const juce::StringArray& args, const char* refuser, juce::String& whyNot)
{
    const auto path = "/" + juce::String (service).replaceCharacter ('.', '/');
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call (bus, &call, service, path.toRawUTF8(), interface, method);
    for (int i = 0; r >= 0 && i < args.size(); ++i)
        r = sd_bus_message_append_basic (call, 's', args[i].toRawUTF8());
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (r >= 0)
        r = sd_bus_call (bus, call, 0, &error, &reply);
    sd_bus_message_unref (call);
    if (r < 0)
        whyNot = juce::String (refuser) + " refused (" + callFailure (error, r) + ")";
    sd_bus_error_free (&error);
    return r < 0 ? nullptr : reply;
}
} // namespace

struct SystemHold::Held
{
    virtual ~Held() = default;
};

namespace
{
// Sleep: an inhibitor of logind's, a descriptor that holds it while it is open.
struct Inhibitor final : SystemHold::Held
{
    explicit Inhibitor (int descriptor) : fd (descriptor) {}
    ~Inhibitor() override { ::close (fd); }
    const int fd;
};

// Blanking: the desktop's screen saver service, for as long as this client stays on the bus.
struct ScreenSaverCookie final : SystemHold::Held
{
    ScreenSaverCookie (Bus b, uint32_t c) : bus (std::move (b)), cookie (c) {}
    ~ScreenSaverCookie() override
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_call_method (bus.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                            "org.freedesktop.ScreenSaver", "UnInhibit", &error, nullptr, "u", cookie);
        sd_bus_error_free (&error);
    }
    const Bus bus;
    const uint32_t cookie;
};

std::unique_ptr<SystemHold::Held> holdSleep (const juce::String& who, const juce::String& why, HoldResult& result)
{
    auto bus = openBus (true, result.whyNot);
    auto* reply = bus == nullptr ? nullptr
                                 : callWithStrings (bus.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                                    "Inhibit", { "sleep:idle", who, why, "block" }, "logind", result.whyNot);
    if (reply == nullptr)
        return nullptr;
    int fd = -1;
    const int read = sd_bus_message_read (reply, "h", &fd);
    // The descriptor belongs to the reply: a copy of it outlives it (and no program this
    // one starts inherits it).
    const int kept = read >= 0 ? ::fcntl (fd, F_DUPFD_CLOEXEC, 3) : -1;
    sd_bus_message_unref (reply);
    if (kept < 0)
    {
        result.whyNot = "logind's answer held no descriptor";
        return nullptr;
    }
    result.how = "logind inhibitor (sleep:idle, block)";
    return std::make_unique<Inhibitor> (kept);
}

std::unique_ptr<SystemHold::Held> holdScreen (const juce::String& who, const juce::String& why, HoldResult& result)
{
    auto bus = openBus (false, result.whyNot);
    auto* reply = bus == nullptr ? nullptr
                                 : callWithStrings (bus.get(), "org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver",
                                                    "Inhibit", { who, why }, "the screen saver service", result.whyNot);
    if (reply == nullptr)
        return nullptr;
    uint32_t cookie = 0;
    const int read = sd_bus_message_read (reply, "u", &cookie);
    sd_bus_message_unref (reply);
    if (read < 0)
    {
        result.whyNot = "the screen saver service answered without a cookie";
        return nullptr;
    }
    result.how = "org.freedesktop.ScreenSaver inhibit";
    return std::make_unique<ScreenSaverCookie> (std::move (bus), cookie);
}
} // namespace

SystemHold::SystemHold (What w, juce::String name) : what (w), who (std::move (name)) {}
SystemHold::~SystemHold() = default;

HoldResult SystemHold::take (const juce::String& why)
{
    if (held != nullptr)
        return result;
    result = {};
    held = what == What::sleep ? holdSleep (who, why, result) : holdScreen (who, why, result);
    result.held = held != nullptr;
    return result;
}

bool SystemHold::release()
{
    const bool was = held != nullptr;
    held.reset();
    return was;
}

} // namespace corvane
