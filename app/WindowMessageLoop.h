#pragma once
// The window's message loop: MessagePump's instead of JUCE's own.
#include "app/LoopWake.h"
#include "platform/MessagePump.h"

#include <juce_events/juce_events.h>

namespace corvane
{
// JUCE's loop sleeps in poll() whenever no message waits, so each reply of the module
// costs the message thread a sleep and a wake-up, and a whole update through the window
// took about twice as long as through corvane-update. MessagePump looks for the next
// message before it sleeps while messages come fast, and sleeps at once when the window
// is idle.
//
// JUCE's main() runs initialiseApp() and then its own loop until the quit message; it
// offers no other hook between the two, so the loop runs at the end of initialiseApp()
// until quit() is asked. JUCE's loop then handles what was posted up to the quit
// message, as it always did, and the application shuts down as before.
// JUCEApplication's own initialiseApp() is private and adds only the macOS menu bar to
// its base's, so the base's is called; this program is built for Linux and Windows.
#if JUCE_MAC
 #error "WithMessagePump leaves out JUCEApplication's macOS menu bar"
#endif
template <class Application>
class WithMessagePump : public Application
{
public:
    bool initialiseApp() override
    {
        if (! juce::JUCEApplicationBase::initialiseApp())
            return false;
        MessagePump pump (MessagePump::LookAhead::whileFast);
        const LoopWake wake; // the quit's own wake-up, see LoopWake.h
        const auto& messages = *juce::MessageManager::getInstance();
        while (! messages.hasStopMessageBeenSent())
            pump.dispatchNext();
        return true;
    }
};

} // namespace corvane
