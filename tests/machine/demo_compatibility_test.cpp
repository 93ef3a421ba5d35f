// Real demos from the shared software folder, run far enough to show that
// the machine gives them what they rely on.
#include "machine/screen.h"
#include "support/booted_machine.h"
#include "support/picture_machine.h"
#include "support/reference_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

TEST(DemoCompatibility, ModeTwoInterruptsReachTheHandlerOfTheVectorTable)
{
    // The plasma demo points I at a table of 0x9D bytes, so every interrupt
    // vectors to 0x9D9D, which jumps to its handler at 0x9882; nothing
    // of it is at 0x0038, which the demo later overwrites.
    constexpr uint16_t HANDLER = 0x9882;
    auto machine = bootMachine();
    ASSERT_TRUE(machine->drives[0]->insert(ZARVO_SHARED_DIR "/software/yet_another_plasma.dsk"));
    typeText(*machine, "run\"-yap!\n");
    machine->run(12'000'000);

    ASSERT_EQ(machine->cpu.interruptMode, 2);
    int handlerCalls = 0;
    const uint64_t end = machine->cpu.elapsedMicros + 1'000'000;
    while (machine->cpu.elapsedMicros < end) {
        machine->cpu.step();
        handlerCalls += machine->cpu.PC == HANDLER;
    }
    EXPECT_GE(handlerCalls, 290) << "one call per interrupt, 300 a second";
    EXPECT_LE(handlerCalls, 310);
}

namespace {

// A booted CPC drawing into a buffer, running a demo from its disk.
struct DemoRun : PictureMachine {
    DemoRun(const std::string& disk, const std::string& command, uint64_t micros) : PictureMachine(3'000'000)
    {
        EXPECT_TRUE(machine->drives[0]->insert(ZARVO_SHARED_DIR "/software/" + disk));
        typeText(*machine, command + "\n");
        machine->run(micros);
    }

    // Runs the given frames beside the plain rendering; the frames whose
    // picture differs from it.
    int framesUnlikeTheReference(int frames)
    {
        ReferenceVideo reference(*machine);
        int unlike = 0;
        for (uint64_t seen = 0; reference.frames < static_cast<uint64_t>(frames);) {
            machine->cpu.step();
            if (reference.frames != seen) {
                seen = reference.frames;
                unlike += reference.differences() != 0;
            }
        }
        return unlike;
    }

    bool sameLines(int first, int second) const
    {
        const auto row = [this](int line) { return picture.begin() + 2 * line * Screen::WIDTH; };
        return std::equal(row(first), row(first) + Screen::WIDTH, row(second));
    }
};

} // namespace

TEST(DemoCompatibility, BacktroTunnelIsDrawnInBlocksSeveralLinesTall)
{
    // The tunnel above the logo bar repeats each row of addresses on the
    // lines after it by setting R1 above R0: its picture lines come in
    // blocks, where a new address on every line gives horizontal streaks.
    DemoRun demo("backtro.dsk", "run\"-backtro", 30'000'000);
    constexpr int TUNNEL_LINES = 248;
    int repeated = 0;
    for (int line = 1; line < TUNNEL_LINES; ++line)
        repeated += demo.sameLines(line, line - 1);
    EXPECT_GE(repeated, TUNNEL_LINES / 2) << "picture lines equal to the line above";
    EXPECT_EQ(demo.framesUnlikeTheReference(25), 0);
}

TEST(DemoCompatibility, DtcPlasmaHasNoSeamWhereItsInksChange)
{
    // The demo writes an ink with OUTI at character 42 of each line for the
    // next line. Written before the instruction's last microsecond, it showed
    // at x = 640 already: a seam, twice as many colour changes between
    // x = 639 and 640 as at the columns around it.
    DemoRun demo("dtc_cpc.dsk", "run\"-dtc", 26'500'000);
    const auto changesAt = [&](int x) {
        int changes = 0;
        for (int line = 0; line < 245; ++line)
            changes += demo.picture[2 * line * Screen::WIDTH + x - 1] != demo.picture[2 * line * Screen::WIDTH + x];
        return changes;
    };
    int seam = 0, around = 0;
    for (int frame = 0; frame < 3; ++frame) {
        demo.machine->run(7 * 19'968);
        seam += changesAt(640);
        around += changesAt(632) + changesAt(648);
    }
    EXPECT_LE(seam * 2, around * 14 / 10) << seam << " changes at the seam, " << around << " at x = 632 and 648";
}

TEST(DemoCompatibility, DtcPlasmaMatchesThePlainRendering)
{
    // One-line CRTC frames with the start address and three inks written
    // on every line.
    DemoRun demo("dtc_cpc.dsk", "run\"-dtc", 26'500'000);
    EXPECT_EQ(demo.framesUnlikeTheReference(25), 0);
}

// The plasma splits the screen into CRTC frames of two lines and waits
// for its interrupt in a HALT, after withdrawing a stale request with a
// Gate Array write (bit 4). Then every frame has one VSYNC, which the
// monitor takes, and no line of the picture shows the grey of characters
// without pixels.
TEST(DemoCompatibility, PlasmaRunsOneVsyncAFrameWithNoBlankBands)
{
    constexpr uint32_t BLANK = 0x404040;
    constexpr uint64_t LINE = 64;
    auto machine = bootMachine();
    std::vector<uint32_t> buffer(Screen::WIDTH * Screen::HEIGHT, 0);
    Screen screen{nullptr, nullptr, buffer.data()};
    machine->monitor.attach(&screen);
    ASSERT_TRUE(machine->drives[0]->insert(ZARVO_SHARED_DIR "/software/yet_another_plasma.dsk"));
    typeText(*machine, "run\"-yap!\n");
    machine->run(14'000'000);

    std::vector<uint64_t> vsyncStarts;
    uint8_t vsync = machine->crtc.vsync;
    const uint64_t end = machine->cpu.elapsedMicros + 2'000'000;
    while (machine->cpu.elapsedMicros < end) {
        machine->cpu.step();
        if (machine->crtc.vsync && !vsync)
            vsyncStarts.push_back(machine->cpu.elapsedMicros);
        vsync = machine->crtc.vsync;
    }
    ASSERT_GE(vsyncStarts.size(), 90u);
    for (size_t i = 1; i < vsyncStarts.size(); ++i) {
        const uint64_t lines = (vsyncStarts[i] - vsyncStarts[i - 1] + LINE / 2) / LINE;
        ASSERT_GE(lines, 273u) << "VSYNC " << i << " follows the one before it too soon for the monitor";
        ASSERT_LE(lines, 351u) << "VSYNC " << i;
    }

    const auto expectNoBlankFor = [&](int frames, const char* phase) {
        int blankPixels = 0, blankFrames = 0;
        for (int frame = 0; frame < frames; ++frame) {
            machine->run(19'968);
            const int before = blankPixels;
            for (int line = 0; line < Monitor::PICTURE_LINES; ++line)
                blankPixels += static_cast<int>(
                    std::count(&buffer[2 * line * Screen::WIDTH], &buffer[(2 * line + 1) * Screen::WIDTH], BLANK));
            blankFrames += blankPixels != before;
        }
        EXPECT_EQ(blankPixels, 0) << phase << ": in " << blankFrames << " of " << frames << " frames";
    };
    expectNoBlankFor(100, "plasma");
    // The closing phase starts VSYNCs early in the monitor's frame; it lets
    // them pass and the picture goes on under them.
    machine->run(106'000'000 - machine->cpu.elapsedMicros);
    expectNoBlankFor(250, "closing phase");
}
