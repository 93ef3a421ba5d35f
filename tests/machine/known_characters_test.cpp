// The Monitor does not look again at a character drawn in its place from
// the same video bytes (or border) in the same colours as last time. What
// changes what a place must show is seen: the Screen drawing over the
// picture, another palette, scanlines switched on or off, new inks and
// border, the HSYNC width moving the characters by half of one. Checked
// against the plain rendering (on the eager bus), and the deferring bus
// against the eager one.
#include "support/booted_machine.h"
#include "support/picture_machine.h"
#include "support/reference_video.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct MachinePair {
    PictureMachine deferred{3'000'000}, eager{3'000'000};
    std::unique_ptr<ReferenceVideo> reference;

    void forBoth(const std::function<void(PictureMachine&)>& event)
    {
        event(deferred);
        event(eager);
    }

    // Runs both to the plain rendering's next frame ends; after each, the
    // pictures that differ.
    std::string framesUnlike(int frames)
    {
        std::string unlike;
        for (int frame = 0; frame < frames; ++frame) {
            for (const uint64_t seen = reference->frames; reference->frames == seen;)
                eager.machine->cpu.step();
            deferred.machine->run(eager.machine->cpu.elapsedMicros - deferred.machine->cpu.elapsedMicros);
            if (reference->differences() != 0)
                unlike += " frame " + std::to_string(frame) + ": eager unlike the plain rendering;";
            if (deferred.picture != eager.picture)
                unlike += " frame " + std::to_string(frame) + ": deferred unlike eager;";
        }
        return unlike;
    }
};

void typeCommand(PictureMachine& m, const char* command)
{
    typeText(*m.machine, command);
    m.machine->run(200'000);
}

void writeCrtc(PictureMachine& m, uint8_t index, uint8_t value)
{
    m.machine->crtc.out(0xBC00, index);
    m.machine->crtc.out(0xBD00, value);
}

} // namespace

TEST(KnownCharacters, WhatChangesAPlaceIsSeen)
{
    MachinePair pair;
    pair.forBoth([](PictureMachine& m) {
        typeCommand(m, "mode 1:for i=1 to 22:print string$(39,63+i);:next\n");
        m.machine->run(1'000'000);
    });
    pair.reference = std::make_unique<ReferenceVideo>(*pair.eager.machine);
    ASSERT_EQ(pair.framesUnlike(2), "");

    const struct {
        const char* what;
        std::function<void(PictureMachine&)> event;
    } events[] = {
        {"a window drawn over the picture",
         [](PictureMachine& m) {
             m.screen.fillCells(5, 3, 30, 10);
             m.screen.drawFrame(5, 3, 30, 10, 0x2040C0);
             m.screen.foreground = 0x000000;
             m.screen.drawText(100, 80, "over the picture");
         }},
        {"pixels filled over the picture",
         [](PictureMachine& m) { m.screen.fillPixels(180, 162, 408, 234, 0xFAFAFA); }},
        {"the next palette", [](PictureMachine& m) { m.machine->monitor.changePalette(); }},
        {"scanlines switched",
         [](PictureMachine& m) {
             m.machine->monitor.scanlines = !m.machine->monitor.scanlines;
             m.machine->monitor.repaintCountdown = Monitor::FULL_REPAINT;
         }},
        {"new inks and border", [](PictureMachine& m) { typeCommand(m, "ink 1,6:border 9:ink 0,20\n"); }},
        // Written to the CRTC straight: typed, the command's Ready would
        // scroll the screen, and every character would change anyway.
        {"an HSYNC 3 characters wide", [](PictureMachine& m) { writeCrtc(m, 3, 0x83); }},
        {"an HSYNC 14 characters wide again", [](PictureMachine& m) { writeCrtc(m, 3, 0x8E); }},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.what);
        pair.forBoth(e.event);
        // The plain rendering starts again from the picture as the event left it.
        pair.reference.reset();
        pair.reference = std::make_unique<ReferenceVideo>(*pair.eager.machine);
        EXPECT_EQ(pair.framesUnlike(3), "");
    }
}
