// Covers: cli/ConsoleView.cpp, cli/Options.cpp, cli/RunSession.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp, platform/Platform.cpp, platform/PlatformLinux.cpp, platform/SleepHoldLinux.cpp
// --save, --verify-only and --backup with a module that misbehaves while they read,
// in this process with time simulated (SessionRig.h): a read that fails never leaves a
// file of the target's name or an "agree", and one that recovers gives exact bytes.
#include "SessionRig.h"
#include "support/OlderImage.h"

namespace corvane::cli
{
using namespace rig;

namespace
{
enum class Mode
{
    save,
    verify,
    backup
};

Options taskFor (Mode mode, const juce::File& work)
{
    auto o = updateTask();
    if (mode == Mode::save)
    {
        o.mode = Options::Mode::save;
        o.saveFile = work.getChildFile ("saved.bin");
        o.length = 0x100000;
    }
    else if (mode == Mode::verify)
        o.mode = Options::Mode::verifyOnly;
    else
        o.backup = work.getChildFile ("Kp800_backup.bin");
    return o;
}

std::vector<uint8_t> bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return std::vector<uint8_t> (p, p + block.getSize());
}

std::vector<uint8_t> olderImage (size_t size)
{
    auto spec = test::olderImageSpec();
    spec.size = (int64_t) size;
    return makeImageBytes (spec);
}
} // namespace

TEST (ModeFaults, AFailedReadLeavesNoFileAndNoAgreementARecoveredOneExactBytes)
{
    // Silent from the second read request of the mode's own on (the version read's
    // comes first), found in a run without faults.
    auto silentInChain = [] (Mode mode)
    {
        Rig probe ("qzt242");
        probe.startFlash = bytesOf (probe.demo.image);
        probe.task = taskFor (mode, probe.work);
        const auto t = Trace::of (probe);
        const auto secondRead = findReadRequest (t, findReadRequest (t, findReadRequest (t, 0) + 1) + 1);
        return ModuleFault { FaultKind::silence, t.hostMessageNumber (secondRead) };
    };
    const ModuleFault silenceInSave = silentInChain (Mode::save), silenceInVerify = silentInChain (Mode::verify),
                      silenceInBackup = silentInChain (Mode::backup);
    // The version read fetches the first block: the third is the mode's second.
    const ModuleFault dropped { FaultKind::dropPacket, 3 }, badChecksum { FaultKind::badChecksum, 3 },
        badBlock { FaultKind::badBlock, 3 };

    // The context names the cause and the file the read is for, never the scratch file it goes through.
    auto noResponse = [] (const char* cause, const char* forWhat)
    { return "Device has no response!\n  " + juce::String (cause) + " while reading the flash at 0x0 " + forWhat + "\n"; };
    const char* const silent = "the module stopped answering";
    const char* const spoiled = "a read block kept arriving spoiled";
    // Without checksums a save or backup reads each block until two copies agree: a
    // spoiled copy costs one read more, a block spoiled anew in every copy ends the read
    // after the two and ten more, as a block whose checksum never fits does.
    const juce::String noTwoAlike ("corvane-update: the module sends its read blocks without checksums, and 12 reads of the "
                                   "131072 bytes at flash 0x0 gave no two copies alike: what it sends cannot be trusted\n");
    struct Case
    {
        const char* name;
        const char* preset;
        Mode mode;
        std::vector<ModuleFault> faults;
        bool completes;
        juce::String errorStart; // of a read that fails
        int readRequests;        // of a save that completes (the version read's included); 0: not counted
        int extraCopies;         // of a save or backup without checksums that completes
    };
    const Case cases[] = {
        { "save, silent", "qzt242", Mode::save, { silenceInSave }, false, noResponse (silent, "for saved.bin"), 0, 0 },
        { "save, a block never intact", "qzt242", Mode::save, { badBlock }, false, noResponse (spoiled, "for saved.bin"), 0, 0 },
        { "save, a packet lost", "qzt242", Mode::save, { dropped }, true, {}, 0, 0 },
        { "save, a bad checksum", "qzt242", Mode::save, { badChecksum }, true, {}, 1 + 256 + 1, 0 },
        { "save, nothing wrong: each block once", "qzt242", Mode::save, {}, true, {}, 1 + 256, 0 },
        { "verify, silent", "qzt242", Mode::verify, { silenceInVerify }, false, noResponse (silent, "to compare it"), 0, 0 },
        { "verify, a block never intact", "qzt242", Mode::verify, { badBlock }, false, noResponse (spoiled, "to compare it"), 0, 0 },
        { "verify, a packet lost", "qzt242", Mode::verify, { dropped }, true, {}, 0, 0 },
        { "verify, a bad checksum", "qzt242", Mode::verify, { badChecksum }, true, {}, 0, 0 },
        { "backup, silent", "qzt242", Mode::backup, { silenceInBackup }, false, noResponse (silent, "for Kp800_backup.bin"), 0, 0 },
        { "backup, a block never intact", "qzt242", Mode::backup, { badBlock }, false, noResponse (spoiled, "for Kp800_backup.bin"), 0, 0 },
        { "backup, a bad checksum", "qzt242", Mode::backup, { badChecksum }, true, {}, 0, 0 },
        { "plain save, nothing wrong: each block twice", "plain-blocks", Mode::save, {}, true, {}, 1 + 2 * 256, 0 },
        { "plain save, one spoiled copy", "plain-blocks", Mode::save, { badChecksum }, true, {}, 1 + 2 * 256 + 32, 1 },
        { "plain save, a block spoiled in every copy", "plain-blocks", Mode::save, { badBlock }, false, noTwoAlike, 0, 0 },
        { "plain backup, one spoiled copy", "plain-blocks", Mode::backup, { badChecksum }, true, {}, 0, 1 },
        { "plain backup, a block spoiled in every copy", "plain-blocks", Mode::backup, { badBlock }, false, noTwoAlike, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.preset);
        const auto image = bytesOf (rig.demo.image);
        // The module holds the image for a verify (that agrees when nothing goes wrong),
        // an older one otherwise (what a backup must give back).
        rig.startFlash = c.mode == Mode::verify ? image : olderImage (image.size());
        rig.task = taskFor (c.mode, rig.work);
        const auto target = c.mode == Mode::save ? rig.task.saveFile : rig.task.backup;
        if (c.mode == Mode::save)
        {
            ASSERT_TRUE (target.replaceWithText ("what was there")); // kept when the save fails
        }

        const auto outcome = rig.run (c.faults);
        const auto out = rig.outputText(), err = rig.errorText();
        EXPECT_EQ (outcome, c.completes ? Outcome::succeeded : Outcome::failed) << out << err;
        EXPECT_TRUE (rig.work.findChildFiles (juce::File::findFiles, false, "*temp*").isEmpty());
        EXPECT_LE (rig.secondsTaken, 30.0);

        if (c.completes)
        {
            if (c.mode == Mode::verify)
            {
                EXPECT_TRUE (out.contains ("The flash agrees with the image: 1048576 bytes (0x100000) compared in 8 blocks."));
            }
            else
            {
                EXPECT_EQ (bytesOf (target), rig.startFlash);
            }
            if (c.mode == Mode::backup)
            {
                EXPECT_EQ (rig.module->readFlash (0, image.size()), image); // then updated
            }
            if (c.readRequests > 0)
            {
                EXPECT_EQ (rig.module->framesSeen (modulewire::HostFrame::readRequest), c.readRequests);
            }
            if (! rig.config.checksumMode && c.mode != Mode::verify)
            {
                EXPECT_TRUE (out.contains ("without checksums: every block was read twice and kept once two copies agreed ("
                                           + juce::String (c.extraCopies) + " more copies read where two differed)."))
                    << out;
            }
            continue;
        }
        EXPECT_TRUE (err.startsWith (c.errorStart)) << err;
        EXPECT_FALSE (out.contains ("agrees"));
        EXPECT_FALSE (out.contains (successStart));
        if (c.mode == Mode::save)
        {
            EXPECT_EQ (target.loadFileAsString(), "what was there");
            EXPECT_TRUE (err.endsWith ("corvane-update: nothing was saved; " + target.getFullPathName() + " is left as it was.\n"));
        }
        if (c.mode == Mode::backup)
        {
            EXPECT_FALSE (target.exists());
            EXPECT_TRUE (err.contains ("corvane-update: the backup is not complete: the update was not started and the "
                                      "module was not changed.\n"));
            EXPECT_EQ (rig.module->readFlash (0, image.size()), rig.startFlash); // nothing erased
            EXPECT_EQ (rig.module->framesSeen (modulewire::HostFrame::sectorErase), 0);
        }
    }
}

// A range beyond the driver's sector map, or an image that no route takes: said at
// once, with nothing read into a file and nothing written to the module.
TEST (ModeFaults, WhatCannotBeReadIsSaidBeforeAnyRead)
{
    {
        Rig rig ("qzt242");
        rig.task = taskFor (Mode::save, rig.work);
        rig.task.offset = 0xFF0000;
        rig.task.length = 0x20000;
        EXPECT_EQ (rig.run(), Outcome::failed);
        EXPECT_EQ (rig.errorText(), "corvane-update: --save: the range 0xFF0000 to 0x1010000 does not lie inside the flash "
                                    "driver's sector map, which ends at 0x1000000\n");
        EXPECT_FALSE (rig.task.saveFile.exists());
    }
    {
        Rig rig ("qzt242");
        rig.renameChip ("QZT300");
        rig.task = taskFor (Mode::verify, rig.work);
        EXPECT_EQ (rig.run(), Outcome::failed);
        EXPECT_TRUE (rig.errorText().endsWith ("has no update route for an image of 1048576 bytes.\nNothing was compared.\n"))
            << rig.errorText();
        EXPECT_FALSE (rig.outputText().contains ("agrees"));
        EXPECT_EQ (rig.module->highestWrittenEnd(), 0u);
    }
}

} // namespace corvane::cli
