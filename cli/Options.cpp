#include "cli/Options.h"
#include "cli/PathChecks.h"
#include "platform/Platform.h"
#include "update/WorkFolderSearch.h"

#include <map>

namespace corvane::cli
{
namespace
{
const char* const modelNames[] = { "Kp300", "Kp400", "Kp500", "Kp570", "Zenit 70", "Kp700",
                                   "Kp770", "Kp800", "Kp3400", "Kp3470", "Kp4000" };

constexpr int64_t largestImageSize = 0x7FFFFFFF; // the updater counts image bytes in 32 bits

juce::File fileFromArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// A size from 1 to largestImageSize, decimal or 0x hex. Anything else, however far out
// of range, gets the same answer from the caller.
bool parseSize (const juce::String& text, int64_t& out)
{
    const auto t = text.trim();
    const bool hex = t.startsWithIgnoreCase ("0x");
    const auto digits = (hex ? t.substring (2) : t).trimCharactersAtStart ("0");
    if (t.isEmpty() || (hex && t.length() == 2))
        return false;
    if (! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789") || digits.length() > 10)
        return false;
    const int64_t value = hex ? digits.getHexValue64() : digits.getLargeIntValue();
    if (value < 1 || value > largestImageSize)
        return false;
    out = value;
    return true;
}

juce::String modelList()
{
    juce::StringArray names;
    for (const auto* n : modelNames)
        names.add (juce::String (n).containsChar (' ') ? "\"" + juce::String (n) + "\"" : juce::String (n));
    return names.joinIntoString (", ");
}

// A flash offset or length: 0 (when allowed) to 0x7FFFFFFE, decimal or 0x hex, even,
// as the module reads 16-bit words.
bool parseFlashNumber (const juce::String& text, bool zeroAllowed, int64_t& out)
{
    const auto t = text.trim();
    const auto digits = t.startsWithIgnoreCase ("0x") ? t.substring (2) : t;
    if (zeroAllowed && digits.isNotEmpty() && digits.containsOnly ("0"))
    {
        out = 0;
        return true;
    }
    return parseSize (text, out) && out % 2 == 0;
}

// The options that go with a session against a module, whatever it does.
bool sessionOption (const juce::String& option)
{
    for (const char* o : { "--workdir", "--virtual-module", "--fault", "--trace", "--flash-in", "--flash-out", "--log-json" })
        if (option == o)
            return true;
    return false;
}

// Which options each mode takes; --help takes everything and ignores it.
bool appliesTo (const juce::String& option, Options::Mode mode)
{
    switch (mode)
    {
        case Options::Mode::update:
            return sessionOption (option) || option == "--model" || option == "--file" || option == "--backup";
        case Options::Mode::verifyOnly:
            return sessionOption (option) || option == "--model" || option == "--file" || option == "--verify-only";
        case Options::Mode::info:
            return sessionOption (option) || option == "--info";
        case Options::Mode::save:
            return sessionOption (option) || option == "--save" || option == "--offset" || option == "--length";
        case Options::Mode::makeDemo:
            return option == "--make-demo" || option == "--virtual-module" || option == "--image-size";
        case Options::Mode::listPorts:
            return option == "--list-ports";
        case Options::Mode::help:
            return true;
    }
    return false;
}

const char* modeOption (Options::Mode mode)
{
    switch (mode)
    {
        case Options::Mode::makeDemo: return "--make-demo";
        case Options::Mode::listPorts: return "--list-ports";
        case Options::Mode::info: return "--info";
        case Options::Mode::save: return "--save";
        case Options::Mode::verifyOnly: return "--verify-only";
        case Options::Mode::update:
        case Options::Mode::help: break;
    }
    return "an update";
}
} // namespace

bool talksToModule (Options::Mode mode)
{
    return mode == Options::Mode::update || mode == Options::Mode::verifyOnly || mode == Options::Mode::info
        || mode == Options::Mode::save;
}

int modelIndexOf (const juce::String& model)
{
    // As a file name is matched to a model: the first two letters in either case,
    // the rest as written; "Zenit 70" also without its blank.
    for (int i = 0; i < (int) std::size (modelNames); ++i)
    {
        const juce::String name (modelNames[i]);
        if (model.length() == name.length() && model.substring (0, 2).equalsIgnoreCase (name.substring (0, 2))
            && model.substring (2) == name.substring (2))
            return i;
    }
    const auto zenit = model.substring (1);
    if (model.isNotEmpty() && juce::String ("Zz").containsChar (model[0]) && (zenit == "enit 70" || zenit == "enit70"))
        return modelIndexOf ("Zenit 70");
    return -1;
}

juce::String modelName (int index)
{
    return index >= 0 && index < (int) std::size (modelNames) ? juce::String (modelNames[index]) : juce::String();
}

juce::String usageText()
{
    return "usage:\n"
           "  corvane-update --model MODEL --file IMAGE [--backup FILE] [SESSION OPTIONS]\n"
           "  corvane-update --info [SESSION OPTIONS]\n"
           "  corvane-update --save FILE [--offset BYTES] [--length BYTES] [SESSION OPTIONS]\n"
           "  corvane-update --verify-only --model MODEL --file IMAGE [SESSION OPTIONS]\n"
           "  corvane-update --make-demo DIR [--virtual-module PRESET] [--image-size BYTES]\n"
           "  corvane-update --list-ports\n"
           "  corvane-update --help\n"
           "  corvane-update --version\n"
           "SESSION OPTIONS: [--workdir DIR] [--log-json FILE] [--virtual-module PRESET]\n"
           "                 [--fault FAULT]... [--trace FILE] [--flash-in FILE] [--flash-out FILE]\n"
           "\n"
           "Updates a Corvane drum module's firmware over MIDI, as the updater window does,\n"
           "working from DIR (default: the current directory), which holds Drivers/ and QzDoc/.\n"
           "QzDoc/ receives two temporary files (Versiontemp.rom, Comparetemp.rom) and the lock\n"
           "Update.lock, which keeps a second run out of the folder while one runs.\n"
           "Every mode that talks to the module first finds it, uploads a flash driver and reads\n"
           "the version in its flash (\"Dev Ver:\"), as an update does; only an update erases or\n"
           "writes.\n"
           "\n"
           "  --model MODEL           the module model the image must fit: Kp300, Kp400, Kp500, Kp570,\n"
           "                          \"Zenit 70\", Kp700, Kp770, Kp800, Kp3400, Kp3470 or Kp4000\n"
           "                          (the first two letters in either case)\n"
           "  --file IMAGE            the firmware image (*.bin or *.rom)\n"
           "  --backup FILE           before the first erase, save every flash byte the update will\n"
           "                          erase (whole sectors) into FILE, laid out as the image is;\n"
           "                          the update starts only once the backup is complete. Named\n"
           "                          for the model (Kp800_backup.bin), it is an image a later\n"
           "                          update takes, and gives back the whole old flash\n"
           "  --info                  say what is connected: port, mode, flash driver, chip, flash\n"
           "                          type, sector map and \"Dev Ver:\"\n"
           "  --save FILE             read the flash into FILE, laid out as --backup lays it out\n"
           "                          (split flash: the second chip from 0x2000000), from --offset\n"
           "                          (default 0) for --length bytes (default: to the flash's end)\n"
           "  --offset, --length      even numbers of bytes, decimal or 0x hex\n"
           "  --verify-only           run the image's checks, then read back and compare the ranges\n"
           "                          an update of IMAGE would write; say the first flash offset\n"
           "                          that differs, or that all agree (exit status 0)\n"
           "  --log-json FILE         write every event of the run to FILE as JSON, one object per\n"
           "                          line: connection, status, warnings (code, text), progress\n"
           "                          (bytes done, total), the result and the exit status\n"
           "  --workdir DIR           the folder holding Drivers/ and QzDoc/\n"
           "  --virtual-module PRESET talk to the built-in virtual module instead of the MIDI ports:\n"
           "                          qzt242 (default), qzt242-kp3800, qzt205, s29gl, full-size,\n"
           "                          plain-blocks, km52, regular-ping, regular-listed\n"
           "  --fault FAULT[@N]       make the virtual module misbehave at the Nth time (default 1)\n"
           "                          of what the fault acts on (repeatable, or a comma list):\n"
           "                            drop-packet    the Nth data packet the module sends is lost\n"
           "                            bad-checksum   the Nth block read carries a wrong checksum\n"
           "                                           (without checksums: a flipped bit)\n"
           "                            silence        from the Nth message received on, no answer\n"
           "                            status-03      the Nth status is 03 (failure)\n"
           "                            status-02      the Nth status is 02 (busy), the real one later\n"
           "                            bitflip        the Nth data block programmed gets a bit flipped\n"
           "                            unplug         at the Nth message received the module vanishes\n"
           "                            reject-drivers from the Nth driver check on, every driver fails\n"
           "                            second-module  a second module answers the Nth identify query\n"
           "                            late-reply     the Nth reply comes just after the time-out\n"
           "                            bad-block      every read of the block the Nth read asks for\n"
           "                                           is spoiled\n"
           "                          bitflip@N:B flips a bit of byte B (0-4095) of the block\n"
           "  --trace FILE            write every SysEx message sent and received to FILE, one line\n"
           "                          each: about 7 bytes of text per image byte (1.4 GB for 192 MiB)\n"
           "  --flash-in FILE         start the virtual module with FILE as its flash (as --flash-out\n"
           "                          wrote it), to go on from where an earlier run left it\n"
           "  --flash-out FILE        after the run, write the virtual module's whole flash to FILE\n"
           "                          (erased bytes as FF)\n"
           "  --make-demo DIR         create a demo folder (Drivers/, QzDoc/, an image) for PRESET;\n"
           "                          DIR must be new or empty\n"
           "  --image-size BYTES      size of the demo image, 1 to 2147483647 (decimal or 0x hex)\n"
           "  --list-ports            list the MIDI ports of the operating system; * marks the\n"
           "                          ports the updater would try\n"
           "\n"
           "Examples:\n"
           "  corvane-update --info\n"
           "  corvane-update --save flash.bin --offset 0x10000 --length 0x20000\n"
           "  corvane-update --verify-only --model Kp800 --file Kp800_V2.00.bin\n"
           "  corvane-update --model Kp800 --file Kp800_V2.00.bin --backup Kp800_backup.bin\n"
           "  corvane-update --model Kp800 --file Kp800_V2.00.bin --log-json run.jsonl\n"
           "  corvane-update --make-demo demo && corvane-update --info --workdir demo --virtual-module qzt242\n"
           "\n"
           "A file that --save or --backup writes appears only once it is complete: it is written\n"
           "beside its place under another name and renamed at the end; after a failure an\n"
           "existing file of that name is left as it was.\n"
           "\n"
           "A module still running its regular firmware is told to switch to its updater and the\n"
           "run starts anew. With real ports corvane-update replaces itself by a fresh run of\n"
           "the same command (same arguments and folder), so its exit status is that of the whole\n"
           "run. With --virtual-module the module lives inside this process: the updater's\n"
           "session is restarted in the same process and the module keeps its mode and flash.\n"
           "\n"
           "Progress and messages are best effort: the run goes on when nobody reads them.\n"
           "Exit status: 0 after the success text (an update), after a complete --save or --info,\n"
           "or when --verify-only finds that all agree; 1 after a warning, a difference found by\n"
           "--verify-only, or a run that stopped without a result (said on standard error); 2 for\n"
           "a usage error; 3 when the run itself succeeded but a file given with --log-json,\n"
           "--trace or --flash-out could not be written completely (a full disk, an error of the\n"
           "device; said on standard error); 130, 143 or 129 when SIGINT (Ctrl-C), SIGTERM or\n"
           "SIGHUP stopped the run (128 + the signal's number).\n"
           "\n"
           "A signal before anything is erased stops the run at once, and the module is left as\n"
           "it was. During an erase or a write the first signal lets the block in flight finish\n"
           "and then stops: the module then holds a half-written flash, which a new update\n"
           "repairs. A second signal stops at once.\n";
}

ParseResult parseArguments (const juce::StringArray& args)
{
    ParseResult r;
    auto& o = r.options;
    o.workdir = juce::File::getCurrentWorkingDirectory();
    std::map<juce::String, int> seen; // option -> how often given

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto value = [&] (juce::String& out) -> bool
        {
            if (i + 1 >= args.size())
            {
                r.error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto nonEmpty = [&] (juce::String& out) -> bool
        {
            if (! value (out))
                return false;
            if (out.trim().isEmpty())
            {
                r.error = a + " needs a value, not an empty text";
                return false;
            }
            return true;
        };
        juce::String v;
        const juce::String option = a == "-h" ? juce::String ("--help") : a;
        ++seen[option];

        if (option == "--help" || option == "--version" || option == "--list-ports" || option == "--info" || option == "--verify-only")
            continue;
        if (option == "--model")
        {
            if (! nonEmpty (v)) return r;
            const int index = modelIndexOf (v);
            if (index < 0)
            {
                r.error = "unknown model \"" + v + "\": the models are " + modelList();
                return r;
            }
            o.model = modelName (index);
        }
        else if (option == "--file")
        {
            if (! nonEmpty (v)) return r;
            o.image = fileFromArgument (v);
        }
        else if (option == "--workdir")
        {
            if (! nonEmpty (v)) return r;
            o.workdir = fileFromArgument (v);
        }
        else if (option == "--virtual-module")
        {
            if (! nonEmpty (o.preset)) return r;
        }
        else if (option == "--fault")
        {
            if (! value (v)) return r;
            if (v.removeCharacters (", \t").isEmpty())
            {
                r.error = "--fault needs a fault such as drop-packet@3, not an empty text";
                return r;
            }
            o.faults.add (v);
        }
        else if (option == "--trace")
        {
            if (! nonEmpty (v)) return r;
            o.trace = fileFromArgument (v);
        }
        else if (option == "--flash-in")
        {
            if (! nonEmpty (v)) return r;
            o.flashIn = fileFromArgument (v);
        }
        else if (option == "--flash-out")
        {
            if (! nonEmpty (v)) return r;
            o.flashOut = fileFromArgument (v);
        }
        else if (option == "--make-demo")
        {
            if (! nonEmpty (v)) return r;
            o.demoDir = fileFromArgument (v);
        }
        else if (option == "--save")
        {
            if (! nonEmpty (v)) return r;
            o.saveFile = fileFromArgument (v);
        }
        else if (option == "--backup")
        {
            if (! nonEmpty (v)) return r;
            o.backup = fileFromArgument (v);
        }
        else if (option == "--log-json")
        {
            if (! nonEmpty (v)) return r;
            o.logJson = fileFromArgument (v);
        }
        else if (option == "--offset" || option == "--length")
        {
            if (! value (v)) return r;
            const bool isOffset = option == "--offset";
            if (! parseFlashNumber (v, isOffset, isOffset ? o.offset : o.length))
            {
                r.error = option + " takes an even number of bytes, " + (isOffset ? "0" : "2")
                        + " to 2147483646, decimal or 0x hex, not \"" + v + "\"";
                return r;
            }
        }
        else if (option == "--image-size")
        {
            if (! value (v)) return r;
            if (! parseSize (v, o.imageSize))
            {
                r.error = "--image-size takes 1 to 2147483647 bytes (0x7FFFFFFF), decimal or 0x hex, not \"" + v + "\"";
                return r;
            }
        }
        else
        {
            r.error = "unknown argument \"" + a + "\"";
            return r;
        }
    }

    if (seen.count ("--help") + seen.count ("--version") != 0)
    {
        o.mode = Options::Mode::help;
        o.version = seen.count ("--help") == 0; // with both, --help
        return r;
    }
    for (const auto& [option, count] : seen)
        if (count > 1 && option != "--fault")
        {
            r.error = option + " is given more than once";
            return r;
        }

    const bool verify = seen.count ("--verify-only") != 0;
    const bool update = ! verify && seen.count ("--model") + seen.count ("--file") != 0;
    const Options::Mode candidates[] = { Options::Mode::update, Options::Mode::verifyOnly, Options::Mode::info,
                                         Options::Mode::save, Options::Mode::makeDemo, Options::Mode::listPorts };
    const bool given[] = { update, verify, seen.count ("--info") != 0, seen.count ("--save") != 0,
                           seen.count ("--make-demo") != 0, seen.count ("--list-ports") != 0 };
    int modes = 0;
    for (size_t i = 0; i < std::size (candidates); ++i)
        if (given[i])
        {
            ++modes;
            o.mode = candidates[i];
        }
    if (modes == 0)
    {
        o.mode = Options::Mode::help;
        r.error = "nothing to do";
        return r;
    }
    if (modes > 1)
    {
        o.mode = Options::Mode::help;
        r.error = "an update (--model/--file), --verify-only, --info, --save, --make-demo and --list-ports cannot be combined";
        return r;
    }

    for (const auto& [option, count] : seen)
        if (! appliesTo (option, o.mode))
        {
            r.error = option + " does not apply to " + modeOption (o.mode);
            return r;
        }

    if (o.mode == Options::Mode::update || o.mode == Options::Mode::verifyOnly)
    {
        if (o.model.isEmpty())
            r.error = "--model is missing";
        else if (o.image == juce::File())
            r.error = "--file is missing";
    }
    if (seen.count ("--workdir") == 0 && talksToModule (o.mode))
    {
        // As the window does when started from a menu: the current folder, or the first
        // installed folder that holds Drivers/ and QzDoc/.
        const auto search = findWorkFolder (o.workdir);
        o.workdir = search.folder;
        o.foldersLookedIn = search.looked;
    }
    if (r.error.isEmpty() && talksToModule (o.mode) && o.preset.isEmpty()
        && (o.faults.size() > 0 || o.flashIn != juce::File() || o.flashOut != juce::File()))
        r.error = "--fault, --flash-in and --flash-out need --virtual-module";
    if (r.error.isEmpty())
        r.error = checkPaths (o);
    if (r.error.isEmpty())
        // Names that are not all text: from here on every file call takes the path it can use.
        for (auto* f : { &o.image, &o.workdir, &o.trace, &o.flashIn, &o.flashOut, &o.saveFile, &o.backup, &o.logJson })
            if (*f != juce::File())
                *f = reachableFile (*f);
    return r;
}

} // namespace corvane::cli
