// The machine's bus lets the CRTC defer its plain microseconds; a bus that
// holds one more device ticks every chip one microsecond at a time. Two
// machines started alike, one on each, must stay alike frame by frame:
// picture, RAM, CPU and video chips.
#include "support/booted_machine.h"
#include "support/picture_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {


// A device that takes no port and does nothing with its time.
class InertDevice final : public IO_Device {
public:
    bool out(uint16_t, uint8_t) override { return false; }
    bool in(uint16_t, uint8_t&) override { return false; }
    void reset() override {}
    void tick() override {}
    void tickMany(uint8_t) override {}
};

// A booted machine, on the eager bus when it holds the inert device.
struct BusMachine : PictureMachine {
    InertDevice inert;

    explicit BusMachine(bool eager) : PictureMachine(3'000'000)
    {
        if (eager)
            machine->addDevice(&inert);
    }
};

// What differs between the two machines, or empty.
std::string difference(const BusMachine& deferred, const BusMachine& eager)
{
    const Machine& a = *deferred.machine;
    const Machine& b = *eager.machine;
    if (a.cpu.elapsedMicros != b.cpu.elapsedMicros || a.cpu.PC != b.cpu.PC || a.cpu.SP != b.cpu.SP)
        return "CPU";
    for (int page = 0; page < 4; ++page)
        if (std::memcmp(a.memory.basePages[page], b.memory.basePages[page], Memory::PAGE_SIZE) != 0)
            return "RAM page " + std::to_string(page);
    if (a.crtc.characterCounter != b.crtc.characterCounter || a.crtc.rasterCounter != b.crtc.rasterCounter ||
        a.crtc.rowCounter != b.crtc.rowCounter || a.crtc.hsyncCounter != b.crtc.hsyncCounter ||
        a.crtc.address != b.crtc.address || a.crtc.vsync != b.crtc.vsync)
        return "CRTC";
    if (a.gateArray.lineCounter != b.gateArray.lineCounter || a.gateArray.hsyncLength != b.gateArray.hsyncLength ||
        a.gateArray.signals.address != b.gateArray.signals.address ||
        a.gateArray.nextSignals.address != b.gateArray.nextSignals.address)
        return "Gate Array";
    if (a.monitor.beamX != b.monitor.beamX || a.monitor.beamY != b.monitor.beamY ||
        a.monitor.lineCharacters != b.monitor.lineCharacters)
        return "monitor beam";
    const auto unlike = std::mismatch(deferred.picture.begin(), deferred.picture.end(), eager.picture.begin());
    if (unlike.first != deferred.picture.end()) {
        const auto at = unlike.first - deferred.picture.begin();
        return "picture at x " + std::to_string(at % Screen::WIDTH) + ", row " + std::to_string(at / Screen::WIDTH);
    }
    return "";
}

// Types the command into both, runs both for the given time, then compares
// them after each of the frames.
void expectAlike(const std::string& disk, const std::string& command, uint64_t micros, int frames)
{
    BusMachine deferred(false), eager(true);
    for (BusMachine* run : {&deferred, &eager}) {
        if (!disk.empty()) {
            ASSERT_TRUE(run->machine->drives[0]->insert(ZARVO_SHARED_DIR "/software/" + disk));
        }
        typeText(*run->machine, command + "\n");
        run->machine->run(micros);
    }
    ASSERT_EQ(difference(deferred, eager), "") << "after the start";
    for (int frame = 0; frame < frames; ++frame) {
        deferred.machine->run(FRAME_MICROS);
        eager.machine->run(FRAME_MICROS);
        ASSERT_EQ(difference(deferred, eager), "") << "frame " << frame;
    }
}

} // namespace

TEST(DeferredVideo, RunsLikeOneTickPerMicrosecond)
{
    const struct {
        const char* disk;
        const char* command;
        uint64_t micros;
    } cases[] = {
        // BASIC printing and scrolling: CPU writes to the page on show, and
        // the start address moved through the CRTC.
        {"", "for i=1 to 60:print i,i*i,\"abcdefghij\":next", 500'000},
        // A loop writing the screen's first line over and over, one more
        // each lap, where the beam draws it (LD HL,&C000; LD B,80; LD (HL),A;
        // INC HL; INC A; DJNZ; INC A; JR back).
        {"", "10 data 33,0,192,6,80,119,35,60,16,251,60,24,243\nfor i=0 to 12:read a:poke &4000+i,a:next:call &4000",
         200'000},
        // The screen page filled with its addresses' high bytes (LD HL,&C000;
        // LD (HL),H; INC HL; LD A,H; OR A; JR NZ), then a loop writing R1 and
        // then R0 below the character counter in the middle of lines, so that
        // the counter runs on and wraps round at 256 with the display on.
        {"",
         "10 data 33,0,192,116,35,124,183,32,250,1,0,188,237,73,1,63,189,237,73,1,1,188,237,73,1,40,189,237,73,6,50,"
         "16,254,1,15,189,237,73,1,0,188,237,73,1,20,189,237,73,6,150,16,254,24,211\n"
         "for i=0 to 53:read a:poke &4000+i,a:next:call &4000",
         400'000},
        // Inks and the start address written on every line, one-line CRTC frames.
        {"dtc_cpc.dsk", "run\"-dtc", 26'500'000},
        // R1 above R0, rows repeated.
        {"backtro.dsk", "run\"-backtro", 30'000'000},
        // CRTC frames of two lines, mode 2 interrupts, the CPU in HALT.
        {"yet_another_plasma.dsk", "run\"-yap!", 14'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        expectAlike(c.disk, c.command, c.micros, 50);
    }
}
