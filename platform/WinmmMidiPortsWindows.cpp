// The winmm calls of WinmmMidiPorts. What does not need Windows (the order of the input
// buffers, joining messages, sending in pieces, the bounded waits) is in the pure
// classes it uses, which are tested on every system.
#include "platform/WinmmMidiPorts.h"
#include "platform/BoundedWait.h"
#include "platform/CallbackTargets.h"
#include "platform/MidiPortProblems.h"
#include "platform/PortIdentity.h"
#include "platform/Platform.h"
#include "platform/SysExInput.h"
#include "platform/SysExPieces.h"

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvane
{
static_assert (winmmcode::badDeviceId == MMSYSERR_BADDEVICEID && winmmcode::notEnabled == MMSYSERR_NOTENABLED
               && winmmcode::allocated == MMSYSERR_ALLOCATED
               && winmmcode::invalidHandle == MMSYSERR_INVALHANDLE && winmmcode::noDriver == MMSYSERR_NODRIVER
               && winmmcode::noDevice == MIDIERR_NODEVICE);

struct WinmmMidiPorts::Shared
{
    Settings settings;
    std::mutex lock;
    ProblemReporter reporter;
    ProblemLines lines;
    HeldPorts held;

    // Says a problem once: the same port with the same cause is not said again.
    void report (const juce::String& line)
    {
        if (! lines.firstTime (line))
            return;
        const std::lock_guard<std::mutex> hold (lock);
        if (reporter)
            reporter (line);
    }
};

namespace
{
// The longest message an input joins: the longest reply is 4,694 bytes.
constexpr size_t longestInputMessage = 65536;
// How long the driver has to hand every input buffer back after a reset.
constexpr double inputResetMs = 1000;
// How long a closed port's driver has to make its last call (MIM_CLOSE, MOM_CLOSE),
// which Wine makes from its own thread after the close returned.
constexpr double closeNoticeMs = 1000;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

juce::String inputProblem (const juce::String& name, MMRESULT code)
{
    WCHAR text[MAXERRORLENGTH] {};
    midiInGetErrorTextW (code, text, MAXERRORLENGTH);
    return portProblemLine ("MIDI input", name, (int) code, juce::String (text));
}

juce::String outputProblem (const juce::String& name, MMRESULT code)
{
    WCHAR text[MAXERRORLENGTH] {};
    midiOutGetErrorTextW (code, text, MAXERRORLENGTH);
    return portProblemLine ("MIDI output", name, (int) code, juce::String (text));
}

// The names as JUCE gives them on Windows, so that the ports are known by the same
// names whichever backend lists them: the driver's name, a second one of the same
// name with "-2" after it.
template <typename Caps, typename GetCaps>
juce::StringArray deviceNames (UINT count, GetCaps getCaps)
{
    juce::StringArray names;
    for (UINT i = 0; i < count; ++i)
    {
        Caps caps {};
        if (getCaps (i, &caps, sizeof (caps)) == MMSYSERR_NOERROR)
            names.add (juce::String (caps.szPname));
        else
            names.add (juce::String());
    }
    names.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));
    return names;
}

juce::StringArray inputNames()
{
    return deviceNames<MIDIINCAPSW> (midiInGetNumDevs(), [] (UINT i, MIDIINCAPSW* c, UINT n) { return midiInGetDevCapsW (i, c, n); });
}

juce::StringArray outputNames()
{
    return deviceNames<MIDIOUTCAPSW> (midiOutGetNumDevs(), [] (UINT i, MIDIOUTCAPSW* c, UINT n) { return midiOutGetDevCapsW (i, c, n); });
}

class CriticalSection
{
public:
    CriticalSection() { InitializeCriticalSection (&section); }
    ~CriticalSection() { DeleteCriticalSection (&section); }
    void lock() { EnterCriticalSection (&section); }
    void unlock() { LeaveCriticalSection (&section); }

private:
    CRITICAL_SECTION section;
    JUCE_DECLARE_NON_COPYABLE (CriticalSection)
};

class WinEvent
{
public:
    WinEvent() : handle (CreateEventW (nullptr, FALSE, FALSE, nullptr)) {} // auto-reset
    ~WinEvent()
    {
        if (handle != nullptr)
            CloseHandle (handle);
    }
    HANDLE get() const { return handle; }
    void signal() { SetEvent (handle); }
    void waitUpTo (int ms) { WaitForSingleObject (handle, ms > 0 ? (DWORD) ms : 0); }
    void wait() { WaitForSingleObject (handle, INFINITE); }

private:
    HANDLE handle;
    JUCE_DECLARE_NON_COPYABLE (WinEvent)
};

//==============================================================================
// The driver's side of one input: winmm's calls on its handle and its buffers' headers.
class WinmmInputDriver final : public InputDriver
{
public:
    explicit WinmmInputDriver (int count) : headers ((size_t) count) {}

    int prepare (int slot, uint8_t* memory, size_t bytes) override
    {
        auto& header = headers[(size_t) slot];
        header = {};
        header.lpData = reinterpret_cast<LPSTR> (memory);
        header.dwBufferLength = (DWORD) bytes;
        header.dwUser = (DWORD_PTR) slot; // how the callback names the buffer
        return (int) midiInPrepareHeader (handle, &header, sizeof (header));
    }
    int give (int slot) override
    {
        auto& header = headers[(size_t) slot];
        header.dwBytesRecorded = 0;
        header.dwFlags &= ~(DWORD) MHDR_DONE;
        return (int) midiInAddBuffer (handle, &header, sizeof (header));
    }
    int unprepare (int slot) override { return (int) midiInUnprepareHeader (handle, &headers[(size_t) slot], sizeof (MIDIHDR)); }
    int close() override
    {
        const auto result = midiInClose (handle);
        if (result == MMSYSERR_NOERROR)
            handle = nullptr;
        return (int) result;
    }
    void start() override { midiInStart (handle); }
    void stop() override { midiInStop (handle); }
    void reset() override { midiInReset (handle); }

    HMIDIIN handle = nullptr;
    std::vector<MIDIHDR> headers;
};

// What winmm's input callback may touch: it runs in the driver's context, where only a
// few calls are allowed (a critical section, SetEvent). It notes which buffer came back
// and wakes the port's thread; it never gives a buffer back and never calls the
// handler. The state lives apart from the port so that, should winmm refuse to close,
// the memory the driver may still hold is left to it instead of freed.
struct InputState
{
    InputState (int count, size_t bytes) : input (count, bytes, longestInputMessage), driver (count)
    {
        InitializeCriticalSection (&lock);
        notes.reserve ((size_t) count * 2);
        taken.reserve ((size_t) count * 2);
    }
    ~InputState() { DeleteCriticalSection (&lock); }

    // In the callback: only memory of its own, the critical section and SetEvent.
    void noteReturned (const MIDIHDR* header, bool bad)
    {
        EnterCriticalSection (&lock);
        // Each buffer comes back at most once before it is given again, so the notes
        // never pass the buffers' count; the reserve is twice that.
        if (notes.size() < notes.capacity())
            notes.push_back ({ (int) header->dwUser, (size_t) header->dwBytesRecorded, bad });
        LeaveCriticalSection (&lock);
        wake.signal();
    }

    // MIM_CLOSE: when the port closes, or when its driver closed it (gone). Under Wine it
    // comes from the driver's own thread after midiInClose has returned, so the state
    // lives until it came (closeSeen, set last: nothing here is touched after it).
    void noteClosed()
    {
        if (! closing.load())
            gone.store (true);
        wake.signal();
        settled.signal();
        closeSeen.store (true);
    }

    // On the port's thread: the notes since the last call.
    const std::vector<SysExInput::Returned>& takeNotes()
    {
        taken.clear();
        EnterCriticalSection (&lock);
        notes.swap (taken);
        LeaveCriticalSection (&lock);
        return taken;
    }

    SysExInput input;
    WinmmInputDriver driver;
    CRITICAL_SECTION lock;
    std::vector<SysExInput::Returned> notes, taken;
    WinEvent wake, settled;
    std::atomic<bool> closing { false }, quit { false }, gone { false }, closeSeen { false };
};

// The states the callbacks reach, by the number given to midiInOpen (midiOutOpen) as the
// callback's instance: an open the driver refused, or a port given up, is not among
// them. Never destroyed: a driver may still call as the process ends.
CallbackTargets<InputState, CriticalSection>& inputTargets()
{
    static auto* targets = new CallbackTargets<InputState, CriticalSection>();
    return *targets;
}

void CALLBACK inputCallback (HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
{
    inputTargets().with (instance, [message, param1] (InputState& state) {
        switch (message)
        {
            case MIM_LONGDATA: state.noteReturned (reinterpret_cast<const MIDIHDR*> (param1), false); break;
            case MIM_LONGERROR: state.noteReturned (reinterpret_cast<const MIDIHDR*> (param1), true); break;
            case MIM_CLOSE: state.noteClosed(); break;
            default: break; // MIM_OPEN, short messages and their errors: not the module's protocol
        }
    });
}

class WinmmInputPort final : public MidiInputPort
{
public:
    WinmmInputPort (std::shared_ptr<WinmmMidiPorts::Shared> s, juce::String portName, MidiInputHandler& h)
        : shared (std::move (s)),
          name (std::move (portName)),
          handler (h),
          state (std::make_unique<InputState> (shared->settings.inputBuffers, shared->settings.inputBufferBytes))
    {
    }

    ~WinmmInputPort() override { close(); }

    // The system's error code, 0 when the port is open with every buffer given to it.
    // A refused open leaves nothing the callback can reach: the driver may keep its
    // number (Wine's ALSA driver does), which then names no state.
    MMRESULT open (UINT deviceId)
    {
        target = inputTargets().add (*state);
        const auto result = midiInOpen (&state->driver.handle, deviceId, reinterpret_cast<DWORD_PTR> (&inputCallback),
                                        (DWORD_PTR) target, CALLBACK_FUNCTION);
        if (result != MMSYSERR_NOERROR)
        {
            state->driver.handle = nullptr;
            inputTargets().remove (std::exchange (target, 0));
            return result;
        }
        if (const int code = state->input.open (state->driver); code != 0)
            return (MMRESULT) code; // the destructor gives back what was prepared
        worker = std::thread ([this] { run(); });
        return MMSYSERR_NOERROR;
    }

    juce::String getName() const override { return name; }

    void start() override
    {
        if (state->driver.handle != nullptr)
            state->input.start (state->driver);
    }

    // winmm hands back the buffer being filled (its bytes are kept: a message goes on
    // after the next start); the empty ones stay with the driver.
    void stop() override
    {
        if (state->driver.handle != nullptr)
            state->input.stop (state->driver);
    }

private:
    // The port's own thread: takes the bytes of each buffer that came back, in the order
    // the buffers were given, hands every whole message to the handler, and gives the
    // buffer back to the driver (not while the port closes).
    void run()
    {
        while (! state->quit.load())
        {
            state->wake.wait(); // the callback, or close, wakes it
            takeBack();
        }
        takeBack();
    }

    void takeBack()
    {
        state->input.takeBack (
            state->driver, state->takeNotes(),
            [this] (const uint8_t* data, size_t size) { handler.handleIncomingSysEx (this, data, size); },
            [this] (int code) { shared->report (inputProblem (name, (MMRESULT) code)); });
        if (state->gone.load())
            shared->report ("MIDI input \"" + name + "\" is gone (unplugged?): its driver closed it");
        state->settled.signal();
    }

    // Stop and reset (the driver hands back every buffer), wait until the port's thread
    // took them all back, end that thread, unprepare each buffer, close.
    void close()
    {
        if (state->driver.handle == nullptr)
            return;
        state->closing.store (true);
        state->input.stopForClose (state->driver);
        if (worker.joinable())
        {
            const WaitHooks hooks { nowMs, [this] (int ms) { state->settled.waitUpTo (ms); } };
            waitBounded ([this] { return state->input.allBack(); }, inputResetMs, hooks);
            state->quit.store (true);
            state->wake.signal();
            worker.join();
        }
        const bool released = state->input.release (state->driver);
        if (! released)
            shared->report ("MIDI input \"" + name + "\" did not give its buffers back when closed");
        if (! released)
        {
            // The driver kept a buffer or the port: its memory and the callback's state
            // stay where they are for the rest of the process rather than be freed under it.
            auto* kept = state.release(); // left to the driver on purpose: never freed
            (void) kept;
            return;
        }
        // The callback's last call (MIM_CLOSE) may come after the close returned: it is
        // waited for a while, and a call after that finds nothing.
        const WaitHooks hooks { nowMs, [this] (int ms) { state->settled.waitUpTo (ms); } };
        waitBounded ([this] { return state->closeSeen.load(); }, closeNoticeMs, hooks);
        inputTargets().remove (std::exchange (target, 0));
    }

    std::shared_ptr<WinmmMidiPorts::Shared> shared;
    juce::String name;
    MidiInputHandler& handler;
    std::unique_ptr<InputState> state;
    uintptr_t target = 0; // the state's number among inputTargets(), 0 when not there
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (WinmmInputPort)
};

//==============================================================================
// What an output shares with the driver: its one buffer and header, and the event its
// callback sets when the buffer comes back (MOM_DONE) or the port closed (MOM_CLOSE).
// Kept apart from the port, as the input's state is, to be left to a driver that keeps
// the buffer or may still call.
struct OutputState
{
    MIDIHDR header {};
    std::vector<uint8_t> buffer;
    WinEvent done;
    std::atomic<bool> closeSeen { false };
};

CallbackTargets<OutputState, CriticalSection>& outputTargets()
{
    static auto* targets = new CallbackTargets<OutputState, CriticalSection>(); // never destroyed, as inputTargets()
    return *targets;
}

// In the driver's context: SetEvent only (and the flag, set last).
void CALLBACK outputCallback (HMIDIOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR)
{
    outputTargets().with (instance, [message] (OutputState& state) {
        if (message == MOM_DONE)
            state.done.signal();
        if (message == MOM_CLOSE)
        {
            state.done.signal();
            state.closeSeen.store (true);
        }
    });
}

// An output sends with one buffer, piece after piece.
class WinmmOutputPort final : public MidiOutputPort, private PieceOutput
{
public:
    WinmmOutputPort (std::shared_ptr<WinmmMidiPorts::Shared> s, juce::String portName)
        : shared (std::move (s)), name (std::move (portName))
    {
        limits.pieceBytes = shared->settings.outputPieceBytes;
    }

    ~WinmmOutputPort() override { close(); }

    // As an input's: a refused open leaves nothing the callback can reach.
    MMRESULT open (UINT deviceId)
    {
        target = outputTargets().add (*state);
        const auto result = midiOutOpen (&handle, deviceId, reinterpret_cast<DWORD_PTR> (&outputCallback),
                                         (DWORD_PTR) target, CALLBACK_FUNCTION);
        if (result != MMSYSERR_NOERROR)
        {
            handle = nullptr;
            outputTargets().remove (std::exchange (target, 0));
        }
        return result;
    }

    juce::String getName() const override { return name; }

    void sendSysEx (const uint8_t* data, size_t size) override
    {
        if (handle == nullptr || data == nullptr || size < 2 || data[0] != 0xF0 || data[size - 1] != 0xF7)
            return; // never hand the driver a truncated or unframed message
        if (broken)
            return; // said once already; the link's own time-out ends the operation
        const auto result = sendInPieces (data, size, limits, *this);
        bufferHeld = result.bufferHeld;
        switch (result.outcome)
        {
            case SendResult::Outcome::sent: break;
            case SendResult::Outcome::timedOut:
                shared->report ("MIDI output \"" + name + "\" stopped taking data: a buffer did not come back within "
                                + juce::String (limits.limitFor (limits.pieceBytes == 0 ? size : limits.pieceBytes) / 1000.0, 1)
                                + " s");
                break;
            case SendResult::Outcome::refused:
                shared->report (outputProblem (name, (MMRESULT) result.code));
                broken = isGoneCode (result.code);
                break;
        }
        broken = broken || bufferHeld; // a buffer the driver kept is never reused
    }

private:
    //== PieceOutput: the winmm calls for one piece
    int prepare (const uint8_t* data, size_t size) override
    {
        auto& buffer = state->buffer;
        if (buffer.size() < size)
            buffer.resize (size);
        std::memcpy (buffer.data(), data, size);
        auto& header = state->header;
        header = {};
        header.lpData = reinterpret_cast<LPSTR> (buffer.data());
        header.dwBufferLength = (DWORD) size;
        header.dwBytesRecorded = (DWORD) size;
        return (int) midiOutPrepareHeader (handle, &header, sizeof (header));
    }
    int queue() override { return (int) midiOutLongMsg (handle, &state->header, sizeof (MIDIHDR)); }
    int unprepare() override { return (int) midiOutUnprepareHeader (handle, &state->header, sizeof (MIDIHDR)); }
    void reset() override { midiOutReset (handle); }
    bool isDone() override
    {
        MemoryBarrier();
        return (reinterpret_cast<volatile DWORD&> (state->header.dwFlags) & MHDR_DONE) != 0;
    }
    double nowMs() override { return juce::Time::getMillisecondCounterHiRes(); }
    void sleepUpTo (int ms) override { state->done.waitUpTo (ms); }

    // Reset (the driver hands back what it holds), close, and wait for the driver's last
    // call (MOM_CLOSE, which Wine makes after the close returned), a while: a call after
    // that finds nothing. A buffer the driver kept after a failed send keeps the state
    // for the rest of the process.
    void close()
    {
        if (handle == nullptr)
            return;
        midiOutReset (handle);
        const WaitHooks hooks { [this] { return nowMs(); }, [this] (int ms) { sleepUpTo (ms); } };
        if (bufferHeld && waitBounded ([this] { return isDone(); }, limits.resetMs, hooks) && unprepare() == 0)
            bufferHeld = false;
        const bool closed = midiOutClose (handle) == MMSYSERR_NOERROR;
        handle = nullptr;
        if (! closed || bufferHeld)
            shared->report ("MIDI output \"" + name + "\" did not give its buffer back when closed");
        if (! closed || bufferHeld)
        {
            auto* kept = state.release(); // left to the driver on purpose: never freed
            (void) kept;
            return;
        }
        waitBounded ([this] { return state->closeSeen.load(); }, closeNoticeMs, hooks); // then a call finds nothing
        outputTargets().remove (std::exchange (target, 0));
    }

    std::shared_ptr<WinmmMidiPorts::Shared> shared;
    juce::String name;
    PieceLimits limits;
    std::unique_ptr<OutputState> state = std::make_unique<OutputState>();
    uintptr_t target = 0; // the state's number among outputTargets(), 0 when not there
    HMIDIOUT handle = nullptr;
    bool broken = false;
    bool bufferHeld = false;

    JUCE_DECLARE_NON_COPYABLE (WinmmOutputPort)
};

} // namespace

//==============================================================================
WinmmMidiPorts::Settings WinmmMidiPorts::systemSettings()
{
    Settings settings;
    if (runsUnderWine())
        settings.outputPieceBytes = 0;
    return settings;
}

WinmmMidiPorts::WinmmMidiPorts() : WinmmMidiPorts (systemSettings()) {}

WinmmMidiPorts::WinmmMidiPorts (const Settings& settings) : shared (std::make_shared<Shared>())
{
    shared->settings = settings;
    if (shared->settings.inputBuffers < 2)
        shared->settings.inputBuffers = 2;
    if (shared->settings.inputBufferBytes < 64)
        shared->settings.inputBufferBytes = 64;
}

WinmmMidiPorts::~WinmmMidiPorts() = default;

void WinmmMidiPorts::setProblemReporter (ProblemReporter reporter)
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    shared->reporter = std::move (reporter);
}

juce::StringArray WinmmMidiPorts::getInputNames() { return inputNames(); }
juce::StringArray WinmmMidiPorts::getOutputNames() { return outputNames(); }
PortIdentity WinmmMidiPorts::inputIdentity (int index) { return index >= 0 ? winmmPortIdentity (true, (unsigned) index) : PortIdentity(); }
PortIdentity WinmmMidiPorts::outputIdentity (int index) { return index >= 0 ? winmmPortIdentity (false, (unsigned) index) : PortIdentity(); }

// A port index is the device's number in winmm's list, as the names are listed.
std::unique_ptr<MidiInputPort> WinmmMidiPorts::openInput (int index, MidiInputHandler& handler)
{
    const auto names = inputNames();
    if (! juce::isPositiveAndBelow (index, names.size()))
        return nullptr;
    auto port = std::make_unique<WinmmInputPort> (shared, names[index], handler);
    const auto result = openRefusal (true, (int) port->open ((UINT) index), runsUnderWine());
    shared->held.noteOpen (true, names[index], result);
    if (result != MMSYSERR_NOERROR)
    {
        shared->report (inputProblem (names[index], (MMRESULT) result));
        return nullptr;
    }
    return port;
}

std::unique_ptr<MidiOutputPort> WinmmMidiPorts::openOutput (int index)
{
    const auto names = outputNames();
    if (! juce::isPositiveAndBelow (index, names.size()))
        return nullptr;
    auto port = std::make_unique<WinmmOutputPort> (shared, names[index]);
    const auto result = port->open ((UINT) index);
    shared->held.noteOpen (false, names[index], (int) result);
    if (result != MMSYSERR_NOERROR)
    {
        shared->report (outputProblem (names[index], result));
        return nullptr;
    }
    return port;
}

// winmm does not say who holds a port, only that its open failed for that.
PortUsers WinmmMidiPorts::portHolders (PortDirection direction, int index)
{
    const bool input = direction == PortDirection::input;
    const auto names = input ? inputNames() : outputNames();
    PortUsers users;
    users.held = juce::isPositiveAndBelow (index, names.size()) && shared->held.isHeld (input, names[index]);
    return users;
}

} // namespace corvane
