#pragma once
// The virtual-module session that the three programs offer for trying without a module:
// a preset with faults and a wire trace, a flash it starts with and a flash written out
// when the run ends; and the one reading of its options that all three share.
#include "sim/ModulePresets.h"
#include <juce_core/juce_core.h>

#include <vector>

namespace corvane
{
struct VirtualSession;

struct SessionOptions
{
    juce::String preset;      // empty: no virtual module, the operating system's ports
    juce::StringArray faults; // --fault, repeatable, each one fault or a comma list
    juce::File trace;         // --trace: every SysEx message on the bus
    juce::File flashIn;       // --flash-in: the flash the module starts with
    juce::File flashOut;      // --flash-out: the module's whole flash, written at the end
    ModulePace pace;          // --module-timing: instant, or the real module's pace (sped up)

    bool isVirtual() const { return preset.isNotEmpty(); }
    // The options given besides the preset, as they would be typed (for saying what a
    // program ignored when it has no virtual module to give them to).
    juce::StringArray moduleOptionWords() const;
};

// One session option as the programs' option tables list it. The names are the same in
// every program but the preset's: corvane-module-sim, which is nothing but the module,
// calls it --preset; the others --virtual-module.
struct SessionOption
{
    enum class Kind { preset, fault, trace, flashIn, flashOut, timing };
    Kind kind;
    const char* name;
    const char* valueName;
};

// Every session option; `presetName` names the preset's.
std::vector<SessionOption> sessionOptionList (const char* presetName = "--virtual-module");

//==== what the programs' --help says of the virtual module, in the same words in each
// One row of a help table: the option as typed ("--fault FAULT") and what it does.
struct HelpRow
{
    juce::String name;
    juce::String text;
};
// The rows as every program's --help lays them out: each name indented by two, its text
// from `column` on (on the next line when the name is longer), wrapped at 79 characters.
// Breaks in a text are kept; a quoted part ("Zenit 70") is not broken.
juce::String helpTable (const std::vector<HelpRow>& rows, int column);
// A paragraph of --help: its words in lines of at most 79 characters, without a last break.
juce::String helpParagraph (const juce::String& text);
// What --help says of a session option. The preset's text suits --virtual-module; the
// virtual module's own program says its own.
juce::String sessionOptionHelp (SessionOption::Kind kind);
// The presets (each with the model it stands for) and the faults, each a section of
// its own with a heading, as help2man makes subsections of them.
juce::String presetsAndFaultsHelp();

// Takes `value` for `option`, a file relative to `base`. Returns the usage error when the
// value can be nothing the option takes (an empty text), else an empty text.
juce::String takeSessionOption (SessionOptions& options, const SessionOption& option, const juce::String& value,
                                const juce::File& base);

// The session options taken out of a command line, whatever else it holds.
struct SessionArguments
{
    SessionOptions options;
    juce::StringArray others;  // the arguments that are no session option, in their order
    juce::StringArray refused; // each session option refused, with its value, as typed
    juce::String error;        // the first refusal's reason; empty when none
};
SessionArguments takeSessionArguments (const juce::StringArray& args, const juce::File& base,
                                       const char* presetName = "--virtual-module");

// What keeps the preset and the faults from making a module; empty when nothing does.
juce::String checkVirtualModule (const SessionOptions& options);

// Opens the virtual module of `options` on its bus: its preset and faults, the trace,
// and the flash it starts with. False with the reason when one of them cannot be had.
bool openVirtualModule (VirtualSession& session, const SessionOptions& options, juce::String& error);

// Ends the session's traffic: waits until its bus is quiet and writes --flash-out. False
// with the reason when the flash could not be written whole. The caller closes the
// session after looking at what else it wrote (the trace).
bool finishVirtualModule (VirtualSession& session, const SessionOptions& options, juce::String& error);

} // namespace corvane
