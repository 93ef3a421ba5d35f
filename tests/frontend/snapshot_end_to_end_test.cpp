// Snapshots of real programs under the real firmware: a demo saved and
// resumed in a fresh machine goes on as it would have, a disc command
// interrupted inside the disc ROM finishes, and the shared snapshots run.
#include "frontend/snapshot.h"

#include "support/booted_machine.h"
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
        ASSERT_TRUE(readSnapshot(*resumed.machine, path));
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
    ASSERT_TRUE(readSnapshot(*resumed, path));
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
