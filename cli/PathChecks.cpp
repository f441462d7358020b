#include "cli/PathChecks.h"
#include "cli/JsonLog.h"
#include "platform/Platform.h"

namespace corvane::cli
{
namespace
{
// As the system gives the name; bytes that are not text written as \xNN.
juce::String named (const juce::File& f) { return shownName (f); }

// A name whose last part holds bytes that are not text: no file call of the program
// can open it.
bool unreachable (const juce::File& reached) { return holdsBytesNotText (reached.getFullPathName()); }

juce::String notTextFault (const juce::String& what)
{
    return what + ": its name holds bytes that are not text (UTF-8), which this program cannot open; give it another name";
}

// The file of the folder that `out` is, under whatever name; none: an empty file.
juce::File sameFileAmong (const juce::File& out, const juce::File& folder)
{
    if (! out.existsAsFile() || ! folder.isDirectory())
        return {};
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        if (sameFile (out, f))
            return f;
    return {};
}

// Opens the file for writing without changing it (a file made for the probe is
// removed again): the one sure test, whoever runs the program.
bool canWrite (const juce::File& file)
{
    const bool existed = file.exists();
    bool ok = false;
    {
        juce::FileOutputStream probe (file);
        ok = probe.openedOk();
    }
    if (! existed)
        file.deleteFile();
    return ok;
}

bool isInside (const juce::File& file, const juce::File& folder)
{
    return resolvedFile (file).isAChildOf (resolvedFile (folder));
}

juce::String checkImage (const juce::File& shown)
{
    const auto image = reachableFile (shown);
    if (unreachable (image) && ! nameExists (shown))
        return "the image " + named (shown) + " does not exist";
    if (unreachable (image))
        return notTextFault ("the image " + named (shown));
    if (image.isDirectory())
        return "the image " + named (image) + " is a folder, not a file";
    if (! image.existsAsFile())
        return "the image " + named (image) + " does not exist";
    juce::FileInputStream in (image);
    if (! in.openedOk())
        return "the image " + named (image) + " cannot be read";
    return {};
}

juce::String checkWorkFolder (const juce::File& shown)
{
    const auto workdir = reachableFile (shown);
    if (unreachable (workdir) && ! nameExists (shown))
        return "the working folder " + named (shown) + " does not exist";
    if (unreachable (workdir))
        return "the working folder " + named (shown) + " is not a folder";
    if (! workdir.exists())
        return "the working folder " + named (workdir) + " does not exist";
    if (! workdir.isDirectory())
        return "the working folder " + named (workdir) + " is not a folder";
    const auto doc = workdir.getChildFile ("QzDoc");
    if (! doc.isDirectory())
        return "the working folder " + named (workdir)
             + " has no QzDoc folder (it holds the support programs and receives the temporary files)";
    return {};
}

// An output may not replace anything the update reads, nor land among the drivers
// and support programs, where the next run would take it for one of them.
juce::String checkOutput (const char* option, const juce::File& shown, const Options& o)
{
    const auto what = juce::String (option) + " " + named (shown);
    const auto out = reachableFile (shown);
    if (unreachable (out) && ! nameExists (shown.getParentDirectory()))
        return what + ": the folder " + named (shown.getParentDirectory()) + " does not exist";
    if (unreachable (out))
        return notTextFault (what);
    if (out.isDirectory())
        return what + " is a folder, not a file";
    if (o.image != juce::File() && sameFile (out, reachableFile (o.image)))
        return what + " is the image: it would be overwritten";
    const auto workdir = reachableFile (o.workdir);
    for (const char* folder : { "Drivers", "QzDoc" })
    {
        if (isInside (out, workdir.getChildFile (folder)))
            return what + " lies in the working folder's " + folder + "/, which holds what the update reads";
        // Another name of one of its files (a hard link) would overwrite it just the same.
        if (const auto f = sameFileAmong (out, workdir.getChildFile (folder)); f != juce::File())
            return what + " is the file " + folder + "/" + f.getFileName()
                 + " of the working folder under another name: it would be overwritten";
    }
    if (! out.getParentDirectory().isDirectory())
        return what + ": the folder " + named (shown.getParentDirectory()) + " does not exist";
    if (! canWrite (out))
        return what + " cannot be written";
    return {};
}

// --save and --backup write a file beside their target and rename it at the end:
// the folder must take a new file.
juce::String checkRenamedOutput (const char* option, const juce::File& shown, const Options& o)
{
    if (auto e = checkOutput (option, shown, o); e.isNotEmpty())
        return e;
    const auto out = reachableFile (shown);
    const juce::TemporaryFile probe (out);
    bool ok = false;
    {
        juce::FileOutputStream s (probe.getFile());
        ok = s.openedOk();
    }
    if (! ok)
        return juce::String (option) + " " + named (shown) + ": the folder " + named (shown.getParentDirectory())
             + " does not take new files";
    return {};
}

juce::String checkDemoFolder (const juce::File& dir)
{
    const auto reached = reachableFile (dir);
    if (reached.existsAsFile())
        return "--make-demo " + named (dir) + " is a file, not a folder";
    if (reached.isDirectory() && reached.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0)
        return "--make-demo " + named (dir) + " is not empty: give a new or empty folder";
    return {};
}
} // namespace

juce::String checkPaths (const Options& o)
{
    if (o.mode == Options::Mode::makeDemo)
        return checkDemoFolder (o.demoDir);
    if (! talksToModule (o.mode))
        return {};

    const bool withImage = o.mode == Options::Mode::update || o.mode == Options::Mode::verifyOnly;
    if (withImage)
        if (auto e = checkImage (o.image); e.isNotEmpty())
            return e;
    // A folder found by looking elsewhere holds QzDoc/; when none was found, the run says
    // that Drivers/ is missing and where it looked.
    if (o.foldersLookedIn.isEmpty())
        if (auto e = checkWorkFolder (o.workdir); e.isNotEmpty())
            return e;
    if (o.flashIn != juce::File())
    {
        if (unreachable (reachableFile (o.flashIn)))
            return nameExists (o.flashIn) ? notTextFault ("--flash-in " + named (o.flashIn))
                                          : "--flash-in " + named (o.flashIn) + " does not exist";
        if (reachableFile (o.flashIn).isDirectory())
            return "--flash-in " + named (o.flashIn) + " is a folder, not a file";
        if (! reachableFile (o.flashIn).existsAsFile())
            return "--flash-in " + named (o.flashIn) + " does not exist";
    }

    // Every file the run writes: none may be another's, nor the image.
    const std::pair<const char*, juce::File> outputs[] = {
        { "--trace", o.trace }, { "--flash-out", o.flashOut }, { "--log-json", o.logJson },
        { "--save", o.saveFile }, { "--backup", o.backup },
    };
    for (size_t i = 0; i < std::size (outputs); ++i)
        for (size_t j = i + 1; j < std::size (outputs); ++j)
            if (outputs[i].second != juce::File() && outputs[j].second != juce::File()
                && sameFile (reachableFile (outputs[i].second), reachableFile (outputs[j].second)))
                return juce::String (outputs[i].first) + " and " + outputs[j].first + " name the same file "
                     + named (outputs[i].second);
    for (const auto& [option, file] : outputs)
    {
        if (file == juce::File())
            continue;
        const bool renamed = juce::String (option) == "--save" || juce::String (option) == "--backup";
        if (auto e = renamed ? checkRenamedOutput (option, file, o) : checkOutput (option, file, o); e.isNotEmpty())
            return e;
    }
    // The log is appended to: only to a log of this program's.
    if (o.logJson != juce::File())
        if (const auto why = whyNotALog (reachableFile (o.logJson)); why.isNotEmpty())
            return "--log-json " + named (o.logJson) + " " + why + ": give a new file or the log of earlier runs";
    return {};
}

} // namespace corvane::cli
