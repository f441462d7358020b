#include "cli/Options.h"
#include "cli/PathChecks.h"
#include "platform/Platform.h"
#include "update/FileProblems.h"
#include "update/FirmwareChecks.h"
#include "update/WorkFolderSearch.h"

#include <CLI/CLI.hpp>

namespace corvane::cli
{
namespace
{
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
    for (const auto& n : modelNames())
        names.add (n.containsChar (' ') ? "\"" + n + "\"" : n);
    return names.joinIntoString (", ");
}

// A list broken after its commas into lines of at most `width` characters, as --help
// shows an option's text.
juce::String wrapped (const juce::String& list, int width)
{
    juce::String text, line;
    for (const auto& item : juce::StringArray::fromTokens (list, ",", "\""))
    {
        const auto piece = item.trim() + ",";
        if (line.isNotEmpty() && line.length() + 1 + piece.length() > width)
        {
            text << line << "\n";
            line.clear();
        }
        line << (line.isEmpty() ? "" : " ") << piece;
    }
    return text + line.dropLastCharacters (1);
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

// The modes as a set, for the modes an option applies to.
using Modes = unsigned;
enum : Modes
{
    updateMode = 1,
    verifyMode = 2,
    infoMode = 4,
    saveMode = 8,
    demoMode = 16,
    portsMode = 32,
    sessionModes = updateMode | verifyMode | infoMode | saveMode, // they talk to a module
    everyMode = 63
};

Modes modeBit (Options::Mode mode)
{
    switch (mode)
    {
        case Options::Mode::update: return updateMode;
        case Options::Mode::verifyOnly: return verifyMode;
        case Options::Mode::info: return infoMode;
        case Options::Mode::save: return saveMode;
        case Options::Mode::makeDemo: return demoMode;
        case Options::Mode::listPorts: return portsMode;
        case Options::Mode::help: break;
    }
    return everyMode; // --help takes everything and ignores it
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

// Takes an option's value into the options; returns the usage error, or an empty text.
using Setter = std::function<juce::String (Options&, const juce::String& value)>;

// One option of the command line: what it is called, what it takes, the modes it goes
// with and what --help says of it.
struct OptionRow
{
    juce::String name;      // "--model"; a short form before it as in "-h,--help"
    juce::String valueName; // empty: a flag
    Modes modes;
    Setter set;             // empty for a flag
    juce::String help;

    juce::String longName() const { return name.fromLastOccurrenceOf (",", false, false); }
};

Setter fileSetter (juce::File Options::*member, const juce::String& name)
{
    return [member, name] (Options& o, const juce::String& value) -> juce::String
    {
        if (value.trim().isEmpty())
            return name + " needs a value, not an empty text";
        o.*member = fileFromArgument (value);
        return {};
    };
}

// The number options of --save: an even number of bytes; --offset may be 0.
Setter flashNumberSetter (int64_t Options::*member, const juce::String& name, bool zeroAllowed)
{
    return [member, name, zeroAllowed] (Options& o, const juce::String& value) -> juce::String
    {
        if (parseFlashNumber (value, zeroAllowed, o.*member))
            return {};
        return name + " takes an even number of bytes, " + (zeroAllowed ? "0" : "2")
             + " to 2147483646, decimal or 0x hex, not \"" + value + "\"";
    };
}

const char* sessionHelp (SessionOption::Kind kind)
{
    switch (kind)
    {
        case SessionOption::Kind::preset:
            return "talk to the built-in virtual module instead of the MIDI ports:\n"
                   "qzt242 (default), qzt242-kp3800, qzt205, s29gl, full-size,\n"
                   "plain-blocks, km52, regular-ping, regular-listed";
        case SessionOption::Kind::fault:
            return "make the virtual module misbehave at the Nth time (default 1)\n"
                   "of what the fault acts on (repeatable, or a comma list):\n"
                   "  drop-packet    the Nth data packet the module sends is lost\n"
                   "  bad-checksum   the Nth block read carries a wrong checksum\n"
                   "                 (without checksums: a flipped bit)\n"
                   "  silence        from the Nth message received on, no answer\n"
                   "  status-03      the Nth status is 03 (failure)\n"
                   "  status-02      the Nth status is 02 (busy), the real one later\n"
                   "  bitflip        the Nth data block programmed gets a bit flipped\n"
                   "  unplug         at the Nth message received the module vanishes\n"
                   "  reject-drivers from the Nth driver check on, every driver fails\n"
                   "  second-module  a second module answers the Nth identify query\n"
                   "  late-reply     the Nth reply comes just after the time-out\n"
                   "  bad-block      every read of the block the Nth read asks for\n"
                   "                 is spoiled\n"
                   "bitflip@N:B flips a bit of byte B (0-4095) of the block;\n"
                   "status-02@N:S gives the real status S seconds later";
        case SessionOption::Kind::trace:
            return "write every SysEx message sent and received to FILE, one line\n"
                   "each: about 7 bytes of text per image byte (1.4 GB for 192 MiB)";
        case SessionOption::Kind::flashIn:
            return "start the virtual module with FILE as its flash (as --flash-out\n"
                   "wrote it), to go on from where an earlier run left it";
        case SessionOption::Kind::flashOut:
            return "after the run, write the virtual module's whole flash to FILE\n"
                   "(erased bytes as FF)";
        case SessionOption::Kind::timing:
            return "the virtual module's pace: instant (default), realistic (as long\n"
                   "as a real module of the preset takes: minutes to hours), or\n"
                   "realistic:N (the same, N times faster)";
    }
    return "";
}

// Every option, in the order --help lists them.
std::vector<OptionRow> optionTable()
{
    std::vector<OptionRow> rows {
        { "--model", "MODEL", updateMode | verifyMode,
          [] (Options& o, const juce::String& value) -> juce::String
          {
              if (value.trim().isEmpty())
                  return "--model needs a value, not an empty text";
              const int index = modelIndexOf (value);
              if (index < 0)
                  return "unknown model \"" + value + "\": the models are " + modelList();
              o.model = modelName (index);
              return {};
          },
          "the module model the image must fit (the first two letters in\neither case):\n" + wrapped (modelList(), 62) },
        { "--file", "IMAGE", updateMode | verifyMode, fileSetter (&Options::image, "--file"),
          "the firmware image (*.bin or *.rom)" },
        { "--backup", "FILE", updateMode, fileSetter (&Options::backup, "--backup"),
          "before the first erase, save every flash byte the update will\n"
          "erase (whole sectors) into FILE, laid out as the image is;\n"
          "the update starts only once the backup is complete. Named\n"
          "for the model (Kp800_backup.bin), it is an image a later\n"
          "update takes, and gives back the whole old flash" },
        { "--info", {}, infoMode, {},
          "say what is connected: port, mode, flash driver, chip, flash\n"
          "type, sector map and \"Dev Ver:\"" },
        { "--save", "FILE", saveMode, fileSetter (&Options::saveFile, "--save"),
          "read the flash into FILE, laid out as --backup lays it out\n"
          "(split flash: the second chip from 0x2000000), from --offset\n"
          "for --length bytes" },
        { "--offset", "BYTES", saveMode, flashNumberSetter (&Options::offset, "--offset", true),
          "the first flash byte --save reads (default 0): an even number\n"
          "of bytes, decimal or 0x hex" },
        { "--length", "BYTES", saveMode, flashNumberSetter (&Options::length, "--length", false),
          "how many bytes --save reads (default: to the flash's end): an\n"
          "even number of bytes, decimal or 0x hex" },
        { "--verify-only", {}, verifyMode, {},
          "run the image's checks, then read back and compare the ranges\n"
          "an update of IMAGE would write; say the first flash offset\n"
          "that differs, or that all agree (exit status 0)" },
        { "--log-json", "FILE", sessionModes, fileSetter (&Options::logJson, "--log-json"),
          "write every event of the run to FILE as JSON, one object per\n"
          "line: connection, status, warnings (code, text), progress\n"
          "(bytes done, total), the result and the exit status" },
        { "--workdir", "DIR", sessionModes, fileSetter (&Options::workdir, "--workdir"),
          "the folder holding Drivers/ and QzDoc/ (default: the current\n"
          "folder, or where the window would look without Drivers/ there)" },
    };
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (const auto& option : sessionOptionList())
        rows.push_back ({ option.name, option.valueName,
                          option.kind == SessionOption::Kind::preset ? sessionModes | demoMode : sessionModes,
                          [option, cwd] (Options& o, const juce::String& value) { return takeSessionOption (o, option, value, cwd); },
                          sessionHelp (option.kind) });
    rows.push_back ({ "--make-demo", "DIR", demoMode, fileSetter (&Options::demoDir, "--make-demo"),
                      "create a demo folder (Drivers/, QzDoc/, an image) for PRESET;\n"
                      "DIR must be new or empty" });
    rows.push_back ({ "--image-size", "BYTES", demoMode,
                      [] (Options& o, const juce::String& value) -> juce::String
                      {
                          if (parseSize (value, o.imageSize))
                              return {};
                          return "--image-size takes 1 to 2147483647 bytes (0x7FFFFFFF), decimal or 0x hex, not \"" + value + "\"";
                      },
                      "size of the demo image, 1 to 2147483647 (decimal or 0x hex)" });
    rows.push_back ({ "--list-ports", {}, portsMode, {},
                      "list the MIDI ports of the operating system; * marks the\n"
                      "ports the updater would try" });
    rows.push_back ({ "-h,--help", {}, everyMode, {}, "say all this and end" });
    rows.push_back ({ "--version", {}, everyMode, {}, "say the release and end" });
    return rows;
}

// The usage lines and what the program does come before the options, the examples and
// the exit status after them.
const char* const helpHead =
    "usage:\n"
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
    "                 [--module-timing TIMING]\n"
    "\n"
    "Updates a Corvane drum module's firmware over MIDI, as the updater window does,\n"
    "working from DIR (default: the current directory), which holds Drivers/ and QzDoc/.\n"
    "QzDoc/ receives two temporary files (Versiontemp.rom, Comparetemp.rom) and the lock\n"
    "Update.lock, which keeps a second run out of the folder while one runs.\n"
    "Every mode that talks to the module first finds it, uploads a flash driver and reads\n"
    "the version in its flash (\"Dev Ver:\"), as an update does; only an update erases or\n"
    "writes.\n";

// CLI11 lays out the options; the rest of the help is the program's own text.
class HelpFormatter final : public CLI::Formatter
{
public:
    HelpFormatter() { column_width (26); }
    std::string make_description (const CLI::App*) const override { return {}; }
    std::string make_usage (const CLI::App*, std::string) const override { return helpHead; }
};

// The table as CLI11 options, each value kept as given, every time it is given.
struct CommandLine
{
    CLI::App app;
    std::vector<OptionRow> rows = optionTable();
    std::vector<CLI::Option*> added;
    std::vector<std::vector<std::string>> values { rows.size() };

    CommandLine()
    {
        app.set_help_flag(); // --help is a row of the table: it ends nothing while parsing
        app.allow_extras();  // what is no option is said as the program says it
        app.formatter (std::make_shared<HelpFormatter>());
        app.footer (helpFoot);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            const std::string help = row.help.toStdString();
            auto* option = row.valueName.isEmpty()
                             ? app.add_flag (row.name.toStdString(), help)
                             : app.add_option (row.name.toStdString(), values[i], help)
                                   ->type_name (row.valueName.toStdString())
                                   ->expected (1)
                                   ->allow_extra_args (false)
                                   ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
            option->group ("Options");
            added.push_back (option);
        }
    }

    size_t count (size_t row) const { return added[row]->count(); }
    size_t countOf (const char* longName) const
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].longName() == longName)
                return count (i);
        return 0;
    }

    static constexpr const char* helpFoot =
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
        "repairs. A second signal stops at once.";
};

// Which mode the given options ask for: none or several is a usage error.
juce::String chooseMode (const CommandLine& line, Options& o)
{
    const bool verify = line.countOf ("--verify-only") != 0;
    const std::pair<Options::Mode, bool> given[] = {
        { Options::Mode::update, ! verify && line.countOf ("--model") + line.countOf ("--file") != 0 },
        { Options::Mode::verifyOnly, verify },
        { Options::Mode::info, line.countOf ("--info") != 0 },
        { Options::Mode::save, line.countOf ("--save") != 0 },
        { Options::Mode::makeDemo, line.countOf ("--make-demo") != 0 },
        { Options::Mode::listPorts, line.countOf ("--list-ports") != 0 },
    };
    int modes = 0;
    for (const auto& [mode, isGiven] : given)
        if (isGiven)
        {
            ++modes;
            o.mode = mode;
        }
    if (modes == 1)
        return {};
    o.mode = Options::Mode::help;
    return modes == 0 ? "nothing to do"
                      : "an update (--model/--file), --verify-only, --info, --save, --make-demo and --list-ports cannot be combined";
}

// The image's name against the model's name rules, as BROWSE checks it once a module is
// connected: a name that does not fit is known before any port opens.
juce::String checkImageName (const Options& o)
{
    if (o.mode != Options::Mode::update && o.mode != Options::Mode::verifyOnly)
        return {};
    const int model = modelIndexOf (o.model);
    const auto name = o.image.getFileName();
    if (checkFirmwareName (name, model, (int32_t) (uint32_t) o.image.getSize()).verdict == NameVerdict::accepted)
        return {};
    return "the image " + escapedName (name) + " does not fit --model " + o.model + ": " + whyRejected (o.image, model);
}

// What the chosen mode still needs, and what may not go with it.
juce::String checkMode (const CommandLine& line, Options& o)
{
    for (size_t i = 0; i < line.rows.size(); ++i)
        if (line.count (i) != 0 && (line.rows[i].modes & modeBit (o.mode)) == 0)
            return line.rows[i].longName() + " does not apply to " + modeOption (o.mode);

    if (o.mode == Options::Mode::update || o.mode == Options::Mode::verifyOnly)
    {
        if (o.model.isEmpty())
            return "--model is missing";
        if (o.image == juce::File())
            return "--file is missing";
    }
    if (talksToModule (o.mode) && ! o.isVirtual()
        && (o.faults.size() > 0 || o.flashIn != juce::File() || o.flashOut != juce::File() || o.pace.realistic))
        return "--fault, --flash-in, --flash-out and --module-timing need --virtual-module";
    return {};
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
    for (int i = 0; i < modelNames().size(); ++i)
    {
        const auto& name = modelNames()[i];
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
    return modelNames()[index]; // empty out of range
}


ParseResult parseArguments (const juce::StringArray& args)
{
    ParseResult r;
    auto& o = r.options;
    o.workdir = juce::File::getCurrentWorkingDirectory();
    CommandLine line;

    // CLI11 would take "--info=x" as --info; a value given to an option that takes none
    // is a mistake to say, not to drop.
    for (const auto& row : line.rows)
        if (row.valueName.isEmpty())
            for (const auto& arg : args)
                if (arg.startsWith (row.longName() + "="))
                {
                    r.error = row.longName() + " takes no value";
                    return r;
                }

    std::vector<std::string> reversed; // as CLI11 takes a list: the last argument first
    for (int i = args.size(); --i >= 0;)
        reversed.push_back (args[i].toStdString());
    try
    {
        line.app.parse (reversed);
    }
    catch (const CLI::ArgumentMismatch&)
    {
        // The arguments ran out where the last option wanted its value.
        r.error = args[args.size() - 1].upToFirstOccurrenceOf ("=", false, false) + " needs a value";
        return r;
    }
    catch (const CLI::ParseError& e)
    {
        r.error = juce::String::fromUTF8 (e.what());
        return r;
    }
    if (! line.app.remaining().empty())
    {
        r.error = "unknown argument \"" + juce::String::fromUTF8 (line.app.remaining().front().c_str()) + "\"";
        return r;
    }
    for (size_t i = 0; i < line.rows.size(); ++i)
        if (line.rows[i].set)
            for (const auto& value : line.values[i])
                if (r.error = line.rows[i].set (o, juce::String::fromUTF8 (value.c_str())); r.error.isNotEmpty())
                    return r;

    if (line.countOf ("--help") + line.countOf ("--version") != 0)
    {
        o.mode = Options::Mode::help;
        o.version = line.countOf ("--help") == 0; // with both, --help
        return r;
    }
    for (size_t i = 0; i < line.rows.size(); ++i)
        if (line.count (i) > 1 && line.rows[i].longName() != "--fault")
        {
            r.error = line.rows[i].longName() + " is given more than once";
            return r;
        }
    if (r.error = chooseMode (line, o); r.error.isNotEmpty())
        return r;
    if (r.error = checkMode (line, o); r.error.isNotEmpty())
        return r;

    if (line.countOf ("--workdir") == 0 && talksToModule (o.mode))
    {
        // As the window does when started from a menu: the current folder, or the first
        // installed folder that holds Drivers/ and QzDoc/.
        const auto search = findWorkFolder (o.workdir);
        o.workdir = search.folder;
        o.foldersLookedIn = search.looked;
    }
    r.error = checkPaths (o);
    if (r.error.isEmpty())
        // Names that are not all text: from here on every file call takes the path it can use.
        for (auto* f : { &o.image, &o.workdir, &o.trace, &o.flashIn, &o.flashOut, &o.saveFile, &o.backup, &o.logJson })
            if (*f != juce::File())
                *f = reachableFile (*f);
    if (r.error.isEmpty())
        r.error = checkImageName (o);
    return r;
}

juce::String usageText()
{
    return juce::String::fromUTF8 (CommandLine().app.help().c_str());
}

} // namespace corvane::cli
