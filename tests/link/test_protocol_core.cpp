// Covers: link/EventCodes.h, link/ProtocolCore.cpp, link/Replies.cpp, link/SysEx.cpp, link/TransferEngine.cpp, sim/DemoFiles.cpp, sim/ModuleWire.cpp
// The protocol core on its own: calls, the module's replies and timer ticks in, the
// actions it asks for out. No bus, module, timer or file: the image and the read
// target are memory, and each conversation is a table of steps.
#include "link/EventCodes.h"
#include "link/ProtocolCore.h"
#include "sim/DemoFiles.h"
#include "sim/ModuleWire.h"
#include "support/PatternBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace corvane::test
{
namespace
{
using Bytes = std::vector<uint8_t>;
using Kind = CoreAction::Kind;

// A flat copy of a CoreAction that can be compared and printed. The values and bytes default to
// zero and empty, so a helper names just the parts its kind uses, and the rest are still checked.
struct Act
{
    Kind kind;
    int32_t value1 = 0, value2 = 0, value3 = 0;
    Bytes bytes {};
    // Every field counts, including those an expected action leaves alone: timer (500) matches a
    // startTimer of 500 only if its other two values are 0 and it carries no bytes.
    bool operator== (const Act& o) const
    {
        return kind == o.kind && value1 == o.value1 && value2 == o.value2 && value3 == o.value3 && bytes == o.bytes;
    }
};

// Lets a failed comparison of two action lists print readable names instead of raw memory.
std::ostream& operator<< (std::ostream& os, const Act& a)
{
    // Indexed by the number of the kind, so the order must follow CoreAction::Kind. A kind added
    // there without a name here would be mislabelled or read past the end of the array.
    static const char* names[] = { "send", "startTimer", "stopTimer", "post", "sleep", "closeLink", "closeImage" };
    os << names[(int) a.kind] << "(" << a.value1 << "," << a.value2 << "," << a.value3;
    if (! a.bytes.empty()) // a frame: its command and size say which one it is
        os << ", cmd " << (a.bytes.size() > 5 ? (int) a.bytes[5] : -1) << ", " << a.bytes.size() << " bytes";
    return os << ")";
}

using Acts = std::vector<Act>;

// The expected bytes come from the sysex builders rather than from literals, so a conversation
// checks which frame goes out and with which arguments, not how the builders lay out its bytes.
Act frame (const std::function<void (sysex::Frame&)>& build)
{
    sysex::Frame f;
    build (f);
    return { Kind::send, 0, 0, 0, f.toVector() };
}
Act writeAddress (int32_t a) { return frame ([=] (sysex::Frame& f) { sysex::buildWriteAddress (f, a); }); }
Act readRequest (int32_t a) { return frame ([=] (sysex::Frame& f) { sysex::buildReadRequest (f, a); }); }
Act sectorErase (int32_t a) { return frame ([=] (sysex::Frame& f) { sysex::buildSectorErase (f, a); }); }
Act command05 (int v) { return frame ([=] (sysex::Frame& f) { sysex::buildCommand05 (f, v); }); }
Act driverUpload() { return frame ([] (sysex::Frame& f) { sysex::buildDriverUpload (f); }); }
Act acknowledge() { return frame ([] (sysex::Frame& f) { sysex::buildPacketAcknowledge (f); }); }
Act dataBlock (const Bytes& block)
{
    // The builder is handed a bare pointer and cannot see the length, so a block of the wrong size
    // has to be caught here. The check does not stop the test; it only reports.
    EXPECT_EQ (block.size(), (size_t) sysex::blockSize);
    return frame ([&] (sysex::Frame& f) { sysex::buildDataBlock (f, block.data()); });
}
Act timer (int ms) { return { Kind::startTimer, ms }; }
Act stop() { return { Kind::stopTimer }; }
// The event code travels in value1, so the event's own two values land in value2 and value3.
Act post (int code, int v1 = 0, int v2 = 0) { return { Kind::post, code, v1, v2 }; }

// The module stopped answering: event 42, and the link is given up.
const Acts failed = { post (event::noResponse), stop(), { Kind::sleep, 10 }, { Kind::closeLink }, { Kind::closeImage } };

// The caller keeps from + count within b.size(); nothing checks it here. For example, slice
// (image, 0x1000, 0x800) gives bytes 0x1000 to 0x17FF.
Bytes slice (const Bytes& b, size_t from, size_t count)
{
    return Bytes (b.begin() + (std::ptrdiff_t) from, b.begin() + (std::ptrdiff_t) (from + count));
}
Bytes concat (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

struct MemoryFiles : TransferFiles
{
    bool imageBytes (int64_t offset, uint8_t* dst, size_t count) override
    {
        if (offset < 0 || (size_t) offset + count > image.size())
            return false;
        std::copy_n (image.begin() + offset, count, dst);
        return true;
    }
    bool readTargetOpen() const override { return targetOpen; }
    bool appendToReadTarget (const uint8_t* data, size_t count) override
    {
        if (! targetOpen || refuseAppends)
            return false;
        target.insert (target.end(), data, data + count);
        return true;
    }
    bool closeReadTarget() override
    {
        targetOpen = false;
        return true;
    }
    bool closeCompletedRead (int64_t bytes) override
    {
        completedBytes = bytes;
        return closeReadTarget();
    }

    Bytes image;
    bool targetOpen = false;
    int64_t completedBytes = -1; // the length a completed read gave, when one completed
    bool refuseAppends = false;
    Bytes target;
};

struct Output : LinkedOutput
{
    bool outputLinked() const override { return linked; }
    bool linked = true;
};

// A core with an output linked and, unless asked otherwise, a driver of four 8 KiB
// sectors uploaded.
struct Rig
{
    explicit Rig (bool withSectors = true)
    {
        if (withSectors)
        {
            core.uploadDriver (makeDriverBytes (DriverSpec { { { 8, 4 } }, "chip", "flash", {} }));
            const auto ok = modulewire::statusReply (0);
            core.receive (ok.data(), ok.size());
            take();
        }
    }

    // Copies the pending actions and clears them in the core, so each call returns only what
    // happened since the one before.
    Acts take()
    {
        Acts out;
        for (const auto& a : core.actions())
            out.push_back ({ a.kind, a.value1, a.value2, a.value3, a.bytes });
        core.clearActions();
        return out;
    }

    MemoryFiles files;
    Output output;
    ProtocolCore core { files, output };
};

using Input = std::function<void (Rig&)>;

// One step of a conversation: what goes in, and the actions expected out.
struct Step
{
    const char* what;
    Input in;
    Acts out;
};

Input reply (Bytes message)
{
    // The closure owns the message. The tables are built from temporaries and played later, so a
    // reference would dangle by then.
    return [m = std::move (message)] (Rig& r) { r.core.receive (m.data(), m.size()); };
}
Input status (uint8_t s) { return reply (modulewire::statusReply (s)); }
Input ticks (int n)
{
    // Nothing is taken between the ticks, so the actions of all n are compared together: an empty
    // expectation after 25 ticks says that none of the 25 did anything.
    return [n] (Rig& r)
    {
        for (int i = 0; i < n; ++i)
            r.core.tick();
    };
}
Input packet (bool wantsAcknowledge, const Bytes& data) { return reply (modulewire::dataPacket (wantsAcknowledge, data.data(), data.size())); }

// The steps share one rig, so each starts from the state the previous one left. A mismatch does
// not end the run, and one early difference can make later steps fail too.
void play (Rig& rig, const std::vector<Step>& steps)
{
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.in (rig);
        EXPECT_EQ (rig.take(), step.out);
    }
}

// An empty setUp or after is skipped. Actions that setUp leaves in the core are not cleared and
// would show up in the first step, so a setUp that causes some has to take them itself.
struct Conversation
{
    const char* name;
    std::function<void (Rig&)> setUp;
    std::vector<Step> steps;
    std::function<void (const Rig&)> after {};
};

void playAll (const std::vector<Conversation>& table)
{
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        // A new rig for each conversation, so no image, target or pending request passes from one
        // to the next.
        Rig rig;
        if (c.setUp)
            c.setUp (rig);
        play (rig, c.steps);
        if (c.after)
            c.after (rig);
    }
}

// A write of `length` bytes of the image from `fileOffset`; `toldLength` is the length
// the core is told the image has, when it differs from what the image holds.
Input writeImage (Bytes image, int32_t flashOffset, int32_t length, int64_t toldLength = -1, int32_t fileOffset = 0)
{
    return [=] (Rig& r)
    {
        // The bytes held and the length told are set apart on purpose. With 0x1000 bytes held and
        // 0x2000 told, the core plans two blocks, sends the first and then finds that imageBytes
        // refuses the second.
        r.files.image = image;
        r.core.useImage (true, toldLength >= 0 ? toldLength : (int64_t) image.size());
        r.core.writeRegion (0, fileOffset, flashOffset, length);
    };
}

// Three whole blocks of 0x1000 bytes, so a test can tell the blocks apart and also start exactly
// at the image's end.
const Bytes image = patternBytes (0x3000, 7);
// The last block of a write is sent whole: past the write's end it still holds the
// bytes of the block before.
const Bytes shortLastBlock = concat (slice (image, 0x1000, 0x800), slice (image, 0x800, 0x800));

// Ending idle matters as much as the cause: an engine still waiting would go on counting ticks or
// take a later status for its answer.
void expectFailure (const Rig& r, LinkFailure cause)
{
    EXPECT_EQ (r.core.lastFailure(), cause);
    EXPECT_EQ (r.core.state(), EngineState::idle);
}
} // namespace

TEST (ProtocolCore, DriverUploadBuildsTheSectorTableAndSendsTheDriver)
{
    const auto driver = makeDriverBytes (DriverSpec { { { 8, 2 }, { 64, 1 } }, "chip", "flash", {} });
    // The driver travels in one block of fixed size, so the expected frame is the driver followed
    // by zeros. The copy needs a driver no longer than a block.
    Bytes block (sysex::blockSize, 0);
    std::copy (driver.begin(), driver.end(), block.begin());
    Rig rig (false);
    play (rig, {
                   { "upload", [&] (Rig& r) { r.core.uploadDriver (driver); }, { driverUpload(), dataBlock (block), timer (500) } },
                   { "status 00", status (0), { post (event::done), stop() } },
                   { "a driver without a list", [] (Rig& r) { r.core.uploadDriver (Bytes (8, 0)); }, { post (event::driverListEmpty) } },
               });
    // A driver that does not parse leaves no table behind.
    EXPECT_TRUE (rig.core.sectorTable().empty());
    // The first rig's table was emptied by the unusable driver, so the good one is uploaded again
    // on a fresh rig. No status is fed in: the table is there as soon as uploadDriver returns.
    Rig again (false);
    again.core.uploadDriver (driver);
    const auto& table = again.core.sectorTable();
    ASSERT_EQ (table.size(), 3u);
    // Two sectors of 8 KiB take 0 to 0x3FFF, so the third starts at 0x4000, and its 64 KiB are
    // 0x10000 bytes.
    EXPECT_EQ (table[2].offset, 0x4000);
    EXPECT_EQ (table[2].size, 0x10000);
}

TEST (ProtocolCore, AWriteSendsOneBlockPerStatus)
{
    playAll ({
        { "two blocks, the last one short",
          nullptr,
          {
              { "start", writeImage (image, 0x4000, 0x1800), { writeAddress (0x4000), dataBlock (slice (image, 0, 0x1000)), timer (500) } },
              { "status 00: the next block", status (0), { dataBlock (shortLastBlock) } },
              { "status 00: done", status (0), { post (event::done), stop() } },
              { "a second copy of the status", status (0), {} },
          } },
        { "nothing left of the image: done at once",
          nullptr,
          { { "start", writeImage (image, 0, 0, -1, 0x3000), { post (event::done), stop() } } } },
        { "status 01 ends it as done",
          nullptr,
          {
              { "start", writeImage (image, 0, 0x2000), { writeAddress (0), dataBlock (slice (image, 0, 0x1000)), timer (500) } },
              { "status 01", status (1), { post (event::done), stop() } },
          } },
        { "status 03 fails it",
          nullptr,
          {
              { "start", writeImage (image, 0, 0x2000), { writeAddress (0), dataBlock (slice (image, 0, 0x1000)), timer (500) } },
              { "status 03", status (3), failed },
          },
          [] (const Rig& r) { expectFailure (r, LinkFailure::failureStatus); } },
        { "an image that no longer holds the next block",
          nullptr,
          {
              { "start", writeImage (slice (image, 0, 0x1000), 0, 0x2000, 0x2000), { writeAddress (0), dataBlock (slice (image, 0, 0x1000)), timer (500) } },
              { "status 00", status (0), { post (event::imageUnopenable), stop(), { Kind::closeImage } } },
          } },
        { "an image that cannot give the first block: nothing goes out",
          nullptr,
          { { "start", writeImage ({}, 0, 0x1000, 0x1000), { post (event::imageUnopenable), stop(), { Kind::closeImage } } } } },
        { "no output linked",
          [] (Rig& r) { r.output.linked = false; },
          { { "start", writeImage (image, 0, 0x1000), { post (event::noLinkedOutput) } } } },
    });
}

// The value posted with sectorErased is 0x2000 for both sectors, although the second lies at
// 0x4000, so it does not give the sector's address. The timer starts before the range is checked,
// which is why a rejected range also expects a stop.
TEST (ProtocolCore, AnEraseGoesSectorBySector)
{
    // A fill of 0x800 bytes still goes out as one full block, so the expected block is zero
    // throughout.
    const Bytes zeros (sysex::blockSize, 0);
    playAll ({
        { "erase only: each sector reported, then 43",
          nullptr,
          {
              { "start", [] (Rig& r) { r.core.eraseRegion (0, 0x2000, 0x4000); }, { timer (500), post (event::sectorErased, 0x2000), sectorErase (0x2000), timer (500) } },
              { "status 00", status (0), { post (event::sectorErased, 0x2000), sectorErase (0x4000), timer (500) } },
              { "status 00", status (0), { stop(), post (event::stepDone) } },
          } },
        { "program: the covering sectors, then the write",
          [&] (Rig& r) {
              // 0x3000 bytes from 0x2000 end at 0x5000, inside the sector at 0x4000, so two
              // sectors must be erased. The first argument of program, 1, adds 0x20000 to each
              // address: 0x22000 and 0x24000 are erased and the write starts at 0x22000.
              r.files.image = slice (image, 0, 0x3000);
              r.core.useImage (true, 0x3000);
          },
          {
              { "start", [] (Rig& r) { r.core.program (1, 0, 0x2000, 0); }, { timer (500), sectorErase (0x22000), timer (500) } },
              { "status 00", status (0), { sectorErase (0x24000), timer (500) } },
              { "status 00: the write", status (0), { writeAddress (0x22000), dataBlock (slice (image, 0, 0x1000)), timer (500) } },
              { "status 00", status (0), { dataBlock (slice (image, 0x1000, 0x1000)) } },
              { "status 00", status (0), { dataBlock (slice (image, 0x2000, 0x1000)) } },
              { "status 00", status (0), { post (event::done), stop() } },
          } },
        { "a zero fill erases nothing",
          nullptr,
          {
              { "start", [] (Rig& r) { r.core.zeroFill (0, 0, 0x6000, 0x800); }, { writeAddress (0x6000), dataBlock (zeros), timer (500) } },
              { "status 00", status (0), { post (event::done), stop() } },
          } },
        { "a range that starts inside a sector",
          nullptr,
          { { "start", [] (Rig& r) { r.core.eraseRegion (0, 0x1000, 0x1000); }, { timer (500), post (event::rangeNotAtSector), stop() } } } },
        { "a range that covers no sector",
          [] (Rig& r) { r.core.useImage (true, 0); },
          { { "start", [] (Rig& r) { r.core.program (0, 0, 0x2000, 0); }, { timer (500), post (event::rangeWithoutSector), stop() } } } },
    });
}

// A request answered by a status: what the status, the silence and a busy module make of it.
TEST (ProtocolCore, ARequestEndsByItsStatusSilenceOrTheBusyBound)
{
    const Step start { "command 05", [] (Rig& r) { r.core.sendCommand05 (0); }, { command05 (0), timer (500) } };
    const Step busy { "busy", status (2), { timer (500) } };
    const auto after = [] (LinkFailure cause) { return [cause] (const Rig& r) { expectFailure (r, cause); }; };
    playAll ({
        { "status 00: the driver runs", nullptr, { start, { "status 00", status (0), { post (event::stepDone, 0, event::driverAccepted), stop() } } } },
        { "status 01: refused", nullptr, { start, { "status 01", status (1), { post (event::stepDone, 0, 0), stop() } } } },
        { "status 03", nullptr, { start, { "status 03", status (3), failed } }, after (LinkFailure::failureStatus) },
        { "silence: the 26th tick fails",
          nullptr,
          { start, { "25 ticks", ticks (25), {} }, { "the 26th", ticks (1), failed } },
          after (LinkFailure::silence) },
        { "a reply restarts the silence count",
          nullptr,
          { start, { "25 ticks", ticks (25), {} }, { "a stray data packet", packet (false, Bytes (7, 1)), {} }, { "25 ticks", ticks (25), {} }, { "the 26th", ticks (1), failed } } },
        { "busy, then the status within 119 ticks",
          nullptr,
          { start, { "25 silent ticks", ticks (25), {} }, busy, { "119 ticks", ticks (119), {} }, { "status 00", status (0), { post (event::stepDone, 0, event::driverAccepted), stop() } } } },
        { "busy for 120 ticks", nullptr, { start, busy, { "119 ticks", ticks (119), {} }, { "the 120th", ticks (1), failed } }, after (LinkFailure::busyTooLong) },
        { "a second busy reply does not extend the wait",
          nullptr,
          { start, busy, { "60 ticks", ticks (60), {} }, { "busy again", status (2), {} }, { "59 ticks", ticks (59), {} }, { "the 120th", ticks (1), failed } } },
        { "without a linked output nothing is awaited",
          [] (Rig& r) { r.output.linked = false; },
          { { "command 05", [] (Rig& r) { r.core.sendCommand05 (0); }, { post (event::noLinkedOutput) } } } },
    });
}

TEST (ProtocolCore, AReadAppendsCheckedBlocksAndAsksAgainForBadOnes)
{
    const auto withTrailer = [] (const Bytes& block, bool intact)
    {
        const auto sums = modulewire::trailer (block.data());
        auto out = concat (block, Bytes (sums.begin(), sums.end()));
        if (! intact)
            out.back() ^= 1;
        return out;
    };
    const Bytes first = slice (image, 0, 0x1000), second = slice (image, 0x1000, 0x1000);
    const auto open = [] (bool checksums)
    {
        return [checksums] (Rig& r)
        {
            r.files.targetOpen = true;
            r.core.setChecksumMode (checksums);
            r.core.prepareRead (1, 0x2000, 0x1800);
            r.take();
        };
    };
    const Step start { "start", [] (Rig& r) { r.core.startRead(); }, { timer (80), readRequest (0x22000) } };
    // What the target holds, and the length the read said it completed with (-1: none).
    const auto targetHolds = [] (Bytes expected, int64_t completed = -1)
    {
        return [e = std::move (expected), completed] (const Rig& r)
        {
            EXPECT_EQ (r.files.target, e);
            EXPECT_EQ (r.files.completedBytes, completed);
        };
    };
    const Step asksAgain { "asked again", status (3), { readRequest (0x22000) } };
    std::vector<Step> badCopies { start }, failures { start };
    for (int i = 0; i < timing::checksumRefetchLimit; ++i)
        badCopies.push_back ({ "a bad copy", packet (false, withTrailer (first, false)), { readRequest (0x22000) } });
    badCopies.push_back ({ "one bad copy too many", packet (false, withTrailer (first, false)), failed });
    for (int i = 0; i < timing::readRetryLimit; ++i)
        failures.push_back (asksAgain);
    failures.push_back ({ "status 03 once too often", status (3), failed });

    playAll ({
        { "one packet per block; the file holds exactly the range",
          open (false),
          { start, { "block 1", packet (false, first), { readRequest (0x23000) } }, { "block 2", packet (false, second), { post (event::done), stop() } } },
          targetHolds (slice (image, 0, 0x1800), 0x1800) },
        { "a packet that wants an acknowledge gets one",
          open (false),
          { start, { "a first part", packet (true, slice (first, 0, 7 * 256)), { acknowledge() } }, { "the rest", packet (false, slice (first, 7 * 256, 0x1000 - 7 * 256)), { readRequest (0x23000) } } } },
        { "checksums: a bad copy is asked again at once",
          open (true),
          { start, { "bad", packet (false, withTrailer (first, false)), { readRequest (0x22000) } }, { "good", packet (false, withTrailer (first, true)), { readRequest (0x23000) } } },
          targetHolds (first) },
        { "checksums: eleven bad copies fail the read", open (true), badCopies, [] (const Rig& r) {
             expectFailure (r, LinkFailure::spoiledBlocks);
             EXPECT_FALSE (r.files.targetOpen);
             EXPECT_EQ (r.files.completedBytes, -1);
         } },
        { "status 03 asks the block again ten times", open (false), failures, [] (const Rig& r) { expectFailure (r, LinkFailure::failureStatus); } },
        { "26 silent ticks ask the block again", open (false), { start, { "25 ticks", ticks (25), {} }, { "the 26th", ticks (1), { readRequest (0x22000) } } } },
        { "a target that refuses the block ends the read",
          [&] (Rig& r) {
              open (false) (r);
              r.files.refuseAppends = true;
          },
          { start, { "block 1", packet (false, first), { post (event::readTargetFailed), stop() } } },
          [] (const Rig& r) {
              EXPECT_FALSE (r.files.targetOpen);
              EXPECT_EQ (r.files.completedBytes, -1);
          } },
        { "a packet outside a read reaches no file",
          [] (Rig& r) { r.files.targetOpen = true; },
          { { "block", packet (false, first), {} } },
          targetHolds ({}) },
        { "a read without a target", nullptr, { { "start", [] (Rig& r) { r.core.startRead(); }, { post (event::readTargetFailed), stop() } } } },
    });
}

// A read is answered by data packets, never by a status: a busy reply (status 02) that
// comes during one is nobody's answer. It neither restarts the read's silence count nor
// starts a busy wait, so the block is asked again on the 26th silent tick of 80 ms, and
// a module that says nothing but "busy" still ends the read after ten retries.
TEST (ProtocolCore, ABusyReplyDuringAReadLeavesItsSilenceCountAlone)
{
    const auto open = [] (Rig& r)
    {
        r.files.targetOpen = true;
        r.core.prepareRead (1, 0x2000, 0x1800);
        r.take();
    };
    const Step start { "start", [] (Rig& r) { r.core.startRead(); }, { timer (80), readRequest (0x22000) } };
    const Step busy { "busy", status (2), {} };
    const Step askedAgain { "the 26th tick: asked again", ticks (1), { readRequest (0x22000) } };
    const auto silent = [] (int n) { return Step { "silent ticks", ticks (n), {} }; };

    // A busy reply before every tick, through ten retries and the time-out after them.
    std::vector<Step> busyThroughout { start };
    for (int timeOut = 0; timeOut <= timing::readRetryLimit; ++timeOut)
    {
        for (int tick = 0; tick < timing::silentTickLimit; ++tick)
        {
            busyThroughout.push_back (busy);
            busyThroughout.push_back (silent (1));
        }
        busyThroughout.push_back (busy);
        busyThroughout.push_back (timeOut < timing::readRetryLimit ? askedAgain : Step { "the eleventh time-out", ticks (1), failed });
    }

    playAll ({
        { "busy after 20 silent ticks", open, { start, silent (20), busy, silent (5), askedAgain } },
        { "busy at once", open, { start, busy, silent (25), askedAgain } },
        { "busy after the 25th silent tick", open, { start, silent (25), busy, askedAgain } },
        { "busy twice", open, { start, silent (10), busy, silent (10), busy, silent (5), askedAgain } },
        { "busy after a retry: its silence counts from the retry",
          open,
          { start, silent (25), askedAgain, silent (20), busy, silent (5), askedAgain } },
        { "busy before every tick: the read still fails", open, busyThroughout,
          [] (const Rig& r) {
              expectFailure (r, LinkFailure::silence);
              EXPECT_FALSE (r.files.targetOpen);
          } },
    });
}

} // namespace corvane::test
