/*
 * Turns the program's arguments into Options or one error text, and builds the text of --help. A
 * single table of option rows feeds both: CLI11 only collects the raw values, and the rows'
 * setters convert them. After that parseArguments chooses the mode, checks the options against it,
 * settles the work folder, and checks the paths and the image's name. The order matters, because
 * later steps read what earlier ones stored; the first error found is the one returned.
 */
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
    // A relative path is taken from the current folder; an absolute one is kept, as getChildFile
    // returns it unchanged.
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// A size from 1 to largestImageSize, decimal or 0x hex. Anything else, however far out
// of range, gets the same answer from the caller.
bool parseSize (const juce::String& text, int64_t& out)
{
    const auto t = text.trim();
    const bool hex = t.startsWithIgnoreCase ("0x");
    // Leading zeros go before the length is tested, so "0x0000000010" counts as two digits and
    // gives 16. A plain "0" leaves no digits, reads as 0 and is refused by the range test.
    const auto digits = (hex ? t.substring (2) : t).trimCharactersAtStart ("0");
    if (t.isEmpty() || (hex && t.length() == 2))
        return false;
    // Ten digits reach at most 0xFFFFFFFFFF or 9999999999, both well inside 64 bits, so the range
    // test below sees the true number and not an overflowed one.
    if (! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789") || digits.length() > 10)
        return false;
    const int64_t value = hex ? digits.getHexValue64() : digits.getLargeIntValue();
    if (value < 1 || value > largestImageSize)
        return false;
    // Written only on success; after a refusal the caller's value is as it was.
    out = value;
    return true;
}

juce::String modelList()
{
    juce::StringArray names;
    // A name with a space is shown in quotes, the way it has to be typed in a shell to stay one
    // argument.
    for (const auto& n : modelNames())
        names.add (n.containsChar (' ') ? "\"" + n + "\"" : n);
    return names.joinIntoString (", ");
}

// A flash offset or length: 0 (when allowed) to 0x7FFFFFFE, decimal or 0x hex, even,
// as the module reads 16-bit words.
bool parseFlashNumber (const juce::String& text, bool zeroAllowed, int64_t& out)
{
    const auto t = text.trim();
    const auto digits = t.startsWithIgnoreCase ("0x") ? t.substring (2) : t;
    // Zero is settled here because parseSize refuses it. "0", "000" and "0x0" all pass when zero
    // is allowed; otherwise they go on to parseSize and fail there.
    if (zeroAllowed && digits.isNotEmpty() && digits.containsOnly ("0"))
    {
        out = 0;
        return true;
    }
    // The evenness test brings the upper limit down from 0x7FFFFFFF to 0x7FFFFFFE. An odd number
    // has already been stored in out when this returns false, so a caller must not use out after a
    // refusal.
    return parseSize (text, out) && out % 2 == 0;
}

// The modes as a set, for the modes an option applies to.
using Modes = unsigned;
// One bit for each mode, so that a row can name several at once: updateMode | verifyMode is 3.
// everyMode is the sum of the six single bits, 1 + 2 + 4 + 8 + 16 + 32 = 63, and has to grow with
// a new mode.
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

// Links the mode chosen for a run to the sets in the option table; checkMode ANDs the two. A mode
// without a case here would fall through to everyMode and accept every option.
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

// Names the mode in checkMode's message, as in "--offset does not apply to --info". An update has
// no option of its own to name, so it is called "an update".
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

// Where --help lists an option.
enum class HelpGroup
{
    modes, // the modes and the options of each
    run,   // every mode that talks to the module
    module // the virtual module
};

// One option of the command line: what it is called, what it takes, the modes it goes
// with and what --help says of it, where.
struct OptionRow
{
    juce::String name;      // "--model"; a short form before it as in "-h,--help"
    juce::String valueName; // empty: a flag
    Modes modes;
    Setter set;             // empty for a flag
    juce::String help;
    // A row that gives no group is listed under the plain "Options:" heading.
    HelpGroup group = HelpGroup::modes;

    // The part after the last comma: "-h,--help" gives "--help". A name without a comma comes back
    // whole, so "--save" stays "--save". countOf and the error texts rely on this form.
    juce::String longName() const { return name.fromLastOccurrenceOf (",", false, false); }
    // As --help shows it: "--save FILE", "-h, --help".
    juce::String shown() const { return name.replace (",", ", ") + (valueName.isEmpty() ? "" : " " + valueName); }
};

// The pointer to a member lets one function serve every option that stores a file. The setter
// outlives this call in the table, so it holds its own copies of the pointer and the name.
Setter fileSetter (juce::File Options::*member, const juce::String& name)
{
    return [member, name] (Options& o, const juce::String& value) -> juce::String
    {
        // An empty text joined to the current folder would name that folder itself, so it is
        // refused before it becomes a path.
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
        // The number goes straight into the option's member. A refused odd number may be left
        // there, which does no harm to the run because the error returned below ends the parse.
        if (parseFlashNumber (value, zeroAllowed, o.*member))
            return {};
        // The lowest number named follows zeroAllowed: 0 for --offset, 2 for --length, the
        // smallest even length that is not empty.
        return name + " takes an even number of bytes, " + (zeroAllowed ? "0" : "2")
             + " to 2147483646, decimal or 0x hex, not \"" + value + "\"";
    };
}

// Every option, in the order --help lists them within their groups.
std::vector<OptionRow> optionTable()
{
    // The modes given in a row decide what checkMode lets through, and the order of the rows
    // decides the order of --help, of the setters and of the errors. Flags have no setter: their
    // effect comes from countOf. A new flag therefore also needs a line in chooseMode, checkMode
    // or parseArguments.
    std::vector<OptionRow> rows {
        { "--model", "MODEL", updateMode | verifyMode,
          [] (Options& o, const juce::String& value) -> juce::String
          {
              if (value.trim().isEmpty())
                  return "--model needs a value, not an empty text";
              const int index = modelIndexOf (value);
              if (index < 0)
                  return "unknown model \"" + value + "\": the models are " + modelList();
              // The name is stored as the model list spells it, not as it was typed, so later
              // lookups and messages use one form.
              o.model = modelName (index);
              return {};
          },
          "the module model the image must fit (the first two letters in either case): " + modelList() },
        { "--file", "IMAGE", updateMode | verifyMode, fileSetter (&Options::image, "--file"),
          "the firmware image (*.bin or *.rom), its name fitting MODEL as BROWSE checks it" },
        { "--backup", "FILE", updateMode, fileSetter (&Options::backup, "--backup"),
          "before the first erase, save every flash byte the update will erase (whole sectors) into FILE, laid out as "
          "an image; the update starts once it is complete. Named for the model (Kp800_old.bin), it gives back the old "
          "flash in a later update" },
        { "--resume", {}, updateMode, {},
          "continue an interrupted update of the same image where it stopped: the record the update keeps in QzDoc/ "
          "names the image, the model and the flash driver, and every block it calls verified is read back and "
          "compared first (the erase units of those that differ are written again with the rest). Without such a record the update "
          "runs whole, as without --resume; without --resume a run that finds one says so and runs whole. Not with "
          "--backup: the flash already holds part of the new image" },
        { "--changed-only", {}, updateMode, {},
          "read each erase unit of the flash first and erase and write only those that differ from the image; a block "
          "all 0xFF in the image is erased and read back, not written. Quicker when little has changed, slower than a "
          "whole update when most has. Goes with --backup" },
        { "--verify-only", {}, verifyMode, {},
          "compare the flash with the ranges an update of IMAGE would write, writing nothing; say the first flash "
          "offset that differs, or that all agree" },
        { "--info", {}, infoMode, {},
          "say what is connected: port, mode, flash driver, chip, flash type, sector map and \"Dev Ver:\", and whether "
          "sleep can be held off during an update" },
        { "--save", "FILE", saveMode, fileSetter (&Options::saveFile, "--save"),
          "read the flash into FILE, laid out as --backup lays it out (split flash: the second chip from 0x2000000), "
          "from --offset for --length bytes" },
        { "--offset", "BYTES", saveMode, flashNumberSetter (&Options::offset, "--offset", true),
          "the first flash byte --save reads (default 0): an even number of bytes, decimal or 0x hex" },
        { "--length", "BYTES", saveMode, flashNumberSetter (&Options::length, "--length", false),
          "how many bytes --save reads (default: to the flash's end): an even number of bytes, decimal or 0x hex" },
        { "--make-demo", "DIR", demoMode, fileSetter (&Options::demoDir, "--make-demo"),
          "create a demo folder (Drivers/, QzDoc/, an image) for the virtual module's PRESET (default qzt242) and say "
          "its model and image; DIR must be new or empty" },
        { "--image-size", "BYTES", demoMode,
          [] (Options& o, const juce::String& value) -> juce::String
          {
              // Odd sizes are fine here, unlike for --offset and --length, so parseSize is used
              // directly.
              if (parseSize (value, o.imageSize))
                  return {};
              return "--image-size takes 1 to 2147483647 bytes (0x7FFFFFFF), decimal or 0x hex, not \"" + value + "\"";
          },
          "size of the demo image, 1 to 2147483647 (decimal or 0x hex)" },
        { "--list-ports", {}, portsMode, {},
          "list the MIDI ports of the operating system (* marks the ports the updater would try), then the modules: "
          "each pair of ports with its index, its mode (updater or regular firmware) and what the system says of its "
          "device, which --port takes" },
        { "-h,--help", {}, everyMode, {}, "say all this and end" },
        { "--version", {}, everyMode, {}, "say the release and end" },
        { "--workdir", "DIR", sessionModes, fileSetter (&Options::workdir, "--workdir"),
          "the folder holding Drivers/ and QzDoc/ (default: the current folder, or where the window would look "
          "without Drivers/ there)", HelpGroup::run },
        { "--port", "PORT", sessionModes,
          [] (Options& o, const juce::String& value) -> juce::String
          {
              if (value.trim().isEmpty())
                  return "--port needs a value, not an empty text";
              // Only trimmed and stored: whether such a port exists cannot be known while the
              // arguments are parsed.
              o.port = value.trim();
              return {};
          },
          "work with this one module of several: its port name (when no other module has it), its index in "
          "--list-ports' modules, or its identity there (what the system says of its device: on Linux \"usb:1-2\", "
          "its USB port path); the other modules are neither opened nor asked. Without --port two modules that answer "
          "end the run (\"There are more than one Flash connected!\"). A module in its regular firmware is followed "
          "into its updater. Several runs, each with its own --port and --workdir, update their modules side by "
          "side; a module another run works with is refused", HelpGroup::run },
        { "--log-json", "FILE", sessionModes, fileSetter (&Options::logJson, "--log-json"),
          "add the run's events to FILE, one JSON object per line: \"start\" (mode, folder, program_version, time "
          "in UTC, model; the image's path, image_bytes and image_sha256), the connection, warnings, \"progress\" (phase, "
          "done, total and, once the update's time left can be estimated, remaining_s in whole seconds; absent before), "
          "\"expected_time\" (seconds, before a whole update of a module whose pace is kept), "
          "\"resume\" and \"skipped\" for --resume and --changed-only, \"other_programs\" (programs, held) when "
          "another program on the module's ports keeps the update from starting, \"sleep_hold\" (held; how, or why "
          "not) before the first erase and \"sleep_released\" at the update's end, the result (--verify-only: \"verified\") and "
          "\"outcome\" (the exit status, the end time in UTC, duration_ms, version_before, version_after and "
          "image_version). A log is appended to, one run after the other; a FILE that is not a log of this program "
          "is left alone (a usage error)", HelpGroup::run },
    };
    // Read once while the table is built and copied into each setter below, so all of these
    // options are given the same folder.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The session options become rows like those above and so go through the same parsing,
    // duplicate and mode checks. Only the preset also goes with --make-demo, whose demo folder is
    // made for it. Each setter copies its option, since the loop's reference is gone by the time
    // the setter runs.
    for (const auto& option : sessionOptionList())
        rows.push_back ({ option.name, option.valueName,
                          option.kind == SessionOption::Kind::preset ? sessionModes | demoMode : sessionModes,
                          [option, cwd] (Options& o, const juce::String& value) { return takeSessionOption (o, option, value, cwd); },
                          sessionOptionHelp (option.kind),
                          // The trace is also of the system's ports.
                          option.kind == SessionOption::Kind::trace ? HelpGroup::run : HelpGroup::module });
    return rows;
}

// The usage lines (the manual page's synopsis: no line of them may be one bracketed
// word alone) and what the program does come before the options; the exit status and
// the examples after them.
const char* const usageLines =
    "usage:\n"
    "  corvane-update --model MODEL --file IMAGE [--backup FILE] [RUN OPTIONS]\n"
    "  corvane-update --model MODEL --file IMAGE --resume [RUN OPTIONS]\n"
    "  corvane-update --model MODEL --file IMAGE --changed-only [RUN OPTIONS]\n"
    "  corvane-update --verify-only --model MODEL --file IMAGE [RUN OPTIONS]\n"
    "  corvane-update --info [RUN OPTIONS]\n"
    "  corvane-update --save FILE [--offset BYTES] [--length BYTES] [RUN OPTIONS]\n"
    "  corvane-update --make-demo DIR [--virtual-module PRESET] [--image-size BYTES]\n"
    "  corvane-update --list-ports\n"
    "  corvane-update --help | --version\n"
    "RUN OPTIONS: [--workdir DIR] [--port PORT] [--log-json FILE]\n"
    "             [--trace FILE] [VIRTUAL MODULE]\n"
    "VIRTUAL MODULE: --virtual-module PRESET [--fault FAULT]... [--flash-in FILE]\n"
    "                [--flash-out FILE] [--module-timing TIMING]\n";

// One entry for each paragraph; usageText wraps each on its own and puts an empty line before it.
// Neighbouring literals join into one, so the comma after a paragraph is what keeps it apart from
// the next.
const char* const description[] = {
    "Updates a Corvane drum module's firmware over MIDI, as the updater window does. It works in DIR (default: the "
    "current folder), which holds the vendor's folders Drivers/ and QzDoc/; QzDoc/ receives two temporary files and "
    "the lock Update.lock, which keeps a second run out of the folder. Every mode that talks to the module first "
    "finds it, uploads a flash driver and reads the version in its flash (\"Dev Ver:\"); only an update erases or "
    "writes.",
    "A file that --save or --backup writes appears only once it is complete (written under another name, renamed at "
    "the end). A module in its regular firmware is told to switch to its updater and the run starts anew: with real "
    "ports as a fresh process of the same command, whose exit status is the whole run's; with --virtual-module it is "
    "restarted in the same process, and the module keeps its mode and flash.",
    "While an update runs, the progress line ends with the time it has left (\"12 min left\", \"45 s left\", "
    "\"1 h 05 min left\"), from the pace this run has measured of each kind of work (erasing, writing, reading); "
    "until each kind still to come has been measured over a few steps, a module updated here before is reckoned at "
    "the pace it kept then (kept in QzDoc/module-pace.json; \"24 min left at the last update's pace\"), another "
    "shows none. Before a whole update such a module says how long this one takes at that pace. Until the first "
    "percent the line says what the module is doing (\"block 1 of 64: erasing and writing\"). An update that was "
    "interrupted (a lost connection, a stop) can be continued with --resume; --changed-only rewrites only what "
    "differs from the image.",
    "Before an update erases anything, it looks whether another program is connected to the module's MIDI ports (a "
    "music program that sends clock to every output, a MIDI monitor): on Linux the ALSA sequencer names it; a sound "
    "server's own bridge (PipeWire, a2j) is not counted. With one there, the run names it and ends with status 2, "
    "having erased nothing: close it (or its connection to the module) and start again. A port of the module's that "
    "another program holds for itself (on Windows any port another program has open) ends the search at once: "
    "\"No module detected\", with a line that names the port.",
    "From its first erase until it ends, however it ends, an update keeps the computer from sleeping: on Linux "
    "with an inhibitor of logind's (sleep and idle, mode block, listed by systemd-inhibit --list as corvane-update), "
    "which the system drops with the process, even after a crash; on Windows with SetThreadExecutionState. Where "
    "there is no system bus or logind refuses, the update goes on all the same: --log-json says so, and --info says "
    "beforehand whether sleep can be held off.",
    "Progress and messages are best effort: the run goes on when nobody reads them. During an erase or a write a "
    "first stop signal (Ctrl-C) lets the block in flight finish, then stops, leaving a half-written flash that a new "
    "update repairs; before anything is erased, and at a second signal, the run stops at once.",
};

// Only the help text: changing a row here does not change what the program returns, so the two
// have to be kept in step by hand.
const HelpRow exitStatuses[] = {
    { "0", "after the success text (an update), after a complete --save or --info, or when --verify-only finds that "
           "all agree" },
    { "1", "after a warning, a difference found by --verify-only, or a run that stopped without a result (said on "
           "standard error)" },
    { "2", "a usage error, said before any port opens, or another program connected to the module's ports, said "
           "before anything is erased" },
    { "3", "the run succeeded, but a file of --log-json, --trace or --flash-out is incomplete (a full disk, an "
           "error of the device; said on standard error)" },
    { "129, 130, 143", "SIGHUP, SIGINT (Ctrl-C) or SIGTERM stopped the run (128 + the signal's number)" },
};

// Bare commands: usageText puts the "$ " in front.
const char* const examples[] = {
    "corvane-update --info",
    "corvane-update --save flash.bin --offset 0x10000 --length 0x20000",
    "corvane-update --verify-only --model Kp800 --file Kp800_V2.00.bin",
    "corvane-update --model Kp800 --file Kp800_V2.00.bin --backup Kp800_old.bin",
    "corvane-update --model Kp800 --file Kp800_V2.00.bin --log-json run.jsonl",
    "corvane-update --model Kp800 --file Kp800_V2.00.bin --resume",
    "corvane-update --model Kp800 --file Kp800_V2.00.bin --port usb:1-2",
    "corvane-update --make-demo demo",
    "corvane-update --info --workdir demo --virtual-module qzt242",
};

// Shared by the three option lists, so that their help texts are laid out alike; the exit statuses
// use a narrower 17.
constexpr int optionColumn = 27;

// The table as CLI11 options, each value kept as given, every time it is given.
struct CommandLine
{
    // The same index stands for the same option in rows, added and values, so these three must
    // keep their order and size together.
    CLI::App app;
    std::vector<OptionRow> rows = optionTable();
    std::vector<CLI::Option*> added;
    // Sized from rows, which therefore has to be declared before it. CLI11 keeps a reference to
    // each inner list it was given, so this outer vector must not be resized once the constructor
    // has run. The list of a flag stays empty.
    std::vector<std::vector<std::string>> values { rows.size() };

    CommandLine()
    {
        app.set_help_flag(); // --help is a row of the table: it ends nothing while parsing
        app.allow_extras();  // what is no option is said as the program says it
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            // Each appearance takes exactly one value, and TakeAll keeps them all instead of
            // failing on a repeat: "--fault a --fault b" leaves two values and a count of 2. That
            // lets --fault repeat while parseArguments words the error for the others. Without the
            // limit to one, an option could swallow the argument after its value.
            auto* option = row.valueName.isEmpty()
                             ? app.add_flag (row.name.toStdString())
                             : app.add_option (row.name.toStdString(), values[i])
                                   ->expected (1)
                                   ->allow_extra_args (false)
                                   ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
            added.push_back (option);
        }
    }

    size_t count (size_t row) const { return added[row]->count(); }
    // How often an option was given, by its long name with the dashes. A name that is in no row
    // gives 0, the same as an option not given, so a misspelt name here goes unnoticed.
    size_t countOf (const char* longName) const
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].longName() == longName)
                return count (i);
        return 0;
    }

    // The options of one group, as --help lists them.
    juce::String helpOf (HelpGroup group) const
    {
        std::vector<HelpRow> table;
        for (const auto& row : rows)
            if (row.group == group)
                table.push_back ({ row.shown(), row.help });
        return helpTable (table, optionColumn);
    }
};

// Which mode the given options ask for: none or several is a usage error.
juce::String chooseMode (const CommandLine& line, Options& o)
{
    const bool verify = line.countOf ("--verify-only") != 0;
    // --verify-only takes --model and --file as well, so these two ask for an update only without
    // it. "--verify-only --model M --file F" is thus one mode, while "--model M --info" is two and
    // an error.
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
            // With several modes given this holds the last of them, which is why the error path
            // below sets it again.
            o.mode = mode;
        }
    if (modes == 1)
        return {};
    // Neither none nor several leaves a mode to run, so the options fall back to help along with
    // the error.
    o.mode = Options::Mode::help;
    return modes == 0 ? "nothing to do"
                      : "an update (--model/--file), --verify-only, --info, --save, --make-demo and --list-ports cannot be combined";
}

// The image's name against the model's name rules, as BROWSE checks it once a module is
// connected: a name that does not fit is known before any port opens.
juce::String checkImageName (const Options& o)
{
    // Only these two modes take an image from the user; the others have no name to check.
    if (o.mode != Options::Mode::update && o.mode != Options::Mode::verifyOnly)
        return {};
    const int model = modelIndexOf (o.model);
    const auto name = o.image.getFileName();
    if (checkFirmwareName (name, model, (int32_t) (uint32_t) o.image.getSize()).verdict == NameVerdict::accepted)
        return {};
    // The name alone seldom tells the user what is wrong, so the reason is worked out and added to
    // the message.
    return "the image " + escapedName (name) + " does not fit --model " + o.model + ": " + whyRejected (o.image, model);
}

// What the chosen mode still needs, and what may not go with it.
juce::String checkMode (const CommandLine& line, Options& o)
{
    // Needs the mode that chooseMode has set. With "--info --offset 2" the row's saveMode (8) and
    // infoMode (4) share no bit, so --offset is refused. Of several misplaced options the first in
    // the table is named, not the first typed.
    for (size_t i = 0; i < line.rows.size(); ++i)
        if (line.count (i) != 0 && (line.rows[i].modes & modeBit (o.mode)) == 0)
            return line.rows[i].longName() + " does not apply to " + modeOption (o.mode);

    // These flags have no setter, so their count is carried into the options here, before the
    // tests below read it.
    o.resume = line.countOf ("--resume") != 0;
    o.changedOnly = line.countOf ("--changed-only") != 0;
    if (o.resume && o.changedOnly)
        return "--resume and --changed-only cannot be combined: a resumed update writes what is left, a changed-only "
               "one reads the whole flash first";
    // A default File stands for an option that was not given, here and in the tests below.
    if (o.resume && o.backup != juce::File())
        return "--backup does not go with --resume: the flash already holds part of the new image, not the old one";
    if (o.mode == Options::Mode::update || o.mode == Options::Mode::verifyOnly)
    {
        // Either of --model and --file is enough to choose an update, and --verify-only needs
        // neither to be chosen, so each has to be asked for here.
        if (o.model.isEmpty())
            return "--model is missing";
        if (o.image == juce::File())
            return "--file is missing";
    }
    // These options shape the virtual module and would mean nothing to a real one. --trace is not
    // among them, as it also follows the system's ports.
    if (talksToModule (o.mode) && ! o.isVirtual()
        && (o.faults.size() > 0 || o.flashIn != juce::File() || o.flashOut != juce::File() || o.pace.realistic))
        return "--fault, --flash-in, --flash-out and --module-timing need --virtual-module";
    return {};
}
} // namespace

// The same four modes as sessionModes in the option table; a new mode that works with a module has
// to be added to both.
bool talksToModule (Options::Mode mode)
{
    return mode == Options::Mode::update || mode == Options::Mode::verifyOnly || mode == Options::Mode::info
        || mode == Options::Mode::save;
}

// Negative for a name that is no model, which the setter of --model tests for.
int modelIndexOf (const juce::String& model) { return modelIndexNamed (model); }

juce::String modelName (int index)
{
    return modelNames()[index]; // empty out of range
}


// A caller has to look at error first: when it is set, options may hold only the part read so far.
// An empty error with the mode help means that --help or --version was asked for.
ParseResult parseArguments (const juce::StringArray& args)
{
    ParseResult r;
    auto& o = r.options;
    // The starting point: the setter of --workdir replaces it, and without that option the search
    // further down begins from it.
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
    // Counts down from the size, so an empty argument list skips the loop and ends later as
    // "nothing to do".
    for (int i = args.size(); --i >= 0;)
        reversed.push_back (args[i].toStdString());
    try
    {
        // ArgumentMismatch is itself a ParseError, so its handler has to come first; after the
        // general one it would never be reached.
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
    // allow_extras lets unknown options and stray words through the parse and gathers them here.
    // The first one is enough to refuse the run, in the program's own words.
    if (! line.app.remaining().empty())
    {
        r.error = "unknown argument \"" + juce::String::fromUTF8 (line.app.remaining().front().c_str()) + "\"";
        return r;
    }
    // The setters run in the order of the table, not of the command line, so of two bad values the
    // one whose row comes first is reported. They also run before --help is looked at: a bad value
    // is an error even beside --help.
    for (size_t i = 0; i < line.rows.size(); ++i)
        if (line.rows[i].set)
            for (const auto& value : line.values[i])
                if (r.error = line.rows[i].set (o, juce::String::fromUTF8 (value.c_str())); r.error.isNotEmpty())
                    return r;

    // Answered before the duplicate, mode and path checks, so --help works beside options that
    // could not run together.
    if (line.countOf ("--help") + line.countOf ("--version") != 0)
    {
        o.mode = Options::Mode::help;
        o.version = line.countOf ("--help") == 0; // with both, --help
        return r;
    }
    // --fault is the one option whose values add up. For another, a second value would silently
    // replace the first, so it is refused instead.
    for (size_t i = 0; i < line.rows.size(); ++i)
        if (line.count (i) > 1 && line.rows[i].longName() != "--fault")
        {
            r.error = line.rows[i].longName() + " is given more than once";
            return r;
        }
    // The mode has to be known before checkMode can test the other options against it.
    if (r.error = chooseMode (line, o); r.error.isNotEmpty())
        return r;
    if (r.error = checkMode (line, o); r.error.isNotEmpty())
        return r;

    if (line.countOf ("--workdir") == 0 && talksToModule (o.mode))
    {
        // As the window does when started from a menu: the current folder, or the first
        // installed folder that holds Drivers/ and QzDoc/.
        const auto search = findWorkFolder (o.workdir);
        // Settled before checkPaths, so that the checks see the folder the run will really use.
        // foldersLookedIn is filled only by this search, not when --workdir names the folder.
        o.workdir = search.folder;
        o.foldersLookedIn = search.looked;
    }
    // Checks the paths as the user gave them; only once they pass are they exchanged for the form
    // the file calls can use.
    r.error = checkPaths (o);
    if (r.error.isEmpty())
        // Names that are not all text: from here on every file call takes the path it can use.
        for (auto* f : { &o.image, &o.workdir, &o.trace, &o.flashIn, &o.flashOut, &o.saveFile, &o.backup, &o.logJson })
            if (*f != juce::File())
                *f = reachableFile (*f);
    // Comes after the exchange of paths because it asks for the image's size, which needs a path
    // the file calls can reach.
    if (r.error.isEmpty())
        r.error = checkImageName (o);
    return r;
}

juce::String usageText()
{
    // Built only for its table of rows; no arguments are parsed with it.
    const CommandLine line;
    juce::String text = usageLines;
    for (const auto* paragraph : description)
        text << "\n" << helpParagraph (paragraph) << "\n";
    // Each group is listed by name, so a new HelpGroup needs a heading and a helpOf call here, or
    // its options are missing from --help.
    text << "\nOptions:\n" << line.helpOf (HelpGroup::modes)
         << "\nRun options (every mode that talks to the module):\n" << line.helpOf (HelpGroup::run)
         << "\nVirtual module (to try the updater without a module):\n" << line.helpOf (HelpGroup::module)
         << "\n" << presetsAndFaultsHelp()
         << "\nExit status:\n" << helpTable (std::vector<HelpRow> (std::begin (exitStatuses), std::end (exitStatuses)), 17)
         << "\nExamples:\n";
    // Each an example line of its own in the manual page too (help2man keeps "$ " lines).
    for (const auto* example : examples)
        text << "  $ " << example << "\n";
    return text;
}

} // namespace corvane::cli
