#pragma once
// The modules on a port system, and one of them chosen (--port).
//
// A module is the input and the output of one device: ports are grouped by what the
// system says of their device (PortIdentity), and where it says nothing, by their name.
// ChosenModulePorts is a port system that shows the link one module's pair of ports and
// nothing else, so the search never opens, asks or switches another module; it follows
// that module when it restarts under its updater's port names. Without a choice it shows
// every module but those that another run holds (the module lock, ModuleLock).
#include "link/MidiPorts.h"
#include "platform/ExclusiveFileLock.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane
{
struct PortModule
{
    PortIdentity identity; // empty key: the system says nothing beyond the name
    juce::String name;     // the input's name (the output's when there is no input)
    std::vector<int> inputs, outputs;
    enum class Mode
    {
        updater,         // named for the module's updater
        regularFirmware, // named for a listed model
        other            // any other port: reached by the ping search only, if a module at all
    } mode = Mode::other;
    // Several inputs or outputs of this name and no identity: the system cannot tell them apart.
    bool ambiguous() const { return ! identity.known() && (inputs.size() > 1 || outputs.size() > 1); }
};

// The modules in the order of their first port (inputs first).
std::vector<PortModule> listModules (MidiPortSystem& ports);
const char* modeText (PortModule::Mode mode);

// The lock that keeps two runs off one module, as the folder's lock keeps them off one
// folder: a file per module identity in the user's run folder ($XDG_RUNTIME_DIR) or the
// system's temporary folder, named from the identity by fileNamePartOf. A virtual
// module ("virtual:N") is its run's own and takes no lock.
class ModuleLock
{
public:
    static juce::File fileFor (const juce::String& key);
    // True when this object holds the module `key` (besides any it held), or the key is
    // empty (nothing to lock).
    bool acquire (const juce::String& key);
    bool holds (const juce::String& key) const { return held.contains (key); }
    // Another run holds the module (tried without keeping it).
    static bool heldElsewhere (const juce::String& key);

private:
    std::vector<std::unique_ptr<ExclusiveFileLock>> locks;
    juce::StringArray held;
};

class ChosenModulePorts final : public MidiPortSystem
{
public:
    explicit ChosenModulePorts (MidiPortSystem& inner) : ports (inner) {}
    MidiPortSystem& inner() { return ports; }

    // Chooses the module `text` names: an index of listModules(), an identity key, or a
    // port name that only one module has. The error says why none is chosen. The
    // chosen module's lock is taken; held by another run, that is the error.
    juce::String choose (const juce::String& text);
    bool hasChoice() const { return chosen.has; }
    PortModule chosenModule() { return current().value_or (PortModule()); }

    // The module was told to switch to its updater: it reappears under new ports. It is
    // found again by its identity where the system keeps one across the restart;
    // otherwise it is the one updater module that was not there before the switch.
    void moduleSwitched();
    // When the module cannot be told among the new ports: what the run says. Empty otherwise.
    juce::String followProblem();

    // The choice as text, for the fresh process of a relaunch (restore() takes it back).
    juce::String stateText() const;
    juce::String restore (const juce::String& state);

    // Without a choice: the lock of the module the link settled on, once it is known.
    bool lockLinked (const juce::String& key) { return hasChoice() || moduleLock.acquire (key); }

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputHandler& handler) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    PortIdentity inputIdentity (int index) override;
    PortIdentity outputIdentity (int index) override;
    PortUsers portHolders (PortDirection direction, int index) override;

private:
    struct Choice
    {
        bool has = false;
        juce::String key, name; // key empty: the system says nothing; chosen by its name alone
        bool switched = false;
        juce::StringArray before; // the updater modules (keys or names) there before the switch
    };
    std::optional<PortModule> current();
    // The ports shown, as indices into the inner lists, taken anew with each list.
    void refresh();

    MidiPortSystem& ports;
    Choice chosen;
    ModuleLock moduleLock;
    std::vector<int> shownInputs, shownOutputs;
    juce::String problem;
};

} // namespace corvane
