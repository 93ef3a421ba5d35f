// A CPC booted from the real firmware (a CPC 6128 unless another ROM set is
// given) that draws into a plain picture buffer (no renderer), for tests
// that compare what machines show.
#pragma once

#include "machine/screen.h"
#include "support/booted_machine.h"

#include <cstdint>
#include <memory>
#include <vector>

struct PictureMachine {
    std::vector<uint32_t> picture = std::vector<uint32_t>(Screen::WIDTH * Screen::HEIGHT, 0);
    Screen screen{nullptr, nullptr, picture.data()};
    std::unique_ptr<Machine> machine;

    // Reset with the picture attached, then run for bootMicros.
    explicit PictureMachine(uint64_t bootMicros, uint8_t romSet = DEFAULT_ROM_SET) : machine(bootMachine(romSet, 0))
    {
        machine->monitor.attach(&screen);
        machine->run(bootMicros);
    }
};
