// The real CPC 6128 firmware formats tracks of a disk through the disc ROM's
// own FORMAT TRACK routine, as a format program does, with the main loop
// running the machine: tracks that change size rebuild the image.
#include "frontend/main_loop.h"

#include "support/booted_machine.h"
#include "support/child_process.h"
#include "support/console_text.h"
#include "support/dsk_builder.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/program_state.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t CODE = 0x4000;
constexpr uint16_t TRACK_OPERAND = 0x4013;
constexpr uint16_t IDS = 0x4060;
constexpr uint16_t OUTCOME = 0x4070;
constexpr uint8_t FORMATTED = 1, NOT_FORMATTED = 0, NO_COMMAND = 2;

// Finds the disc ROM's hidden command &86 (FORMAT TRACK) with KL FIND
// COMMAND and far-calls it for drive A and the track at TRACK_OPERAND with
// the sector IDs at IDS; stores at OUTCOME whether it reported the track
// formatted (its carry), or NO_COMMAND.
const Bytes FORMAT_PROGRAM = {
    0x21, 0x40, 0x40,       // ld hl,name
    0xCD, 0xD4, 0xBC,       // call KL FIND COMMAND
    0x30, 0x16,             // jr nc,missing
    0x22, 0x50, 0x40,       // ld (far),hl
    0x79,                   // ld a,c
    0x32, 0x52, 0x40,       // ld (far+2),a
    0x21, 0x60, 0x40,       // ld hl,IDS
    0x16, 0x00,             // ld d,track
    0x1E, 0x00,             // ld e,0
    0xDF, 0x50, 0x40,       // rst 3: far call (far)
    0x3E, 0x00,             // ld a,0
    0x17,                   // rla: the carry
    0x18, 0x02,             // jr store
    0x3E, NO_COMMAND,       // missing: ld a,2
    0x32, 0x70, 0x40,       // store: ld (OUTCOME),a
    0xC9,                   // ret
};

// A blank data disk whose last two tracks hold eight sectors, not nine.
std::string writeShortTracksDisk(const std::string& path)
{
    DskBuilder disk = DskBuilder::dataFormat(true, 40);
    for (DskTrack& track : disk.trackList)
        for (DskSector& sector : track.sectors)
            sector.data.assign(512, 0xE5);
    disk.track(38).sectors.pop_back();
    disk.track(39).sectors.pop_back();
    return disk.write(path);
}

struct FormattingMachine {
    std::unique_ptr<Machine> machine = bootMachine(DEFAULT_ROM_SET, 0);
    Screen screen{nullptr, nullptr, nullptr};
    int64_t now = 0;
    // A clock of its own, which every wait moves on at once.
    MainLoop loop{*machine, &screen, [this] { return now += 1'000; }, [this](int64_t nanoseconds) { now += nanoseconds; }};

    explicit FormattingMachine(const std::string& disk)
    {
        resetProgramState();
        loop.pollEvents = [] {};
        EXPECT_TRUE(runUntilReady(*machine));
        EXPECT_TRUE(machine->drives[0]->insert(disk));
        // The disc ROM takes the disk's format when it first reads it.
        EXPECT_NE(enter(*machine, "cat").find("178K free"), std::string::npos) << screenText(*machine);
        fillRam(*machine, CODE, FORMAT_PROGRAM);
        ram(*machine, 0x4040) = 0x86;
    }
    ~FormattingMachine() { resetProgramState(); }

    // Starts the format of the track, to sectors 0xC1 to 0xC9, from BASIC.
    void startFormat(uint8_t track)
    {
        ram(*machine, TRACK_OPERAND) = track;
        for (uint8_t k = 0; k < 9; ++k)
            fillRam(*machine, static_cast<uint16_t>(IDS + 4 * k), {track, 0, static_cast<uint8_t>(0xC1 + k), 2});
        ram(*machine, OUTCOME) = 0xFF;
        typeText(*machine, "call &4000\n");
    }
    // Runs the main loop until done, which is asked every half second of
    // emulated time; false when it is not done after 20 s.
    bool loopUntil(const std::function<bool()>& done)
    {
        constexpr int CHECK_FRAMES = 25;
        const uint64_t end = machine->cpu.elapsedMicros + 20'000'000;
        while (!done() && machine->cpu.elapsedMicros < end)
            for (int32_t micros = 0; micros < CHECK_FRAMES * SpeedRegulator::FRAME_MICROS;
                 micros += machine->cpu.instructionMicros)
                loop.pass();
        return done();
    }
    bool loopUntilShown(const std::string& text)
    {
        return loopUntil([&] { return screenText(*machine).find(text) != std::string::npos; });
    }
    bool loopUntilReady()
    {
        return loopUntil([&] { return showsReady(*machine); });
    }
};

} // namespace

// Two tracks formatted one after the other, each rebuilding the image: the
// disk as it was before the first format stays under "-orig", and the disc
// ROM reads the new tracks.
TEST(DiscRomFormat, TwoRebuildsInARowKeepTheDiskAsItWasBefore)
{
    const std::string folder = makeTempFolder("disc-format-twice");
    const std::string path = writeShortTracksDisk(folder + "/work.dsk");
    const Bytes before = readFileBytes(path);
    FormattingMachine cpc(path);

    for (uint8_t track : {38, 39}) {
        SCOPED_TRACE(int(track));
        cpc.startFormat(track);
        ASSERT_TRUE(cpc.loopUntilReady()) << screenText(*cpc.machine);
        EXPECT_EQ(ram(*cpc.machine, OUTCOME), FORMATTED) << screenText(*cpc.machine);
        EXPECT_EQ(readFileBytes(path + "-orig"), before);
    }
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"work.dsk", "work.dsk-orig"}));
    EXPECT_EQ(cpc.screen.message, nullptr);
    const Bytes after = readFileBytes(path);
    EXPECT_EQ(after[0x34 + 38], 0x13);
    EXPECT_EQ(after[0x34 + 39], 0x13);
    EXPECT_EQ(after.size(), before.size() + 2 * 512);
    EXPECT_EQ(enter(*cpc.machine, "save\"p\""), "");
    EXPECT_NE(enter(*cpc.machine, "cat").find("P       .BAS   1K"), std::string::npos) << screenText(*cpc.machine);
}

// On a full file system the rebuild cannot be written: the disc ROM says the
// write failed, and the program tells the user which disk and why, once, on
// the console and as the notice; the disk stays as it was.
TEST(DiscRomFormat, ARebuildOnAFullFileSystemIsToldAndLeavesTheDisk)
{
    const std::string folder = makeTempFolder("disc-format-full");
    const std::string path = writeShortTracksDisk(folder + "/work.dsk");
    const Bytes before = readFileBytes(path);
    FormattingMachine cpc(path);
    ConsoleText console;
    {
        const FileSizeLimit full(before.size());
        cpc.startFormat(39);
        ASSERT_TRUE(cpc.loopUntilShown("Retry, Ignore or Cancel?")) << screenText(*cpc.machine);
        EXPECT_NE(screenText(*cpc.machine).find("Drive A: write fail"), std::string::npos) << screenText(*cpc.machine);
        ASSERT_NE(cpc.screen.message, nullptr);
        EXPECT_EQ(cpc.screen.message->text, "Disk not written: work.dsk (File too large)");
        typeText(*cpc.machine, "c");
        ASSERT_TRUE(cpc.loopUntilReady()) << screenText(*cpc.machine);
    }
    EXPECT_EQ(ram(*cpc.machine, OUTCOME), NOT_FORMATTED);
    EXPECT_EQ(console.text.str(), "Disk not written: " + path + " (File too large)\n");
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"work.dsk"});
}

// A file of the user's has the name the disk's backup would take: the
// rebuilds go ahead and keep it, and the disk as it was stays beside it
// under a name of its own, which the console and the notice give once.
TEST(DiscRomFormat, RebuildsWhoseBackupNameIsTakenKeepTheDiskAsItWasAndSayWhereOnce)
{
    const std::string folder = makeTempFolder("disc-format-in-the-way");
    const std::string path = writeShortTracksDisk(folder + "/work.dsk");
    const Bytes before = readFileBytes(path);
    writeFileText(path + "-orig", "the user's notes\n");
    FormattingMachine cpc(path);
    ConsoleText console;

    for (uint8_t track : {38, 39}) {
        SCOPED_TRACE(int(track));
        cpc.startFormat(track);
        ASSERT_TRUE(cpc.loopUntilReady()) << screenText(*cpc.machine);
        EXPECT_EQ(ram(*cpc.machine, OUTCOME), FORMATTED) << screenText(*cpc.machine);
    }
    const std::vector<std::string> kept = entriesHolding(folder, before);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(console.text.str(),
              "Disk backup kept as " + folder + "/" + kept[0] + ": " + path + "-orig is in the way\n");
    ASSERT_NE(cpc.screen.message, nullptr);
    EXPECT_EQ(cpc.screen.message->text, "Disk backup kept as " + kept[0] + ": work.dsk-orig is in the way");
    EXPECT_EQ(readFileText(path + "-orig"), "the user's notes\n");
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"work.dsk", "work.dsk-orig", kept[0]}));
    EXPECT_EQ(readFileBytes(path)[0x34 + 39], 0x13);
}

// The disc ROM formats on a file system that gives no file a second name,
// or has no rename that leaves a name alone, or neither (in a child that
// writes what the console and the notice said to a report): the disk as it
// was is in a file of its folder, under its backup's name when that is
// free, else under the name that the console and the notice give.
TEST(DiscRomFormat, OnEveryFileSystemTheDiskAsItWasIsKeptAndTold)
{
    const std::string reports = makeTempFolder("disc-format-file-systems-reports");
    for (const FileSystemKind& kind : FILE_SYSTEM_KINDS)
        for (bool inTheWay : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (inTheWay ? ", the backup's name in the way" : ""));
            const std::string folder = makeTempFolder("disc-format-file-systems");
            const std::string path = writeShortTracksDisk(folder + "/work.dsk");
            const Bytes before = readFileBytes(path);
            if (inTheWay)
                writeFileText(path + "-orig", "the user's notes\n");
            FormattingMachine cpc(path);
            const std::string report = reports + "/told.txt";

            const ChildEnd end = runWithRefusedSystemCalls(kind.refused, [] {}, [&] {
                ConsoleText console;
                cpc.startFormat(39);
                const bool formatted = cpc.loopUntilReady() && ram(*cpc.machine, OUTCOME) == FORMATTED;
                const std::string notice = cpc.screen.message ? cpc.screen.message->text : "";
                writeFileText(report, console.text.str() + notice);
                return formatted ? 0 : 1;
            });

            EXPECT_EQ(end.exitCode, 0);
            const std::vector<std::string> kept = entriesHolding(folder, before);
            ASSERT_EQ(kept.size(), 1u);
            if (inTheWay) {
                EXPECT_EQ(readFileText(report), "Disk backup kept as " + folder + "/" + kept[0] + ": " + path
                                                    + "-orig is in the way\nDisk backup kept as " + kept[0]
                                                    + ": work.dsk-orig is in the way");
                EXPECT_EQ(readFileText(path + "-orig"), "the user's notes\n");
            } else {
                EXPECT_EQ(kept[0], "work.dsk-orig");
                EXPECT_EQ(readFileText(report), "");
            }
            EXPECT_EQ(folderEntries(folder).size(), inTheWay ? 3u : 2u);
            EXPECT_EQ(readFileBytes(path)[0x34 + 39], 0x13);
        }
}

// A run killed while it formatted, after the rebuilt image took the disk's
// name and before the disk as it was took its backup's: that is left under
// a temporary name. Inserted again, the disk names it on the console and
// as the notice; the next format gives it the backup's name, and says so.
TEST(DiscRomFormat, ADiskAsItWasLeftByAKilledRunIsToldAndBecomesItsBackup)
{
    const std::string folder = makeTempFolder("disc-format-killed");
    const std::string path = writeShortTracksDisk(folder + "/work.dsk");
    const Bytes before = readFileBytes(path);
    FormattingMachine cpc(path);
    const ChildEnd end = runKilledAtSystemCallOf([](long call) { return call == SYS_renameat2; }, [] {}, [&] {
        cpc.startFormat(39);
        return cpc.loopUntilReady() ? 0 : 1;
    });
    ASSERT_TRUE(end.killed);
    const std::vector<std::string> left = entriesHolding(folder, before);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(left[0].starts_with("work.dsk-orig.") && left[0].ends_with(".tmp")) << left[0];
    EXPECT_EQ(readFileBytes(path)[0x34 + 39], 0x13);

    ConsoleText console;
    cpc.machine->drives[0]->eject();
    ASSERT_TRUE(cpc.machine->drives[0]->insert(path));
    ASSERT_TRUE(cpc.loopUntil([&] { return !console.text.str().empty(); }));
    EXPECT_EQ(console.text.str(), "Disk backup kept as " + folder + "/" + left[0] + "\n");
    ASSERT_NE(cpc.screen.message, nullptr);
    EXPECT_EQ(cpc.screen.message->text, "Disk backup kept as " + left[0]);

    cpc.startFormat(38);
    ASSERT_TRUE(cpc.loopUntilReady()) << screenText(*cpc.machine);
    EXPECT_EQ(ram(*cpc.machine, OUTCOME), FORMATTED) << screenText(*cpc.machine);
    EXPECT_EQ(console.text.str(), "Disk backup kept as " + folder + "/" + left[0] + "\nDisk backup kept as " + path
                                      + "-orig\n");
    EXPECT_EQ(readFileBytes(path + "-orig"), before);
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"work.dsk", "work.dsk-orig"}));
}
