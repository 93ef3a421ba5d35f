// Snapshots of real programs under the real firmware: a demo saved and
// resumed in a fresh machine goes on as it would have, a disc command
// interrupted inside the disc ROM finishes, the shared snapshots run, and a
// snapshot brings back the model and RAM it was taken of.
#include "frontend/snapshot.h"

#include "support/booted_machine.h"
#include "support/console_text.h"
#include "support/picture_machine.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

const std::string SOFTWARE = ZARVO_SHARED_DIR "/software/";

// Steps until the condition holds, then settles the video; false after maxSteps.
template <class Condition> bool stepUntil(Machine& machine, Condition condition, int maxSteps = 2'000'000)
{
    for (int i = 0; i < maxSteps; ++i) {
        if (condition()) {
            machine.settle();
            return true;
        }
        machine.cpu.step();
    }
    return false;
}

} // namespace

TEST(SnapshotEndToEnd, DemosResumedInAFreshMachineRunOnIdentically)
{
    const struct {
        const char* disk;
        const char* command;
        // The plasma splits each frame into several CRTC frames with a VSYNC
        // in more than one: the monitor, whose beam no snapshot holds, can
        // lock onto another of them, so only the machine itself is compared.
        bool samePicture;
    } demos[] = {
        {"dtc_cpc.dsk", "run\"-dtc\n", true},
        {"yet_another_plasma.dsk", "run\"-yap!\n", false},
    };
    constexpr uint64_t FRAMES = 100;
    for (const auto& demo : demos) {
        SCOPED_TRACE(demo.disk);
        PictureMachine original(3'000'000);
        ASSERT_TRUE(original.machine->drives[0]->insert(SOFTWARE + demo.disk));
        typeText(*original.machine, demo.command);
        original.machine->run(25'000'000);
        // A moment the format holds whole: no EI counting down, no disc
        // command under way.
        Machine& running = *original.machine;
        const auto whole = [&running] { return running.cpu.eiDelay == 0 && running.fdc->phase == PHASE_COMMAND; };
        ASSERT_TRUE(stepUntil(running, whole));
        const std::string path = makeTempFolder("sna-demo") + "/demo.sna";
        ASSERT_TRUE(writeSnapshot(running, path));

        PictureMachine resumed(0);
        ASSERT_TRUE(resumed.machine->drives[0]->insert(SOFTWARE + demo.disk));
        ASSERT_EQ(loadSnapshotNotice(*resumed.machine, path), SNAPSHOT_LOADED);
        running.run(FRAMES * FRAME_MICROS);
        resumed.machine->run(FRAMES * FRAME_MICROS);
        EXPECT_EQ(resumed.machine->cpu.PC, running.cpu.PC);
        EXPECT_TRUE(encodeSnapshot(*resumed.machine) == encodeSnapshot(running));
        EXPECT_TRUE(allRam(*resumed.machine) == allRam(running));
        if (demo.samePicture) {
            EXPECT_TRUE(resumed.picture == original.picture);
        }
    }
}

TEST(SnapshotEndToEnd, CatalogueInterruptedInTheDiscRomFinishesInAFreshMachine)
{
    auto original = bootMachine();
    ASSERT_TRUE(original->drives[0]->insert(SOFTWARE + "backtro.dsk"));
    typeText(*original, "cat\n");
    Machine& m = *original;
    const auto inDiscRom = [&m] {
        const FDC& fdc = *m.fdc;
        return m.cpu.PC >= 0xC000 && m.memory.upperRomEnabled && m.memory.currentUpperRom == m.memory.upperRoms[7] &&
               m.cpu.eiDelay == 0 && fdc.phase == PHASE_COMMAND && !fdc.busy &&
               std::none_of(std::begin(fdc.seekEnd), std::end(fdc.seekEnd), [](bool end) { return end; });
    };
    ASSERT_TRUE(stepUntil(m, inDiscRom));
    const std::string path = makeTempFolder("sna-cat") + "/cat.sna";
    ASSERT_TRUE(writeSnapshot(m, path));

    auto resumed = bootMachine(DEFAULT_ROM_SET, 0);
    ASSERT_TRUE(resumed->drives[0]->insert(SOFTWARE + "backtro.dsk"));
    ASSERT_EQ(loadSnapshotNotice(*resumed, path), SNAPSHOT_LOADED);
    ASSERT_TRUE(runUntilReady(*resumed)) << screenText(*resumed);
    ASSERT_TRUE(runUntilReady(m));
    EXPECT_NE(screenText(*resumed).find("-BACKTRO."), std::string::npos) << screenText(*resumed);
    EXPECT_EQ(screenText(*resumed), screenText(m));
}

TEST(SnapshotEndToEnd, SharedSnapshotsLoadAndRunTheirDemos)
{
    for (const char* file : {"dtc.sna", "backtro.sna", "wolfenstrad.sna"}) {
        SCOPED_TRACE(file);
        PictureMachine machine(0);
        ASSERT_EQ(loadSnapshotNotice(*machine.machine, SOFTWARE + file), std::string("Snapshot loaded"));
        // The game fades its title in after some seconds of work.
        machine.machine->run(8'000'000);
        std::set<std::vector<uint32_t>> pictures;
        for (int sample = 0; sample < 20; ++sample) {
            machine.machine->run(10 * FRAME_MICROS);
            pictures.insert(machine.picture);
        }
        EXPECT_GE(pictures.size(), 10u) << "the picture keeps changing";
    }
}

TEST(SnapshotEndToEnd, SnapshotOfAnotherModelBringsItBackAndBasicAnswers)
{
    constexpr uint8_t UK_464 = 0, FR_464 = 3, UK_664 = 4, UK_6128 = 5, ES_6128 = 6, FR_6128 = 8;
    const struct {
        const char* name;
        uint8_t savedSet, loadingSet, setAfter;
        const char* told;
    } cases[] = {
        {"6128 into 464", UK_6128, UK_464, UK_6128,
         "Snapshot of a CPC 6128: model changed\nSnapshot of 128 KB: RAM changed from 64 KB to 128 KB\n"},
        {"464 into 6128", UK_464, UK_6128, UK_464,
         "Snapshot of a CPC 464: model changed\nSnapshot of 64 KB: RAM changed from 128 KB to 64 KB\n"},
        {"464 into 664", UK_464, UK_664, UK_464, "Snapshot of a CPC 464: model changed\n"},
        {"664 into a French 6128: the 664 is English only", UK_664, FR_6128, UK_664,
         "Snapshot of a CPC 664: model changed\nSnapshot of 64 KB: RAM changed from 128 KB to 64 KB\n"},
        {"464 into a French 6128: a French 464", UK_464, FR_6128, FR_464,
         "Snapshot of a CPC 464: model changed\nSnapshot of 64 KB: RAM changed from 128 KB to 64 KB\n"},
        {"6128 into a French 464: a French 6128", ES_6128, FR_464, FR_6128,
         "Snapshot of a CPC 6128: model changed\nSnapshot of 128 KB: RAM changed from 64 KB to 128 KB\n"},
        {"6128 into 6128", UK_6128, UK_6128, UK_6128, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = makeTempFolder("sna-model") + "/basic.sna";
        {
            auto saved = bootMachine(c.savedSet);
            typeText(*saved, "a=4711\n");
            ASSERT_TRUE(runUntilReady(*saved));
            ASSERT_TRUE(writeSnapshot(*saved, path));
        }
        auto machine = bootMachine(c.loadingSet);
        {
            const ConsoleText console;
            ASSERT_EQ(loadSnapshotNotice(*machine, path), SNAPSHOT_LOADED);
            EXPECT_EQ(console.text.str(), c.told);
        }
        const RomSet& set = ROM_SETS[c.setAfter];
        EXPECT_EQ(machine->model, set.model);
        EXPECT_EQ(machine->memory.lowerRomFile, machine->romFolder + "/" + std::string(set.osRom));
        EXPECT_EQ(machine->memory.upperRomFiles[BASIC_ROM_SLOT], machine->romFolder + "/" + std::string(set.basicRom));
        EXPECT_EQ(machine->fdc != nullptr, set.model != CPC464);
        EXPECT_EQ(machine->memory.expansionBlockCount, set.model == CPC6128 ? 1 : 0);
        EXPECT_EQ(enter(*machine, "print a"), " 4711\n") << screenText(*machine);
    }
}

// Each 16 KB page of the expansion holds its own bytes, and BASIC reads a
// bank of the last block through the Gate Array.
TEST(SnapshotEndToEnd, SnapshotOf512KbKeepsEveryBankInAMachineOf192Kb)
{
    constexpr uint8_t SAVED_BLOCKS = 7;
    const std::string path = makeTempFolder("sna-ram") + "/banks.sna";
    std::vector<uint8_t> savedRam;
    {
        auto saved = bootMachine();
        saved->memory.setExpansionBlocks(SAVED_BLOCKS);
        for (uint8_t page = 0; page < saved->memory.extraPageCount; ++page)
            for (uint32_t i = 0; i < Memory::PAGE_SIZE; ++i)
                saved->memory.extraPages[page][i] = static_cast<uint8_t>(page * 7 + 1 + i % 251);
        typeText(*saved, "a=4711\n");
        ASSERT_TRUE(runUntilReady(*saved));
        ASSERT_TRUE(writeSnapshot(*saved, path));
        savedRam = allRam(*saved);
    }
    auto machine = bootMachine();
    machine->memory.setExpansionBlocks(2);
    {
        const ConsoleText console;
        ASSERT_EQ(loadSnapshotNotice(*machine, path), SNAPSHOT_LOADED);
        EXPECT_EQ(console.text.str(), "Snapshot of 512 KB: RAM changed from 192 KB to 512 KB\n");
    }
    EXPECT_EQ(machine->model, CPC6128);
    EXPECT_EQ(machine->memory.expansionBlockCount, SAVED_BLOCKS);
    EXPECT_TRUE(allRam(*machine) == savedRam);
    // Block 6, configuration 7: its page 3 at &4000. Page 27 of the expansion.
    EXPECT_EQ(enter(*machine, "out &7f00,&f7:b=peek(&4000)"), "");
    EXPECT_EQ(enter(*machine, "out &7f00,&c0:print b;a"), " 190  4711\n");
}

// The shared snapshots were taken of a CPC 6128: loaded into a CPC 464 they
// run exactly as loaded into a CPC 6128.
TEST(SnapshotEndToEnd, SharedSnapshotsRunOnTheirOwnModelWhateverMachineLoadsThem)
{
    constexpr uint8_t UK_464 = 0;
    for (const char* file : {"dtc.sna", "backtro.sna"}) {
        SCOPED_TRACE(file);
        PictureMachine own(0), other(0, UK_464);
        ASSERT_EQ(loadSnapshotNotice(*own.machine, SOFTWARE + file), SNAPSHOT_LOADED);
        {
            const ConsoleText console;
            ASSERT_EQ(loadSnapshotNotice(*other.machine, SOFTWARE + file), SNAPSHOT_LOADED);
            EXPECT_EQ(console.text.str(),
                      "Snapshot of a CPC 6128: model changed\nSnapshot of 128 KB: RAM changed from 64 KB to 128 KB\n");
        }
        EXPECT_EQ(other.machine->model, CPC6128);
        constexpr uint64_t FRAMES = 200;
        own.machine->run(FRAMES * FRAME_MICROS);
        other.machine->run(FRAMES * FRAME_MICROS);
        EXPECT_TRUE(encodeSnapshot(*other.machine) == encodeSnapshot(*own.machine));
        EXPECT_TRUE(other.picture == own.picture);
    }
}
