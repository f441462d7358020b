#pragma once
// The command line of corvane-update.
#include "sim/SessionOptions.h"

namespace corvane::cli
{
// The session options (--virtual-module, --fault, --trace, --flash-in, --flash-out) are
// those of every program that offers the virtual module.
struct Options : SessionOptions
{
    enum class Mode { update, info, save, verifyOnly, makeDemo, listPorts, help };
    Mode mode = Mode::help;

    juce::String model;          // one of the eleven model names, as the selector writes it
    juce::File image;            // --file
    juce::File workdir;          // --workdir; without it, found as the window finds its folder
    juce::Array<juce::File> foldersLookedIn; // without --workdir, where Drivers/ was looked for
    juce::File demoDir;          // --make-demo
    int64_t imageSize = -1;      // --image-size; -1: the preset's default
    juce::File saveFile;         // --save
    int64_t offset = 0;          // --offset: the first flash byte saved
    int64_t length = -1;         // --length; -1: up to the end of the sector map
    juce::File backup;           // --backup, for an update
    bool resume = false;         // --resume: continue an interrupted update of the same image
    bool changedOnly = false;    // --changed-only: rewrite only the erase units that differ
    juce::File logJson;          // --log-json
    juce::String port;           // --port: one module of several, by name, --list-ports index or identity
    bool version = false;        // --version: say the release and end (mode help)
};

struct ParseResult
{
    Options options;
    juce::String error; // not empty: a usage error, exit status 2
};

// True for the modes that connect to a module (a session of the workflow).
bool talksToModule (Options::Mode mode);

ParseResult parseArguments (const juce::StringArray& args);
juce::String usageText();

// The models the updater knows, in the selector's order; -1 when unknown. The first
// two letters match in either case, as in the image's file name.
int modelIndexOf (const juce::String& model);
// The selector's text of a model; empty for an index out of range.
juce::String modelName (int index);

} // namespace corvane::cli
