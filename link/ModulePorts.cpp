/*
 * Groups the MIDI ports of an inner port system into modules and presents a filtered view of them,
 * so the link sees one chosen module or, without a choice, those no other run is known to hold. A
 * choice comes from choose() or restore(), which also take the module's lock; current() then looks
 * the module up afresh in each new listing. getInputNames() and getOutputNames() rebuild the shown
 * index lists, and opening, identity and holder queries translate their index through those lists,
 * so names have to be fetched before an index means anything. moduleSwitched() has to run before
 * the updater's ports appear, because its snapshot is what tells new ports from old.
 */
#include "link/ModulePorts.h"
#include "link/PortNames.h"
#include "platform/PortIdentity.h"

#include <algorithm>

namespace corvane
{
namespace
{
// The updater test comes first because names can pass both tests: an input containing "KM52"
// counts as updater, while an output of the same name falls through to regular firmware.
PortModule::Mode modeOf (const juce::String& name, bool input)
{
    if (input ? portnames::isUpdaterInput (name) : portnames::isUpdaterOutput (name))
        return PortModule::Mode::updater;
    return portnames::isListedModel (name) ? PortModule::Mode::regularFirmware : PortModule::Mode::other;
}

// What groups a port with its module's other ports, and stands for the module in the
// record of the modules before a switch.
juce::String tokenFor (const PortIdentity& identity, const juce::String& name)
{
    // The prefixes keep the two kinds of token apart, so a port name that happens to equal some
    // identity key cannot join that module's group.
    return identity.known() ? "id:" + identity.key : "name:" + name;
}
juce::String tokenOf (const PortModule& m) { return tokenFor (m.identity, m.name); }

juce::String shown (const PortModule& m)
{
    return "\"" + m.name + "\"" + (m.identity.known() ? " (" + m.identity.key + ")" : juce::String());
}
} // namespace

const char* modeText (PortModule::Mode mode)
{
    switch (mode)
    {
        case PortModule::Mode::updater: return "updater";
        case PortModule::Mode::regularFirmware: return "regular firmware";
        case PortModule::Mode::other: return "not named for a module (the ping search asks it)";
    }
    return "";
}

// One pass over the inputs, then one over the outputs. The first port of a group fixes its name,
// identity and mode; later ports only add their index. With inputs A, B and outputs B, A, all
// without identity, the result is A (input 0, output 1) and B (input 1, output 0).
std::vector<PortModule> listModules (MidiPortSystem& ports)
{
    std::vector<PortModule> modules;
    auto add = [&] (const juce::String& name, PortIdentity identity, bool input, int index)
    {
        const auto grouped = tokenFor (identity, name);
        auto found = std::find_if (modules.begin(), modules.end(), [&] (const PortModule& m) { return tokenOf (m) == grouped; });
        if (found == modules.end())
        {
            PortModule m;
            m.identity = identity;
            m.name = name;
            m.mode = modeOf (name, input);
            modules.push_back (m);
            // push_back may reallocate the vector, so the iterator is taken again before it is
            // used.
            found = modules.end() - 1;
        }
        (input ? found->inputs : found->outputs).push_back (index);
    };
    const auto inputs = ports.getInputNames(), outputs = ports.getOutputNames();
    for (int i = 0; i < inputs.size(); ++i)
        add (inputs[i], ports.inputIdentity (i), true, i);
    for (int j = 0; j < outputs.size(); ++j)
        add (outputs[j], ports.outputIdentity (j), false, j);
    return modules;
}

//==== the lock
juce::File ModuleLock::fileFor (const juce::String& key)
{
    // The user's own run folder where there is one; else the temporary folder all share.
    const juce::File runFolder (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}));
    // With the variable unset the File has an empty path, which JUCE's isDirectory() accepts; the
    // absolute path test sends that case to the temporary folder.
    const auto folder = runFolder.isDirectory() && juce::File::isAbsolutePath (runFolder.getFullPathName())
                          ? runFolder
                          : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return folder.getChildFile ("corvane-module-" + fileNamePartOf (key) + ".lock");
}

namespace
{
// A virtual module lives in its run's own process: no other run can reach it.
bool lockable (const juce::String& key) { return key.isNotEmpty() && ! key.startsWith ("virtual:"); }
} // namespace

// False means only that another run holds the module. A key that takes no lock returns true
// without being recorded, so holds() stays false for it. Locks pile up: taking a second module's
// lock does not release the first.
bool ModuleLock::acquire (const juce::String& key)
{
    if (! lockable (key) || holds (key))
        return true;
    ExclusiveFileLock::Result result;
    auto lock = ExclusiveFileLock::tryAcquire (fileFor (key), result);
    if (result == ExclusiveFileLock::Result::heldElsewhere)
        return false;
    if (lock != nullptr) // where no lock file can be made, no other run can hold one either
        locks.push_back (std::move (lock));
    held.add (key);
    return true;
}

// Being static, this cannot see which locks an object of this run already has; refresh() therefore
// asks holds() first.
bool ModuleLock::heldElsewhere (const juce::String& key)
{
    // No file: nobody holds it, and a look makes none (a file stays for each module locked).
    if (! lockable (key) || ! fileFor (key).exists())
        return false;
    ExclusiveFileLock::Result result;
    auto probe = ExclusiveFileLock::tryAcquire (fileFor (key), result);
    return result == ExclusiveFileLock::Result::heldElsewhere;
}

//==== one module chosen
juce::String ChosenModulePorts::choose (const juce::String& text)
{
    const auto modules = listModules (ports);
    std::optional<PortModule> found;
    const auto t = text.trim();
    // Text of digits alone is settled here as an index and is never tried as an identity or a
    // name. With 3 modules "2" picks the last and "3" is refused. More than six digits are refused
    // by length, so a number too large for an int cannot pass as a small index.
    if (t.isNotEmpty() && t.containsOnly ("0123456789"))
    {
        const int index = t.getIntValue();
        if (t.length() > 6 || index >= (int) modules.size())
            return "--port " + t + ": there is no module of that index (--list-ports lists " + juce::String ((int) modules.size())
                 + ")";
        found = modules[(size_t) index];
    }
    if (! found)
    {
        juce::Array<PortIdentity> identities;
        for (const auto& m : modules)
            identities.add (m.identity);
        if (const int at = findIdentity (identities, t); at >= 0)
            found = modules[(size_t) at];
    }
    if (! found)
    {
        std::vector<PortModule> named;
        for (const auto& m : modules)
            if (m.name == t)
                named.push_back (m);
        // A name is compared whole and case-sensitively with each module's name. Several matches
        // are refused rather than the first one taken, since the wrong device could be switched.
        if (named.size() > 1)
        {
            juce::StringArray which;
            for (const auto& m : named)
                which.add (shown (m));
            return "--port \"" + t + "\": " + juce::String ((int) named.size()) + " modules have ports of that name ("
                 + which.joinIntoString (", ") + "): give the index or the identity --list-ports shows";
        }
        if (named.size() == 1)
            found = named.front();
    }
    if (! found)
        return "--port \"" + t + "\": no module has ports of that name, index or identity (--list-ports lists them)";
    // This applies however the module was found: even an index leads to a group whose ports may
    // belong to several devices.
    if (found->ambiguous())
        return "--port \"" + t + "\": the system says nothing of the ports named \"" + found->name
             + "\" beyond their name, and several have it: which is which module cannot be told; connect one at a time";
    if (found->inputs.empty() || found->outputs.empty())
        return "--port \"" + t + "\": the module " + shown (*found) + " has no " + (found->inputs.empty() ? "input" : "output")
             + " port";

    // Starting from an empty Choice drops the switched flag and the snapshot of an earlier choice.
    chosen = {};
    chosen.has = true;
    chosen.key = found->identity.key;
    chosen.name = found->name;
    // A module without identity is locked under its name with "name:" in front; restore() and
    // current() build the key the same way, so runs agree on the lock file.
    const auto lockKey = chosen.key.isNotEmpty() ? chosen.key : "name:" + chosen.name;
    if (! moduleLock.acquire (lockKey))
    {
        // Without the lock there is no choice, so hasChoice() is false again.
        chosen = {};
        return "--port \"" + t + "\": another run of the updater is working with the module " + shown (*found)
             + " (it holds " + ModuleLock::fileFor (lockKey).getFullPathName() + ")";
    }
    return {};
}

// Only the first call after a choice counts. A second snapshot could already contain the restarted
// module, which would then no longer look new.
void ChosenModulePorts::moduleSwitched()
{
    if (! chosen.has || chosen.switched)
        return;
    chosen.switched = true;
    chosen.before.clear();
    for (const auto& m : listModules (ports))
        if (m.mode == PortModule::Mode::updater)
            for (size_t n = 0; n < std::max (m.inputs.size(), (size_t) 1); ++n)
                chosen.before.add (tokenOf (m)); // once per port of a name alone: a second one is new
}

// Looks for the chosen module by key, or by name when it has no key, and after a switch falls back
// to comparing the updater modules with the snapshot. A successful fallback rewrites the choice,
// so the next call finds the module directly.
std::optional<PortModule> ChosenModulePorts::current()
{
    const auto modules = listModules (ports);
    // After a switch, a module known by name alone is accepted only in updater mode, so its old
    // regular port, still listed for a moment, is not taken for the restarted one. A matching key
    // is enough in either mode.
    for (const auto& m : modules)
        if (chosen.key.isNotEmpty() ? m.identity.key == chosen.key : (! m.identity.known() && m.name == chosen.name))
            if (! chosen.switched || m.mode == PortModule::Mode::updater || chosen.key.isNotEmpty())
                return m.ambiguous() ? std::nullopt : std::optional<PortModule> (m);
    if (! chosen.switched)
        return std::nullopt;

    // The module restarted under ports the system gives another identity (or none): the
    // updater modules that were not there before the switch.
    std::vector<PortModule> fresh;
    juce::StringArray seen;
    bool unclear = false;
    for (const auto& m : modules)
    {
        // An updater module locked by another run is that run's own and must not be adopted here.
        if (m.mode != PortModule::Mode::updater || (m.identity.known() && ModuleLock::heldElsewhere (m.identity.key)))
            continue;
        const auto token = tokenOf (m);
        // Tokens are counted, not just looked up, because ports without identity share one token.
        // One "QZTHK MIDI 1" before and two now gives 2 > 1: something is new, but since before is
        // 1 it is unclear which. None before and one now is a plain find.
        const int before = [&] { int n = 0; for (const auto& b : chosen.before) n += b == token ? 1 : 0; return n; }();
        const int now = (int) std::max (m.inputs.size(), (size_t) 1);
        if (now > before)
        {
            fresh.push_back (m);
            unclear = unclear || before > 0; // one more of a name already there: which is new?
        }
    }
    if (fresh.size() == 1 && ! unclear)
    {
        // The new key and name replace the old ones, and the lock is taken under the new key as
        // well, beside the one already held.
        chosen.key = fresh.front().identity.key;
        chosen.name = fresh.front().name;
        moduleLock.acquire (chosen.key.isNotEmpty() ? chosen.key : "name:" + chosen.name);
        problem.clear();
        return fresh.front();
    }
    // No new updater module at all is not reported: the module may still be restarting, and a
    // later call looks again.
    if (! fresh.empty())
    {
        juce::StringArray which;
        for (const auto& m : fresh)
            which.add (shown (m));
        problem = "the module was switched to its updater, but which of the new updater ports are its own cannot be told ("
                + which.joinIntoString (", ")
                + (unclear ? ", beside others of the same name" : juce::String())
                + "): the other modules were left alone; run again with --port naming its updater ports as --list-ports "
                  "shows them";
    }
    return std::nullopt;
}

juce::String ChosenModulePorts::followProblem() { return problem; }

// Both lists are emptied first, so a chosen module that current() cannot find leaves nothing to
// open instead of stale indices.
void ChosenModulePorts::refresh()
{
    shownInputs.clear();
    shownOutputs.clear();
    if (chosen.has)
    {
        if (const auto m = current())
        {
            shownInputs = m->inputs;
            shownOutputs = m->outputs;
        }
        return;
    }
    // No choice: every module but those another run holds.
    for (const auto& m : listModules (ports))
    {
        // Modules without identity are shown regardless, as there is no key to test a lock by.
        if (m.identity.known() && ! moduleLock.holds (m.identity.key) && ModuleLock::heldElsewhere (m.identity.key))
            continue;
        shownInputs.insert (shownInputs.end(), m.inputs.begin(), m.inputs.end());
        shownOutputs.insert (shownOutputs.end(), m.outputs.begin(), m.outputs.end());
    }
    // Grouping can break the port order: a module with inputs 0 and 2 beside one with input 1
    // yields 0, 2, 1. Sorting brings back the inner system's order.
    std::sort (shownInputs.begin(), shownInputs.end());
    std::sort (shownOutputs.begin(), shownOutputs.end());
}

namespace
{
// An index past the end adds an empty string, as StringArray indexing gives, so positions still
// match the shown list if a port vanished since refresh().
juce::StringArray namesAt (const juce::StringArray& all, const std::vector<int>& shown)
{
    juce::StringArray names;
    for (const int i : shown)
        names.add (all[i]);
    return names;
}
} // namespace

juce::StringArray ChosenModulePorts::getInputNames()
{
    refresh();
    return namesAt (ports.getInputNames(), shownInputs);
}

juce::StringArray ChosenModulePorts::getOutputNames()
{
    refresh();
    return namesAt (ports.getOutputNames(), shownOutputs);
}

// The index counts within the list last shown. With shownInputs holding just 2, index 0 opens
// inner input 2 and index 1 gives nullptr.
std::unique_ptr<MidiInputPort> ChosenModulePorts::openInput (int index, MidiInputHandler& handler)
{
    return juce::isPositiveAndBelow (index, (int) shownInputs.size()) ? ports.openInput (shownInputs[(size_t) index], handler)
                                                                      : nullptr;
}

std::unique_ptr<MidiOutputPort> ChosenModulePorts::openOutput (int index)
{
    return juce::isPositiveAndBelow (index, (int) shownOutputs.size()) ? ports.openOutput (shownOutputs[(size_t) index]) : nullptr;
}

PortIdentity ChosenModulePorts::inputIdentity (int index)
{
    return juce::isPositiveAndBelow (index, (int) shownInputs.size()) ? ports.inputIdentity (shownInputs[(size_t) index])
                                                                      : PortIdentity();
}

PortIdentity ChosenModulePorts::outputIdentity (int index)
{
    return juce::isPositiveAndBelow (index, (int) shownOutputs.size()) ? ports.outputIdentity (shownOutputs[(size_t) index])
                                                                       : PortIdentity();
}

PortUsers ChosenModulePorts::portHolders (PortDirection direction, int index)
{
    const auto& shown = direction == PortDirection::input ? shownInputs : shownOutputs;
    return juce::isPositiveAndBelow (index, (int) shown.size()) ? ports.portHolders (direction, shown[(size_t) index]) : PortUsers();
}

juce::String ChosenModulePorts::stateText() const
{
    if (! chosen.has)
        return {};
    auto* state = new juce::DynamicObject();
    // The var takes a reference to the new object, which frees it on return.
    const juce::var kept (state);
    state->setProperty ("key", chosen.key);
    state->setProperty ("name", chosen.name);
    state->setProperty ("switched", chosen.switched);
    juce::Array<juce::var> before;
    for (const auto& b : chosen.before)
        before.add (b);
    state->setProperty ("before", before);
    return juce::JSON::toString (kept, true);
}

// The text is checked in full before the choice is touched. An empty text, which stateText() gives
// without a choice, is refused too. The ports are not consulted here; current() looks for the
// module later.
juce::String ChosenModulePorts::restore (const juce::String& text)
{
    const auto state = juce::JSON::parse (text);
    const auto& before = state["before"];
    if (state.getDynamicObject() == nullptr || ! state["key"].isString() || ! state["name"].isString()
        || ! state["switched"].isBool() || ! before.isArray())
        return "the module chosen before the restart is not said in a form this program reads";
    chosen = {};
    chosen.has = true;
    chosen.key = state["key"].toString();
    chosen.name = state["name"].toString();
    chosen.switched = (bool) state["switched"];
    // Repeated entries are kept, since current() compares counts.
    for (const auto& b : *before.getArray())
        if (b.isString())
            chosen.before.add (b.toString());
    const auto lockKey = chosen.key.isNotEmpty() ? chosen.key : "name:" + chosen.name;
    if (! moduleLock.acquire (lockKey))
        return "another run of the updater took the module \"" + chosen.name + "\" during the restart";
    return {};
}

} // namespace corvane
