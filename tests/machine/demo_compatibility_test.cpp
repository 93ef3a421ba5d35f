// Real demos from the shared software folder, run far enough to show that
// the machine gives them what they rely on.
#include "machine/screen.h"
#include "support/booted_machine.h"

#include <gtest/gtest.h>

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

// The plasma splits the screen into CRTC frames of two lines and starts
// extra VSYNCs early in the monitor's frame. The monitor lets those pass:
// the grey of characters without pixels may show only in the flyback of a
// VSYNC it takes, at the top of a frame, never under the picture below it.
TEST(DemoCompatibility, PlasmaShowsNoBlankBandsUnderItsExtraVsyncs)
{
    constexpr uint32_t BLANK = 0x404040;
    constexpr int FLYBACK_LINES = 26;
    constexpr int SAMPLES = 200;
    auto machine = bootMachine();
    std::vector<uint32_t> buffer(Screen::WIDTH * Screen::HEIGHT, 0);
    Screen screen{nullptr, nullptr, buffer.data()};
    machine->monitor.attach(&screen);
    ASSERT_TRUE(machine->drives[0]->insert(ZARVO_SHARED_DIR "/software/yet_another_plasma.dsk"));
    typeText(*machine, "run\"-yap!\n");
    machine->run(14'000'000);
    int blankBelowFlyback = 0, samplesWithBlank = 0;
    for (int sample = 0; sample < SAMPLES; ++sample) {
        machine->run(19'968);
        bool blank = false;
        for (int line = 0; line < Monitor::PICTURE_LINES; ++line)
            for (int x = 0; x < Screen::WIDTH; ++x)
                if (buffer[2 * line * Screen::WIDTH + x] == BLANK) {
                    blank = true;
                    blankBelowFlyback += line >= FLYBACK_LINES;
                }
        samplesWithBlank += blank;
    }
    EXPECT_EQ(blankBelowFlyback, 0);
    EXPECT_LE(samplesWithBlank, SAMPLES / 20);
}
