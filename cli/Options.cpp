#include "cli/Options.h"

namespace corvane::cli
{
namespace
{
const char* const modelNames[] = { "Kp300", "Kp400", "Kp500", "Kp570", "Zenit 70", "Kp700",
                                   "Kp770", "Kp800", "Kp3400", "Kp3470", "Kp4000" };

juce::File fileFromArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

bool parseSize (const juce::String& text, int64_t& out)
{
    auto t = text.trim();
    if (t.isEmpty())
        return false;
    const bool hex = t.startsWithIgnoreCase ("0x");
    const auto digits = hex ? t.substring (2) : t;
    if (digits.isEmpty() || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789"))
        return false;
    if (digits.length() > (hex ? 15 : 18))
        return false;
    out = hex ? digits.getHexValue64() : digits.getLargeIntValue();
    return out > 0;
}
} // namespace

int modelIndexOf (const juce::String& model)
{
    for (int i = 0; i < (int) std::size (modelNames); ++i)
        if (model == modelNames[i])
            return i;
    return -1;
}

juce::String usageText()
{
    return "usage:\n"
           "  corvane-update --model MODEL --file IMAGE [--workdir DIR]\n"
           "                 [--virtual-module PRESET] [--fault FAULT]... [--trace FILE] [--flash-out FILE]\n"
           "  corvane-update --make-demo DIR [--virtual-module PRESET] [--image-size BYTES]\n"
           "  corvane-update --list-ports\n"
           "  corvane-update --help\n"
           "\n"
           "Updates a Corvane drum module's firmware over MIDI, as the updater window does,\n"
           "working from DIR (default: the current directory), which holds Drivers/ and QzDoc/.\n"
           "\n"
           "  --model MODEL           the module model the image must fit: Kp300, Kp400, Kp500, Kp570,\n"
           "                          \"Zenit 70\", Kp700, Kp770, Kp800, Kp3400, Kp3470 or Kp4000\n"
           "  --file IMAGE            the firmware image (*.bin or *.rom)\n"
           "  --workdir DIR           the folder holding Drivers/ and QzDoc/\n"
           "  --virtual-module PRESET talk to the built-in virtual module instead of the MIDI ports:\n"
           "                          qzt242 (default), qzt242-kp3800, qzt205, s29gl, full-size,\n"
           "                          plain-blocks, km52, regular-ping, regular-listed\n"
           "  --fault FAULT           make the virtual module misbehave, e.g. drop-packet@3,\n"
           "                          bitflip@2, silence@40 (repeatable)\n"
           "  --trace FILE            write every SysEx message sent and received to FILE\n"
           "  --flash-out FILE        after the run, write the virtual module's flash to FILE\n"
           "  --make-demo DIR         create a demo folder (Drivers/, QzDoc/, an image) for PRESET\n"
           "  --image-size BYTES      size of the demo image (decimal or 0x hex)\n"
           "  --list-ports            list the MIDI ports of the operating system; * marks the\n"
           "                          ports the updater would try\n"
           "\n"
           "A module still running its regular firmware is told to switch to its updater and the\n"
           "update starts anew. With real ports corvane-update replaces itself by a fresh run of\n"
           "the same command (same arguments and folder), so its exit status is that of the whole\n"
           "update. With --virtual-module the module lives inside this process: the updater's\n"
           "session is restarted in the same process and the module keeps its mode and flash.\n"
           "\n"
           "Exit status: 0 after the success text, 1 after a warning, 2 for a usage error.\n";
}

ParseResult parseArguments (const juce::StringArray& args)
{
    ParseResult r;
    auto& o = r.options;
    o.workdir = juce::File::getCurrentWorkingDirectory();
    bool sawUpdateOption = false, sawDemo = false, sawList = false, sawHelp = false;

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
        juce::String v;

        if (a == "--help" || a == "-h")
            sawHelp = true;
        else if (a == "--list-ports")
            sawList = true;
        else if (a == "--model")
        {
            if (! value (o.model)) return r;
            sawUpdateOption = true;
        }
        else if (a == "--file")
        {
            if (! value (v)) return r;
            o.image = fileFromArgument (v);
            sawUpdateOption = true;
        }
        else if (a == "--workdir")
        {
            if (! value (v)) return r;
            o.workdir = fileFromArgument (v);
        }
        else if (a == "--virtual-module")
        {
            if (! value (o.preset)) return r;
        }
        else if (a == "--fault")
        {
            if (! value (v)) return r;
            o.faults.add (v);
        }
        else if (a == "--trace")
        {
            if (! value (v)) return r;
            o.trace = fileFromArgument (v);
        }
        else if (a == "--flash-out")
        {
            if (! value (v)) return r;
            o.flashOut = fileFromArgument (v);
        }
        else if (a == "--make-demo")
        {
            if (! value (v)) return r;
            o.demoDir = fileFromArgument (v);
            sawDemo = true;
        }
        else if (a == "--image-size")
        {
            if (! value (v)) return r;
            if (! parseSize (v, o.imageSize))
            {
                r.error = "--image-size needs a positive number of bytes, not \"" + v + "\"";
                return r;
            }
        }
        else
        {
            r.error = "unknown argument \"" + a + "\"";
            return r;
        }
    }

    const int modes = (sawUpdateOption ? 1 : 0) + (sawDemo ? 1 : 0) + (sawList ? 1 : 0);
    if (sawHelp)
    {
        o.mode = Options::Mode::help;
        return r;
    }
    if (modes == 0)
    {
        r.error = "nothing to do";
        return r;
    }
    if (modes > 1)
    {
        r.error = "--make-demo, --list-ports and an update (--model/--file) cannot be combined";
        return r;
    }

    if (sawList)
        o.mode = Options::Mode::listPorts;
    else if (sawDemo)
        o.mode = Options::Mode::makeDemo;
    else
    {
        o.mode = Options::Mode::update;
        if (o.model.isEmpty())
            r.error = "--model is missing";
        else if (modelIndexOf (o.model) < 0)
            r.error = "unknown model \"" + o.model + "\"";
        else if (o.image == juce::File())
            r.error = "--file is missing";
        else if (! o.image.existsAsFile())
            r.error = "the image " + o.image.getFullPathName() + " does not exist";
        else if (! o.workdir.isDirectory())
            r.error = "the working folder " + o.workdir.getFullPathName() + " does not exist";
    }

    if (r.error.isEmpty() && o.preset.isEmpty() && (o.faults.size() > 0 || o.flashOut != juce::File()))
        r.error = "--fault and --flash-out need --virtual-module";
    if (r.error.isEmpty() && o.imageSize >= 0 && o.mode != Options::Mode::makeDemo)
        r.error = "--image-size belongs to --make-demo";
    return r;
}

} // namespace corvane::cli
