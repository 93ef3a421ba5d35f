// Real demos from the shared software folder, run far enough to show that
// the machine gives them what they rely on.
#include "support/booted_machine.h"

#include <gtest/gtest.h>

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
