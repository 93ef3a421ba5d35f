// The main loop: runs the machine one instruction per pass from the end of
// the start-up until QUIT_REQUESTED.
//
// Around each instruction it gives the event pump its turn once per 19,968
// emulated microseconds, ages the on-screen notice, and paces the machine
// unless turbo is on. While paused it only pumps events, sleeping 2 ms
// between two calls.
//
// A notice lasts its microseconds of emulated time at normal speed, and of
// wall time in turbo (where emulated time races ahead of what the window
// shows): the wall time the emulation ran, read at the event pump's turns,
// without the time spent inside the pump (a modal window) or paused.
//
// It decides which frames the Monitor presents: every frame at normal speed,
// in turbo at most one per 20 ms of wall time. A frame held back is shown as
// soon as the event pump finds turbo off or the emulation paused, so the
// window always ends up showing the last frame. The pump that pauses the
// emulation presents the picture as it stands, with the pause notice, and
// the pass ends there: while paused the buffer keeps that picture, which is
// all that is presented again (by windows, or when the window is resized).
// At each turn of the event pump a tape recording that failed since the last
// one is reported: "Tape not recorded: <path> (<reason>)" on the console and
// the same, with the file name only, as the notice; a spliced recording whose
// tape could not be opened again, "Tape recorded but not reopened: " instead
// (a failure the deck has told already while the motor runs on, met again
// by Record pressed again, is shown again as the notice alone, so the notice
// never says that Record is down while it is up);
// a disk format that could not be written to its image file, "Disk not
// written: ". What a rebuild or an insertion has to tell of a disk's backup
// goes to the console (see backupNoteText): a backup name in the way, and
// where the disk as it was is kept when that is not its backup's name,
// which is also the notice, with the file names alone.
// Once, when the emulated time passes 1,100,000 microseconds (the firmware
// is up by then), it copies the -b files into RAM, starts typing the -p text
// and releases the launch options.
#pragma once

#include "frontend/launch_options.h"
#include "frontend/speed_regulator.h"
#include "machine/machine.h"
#include "machine/screen.h"

#include <cstdint>
#include <functional>
#include <ostream>

// Copies the -b files into memory in command-line order, each reported on
// out as "file : ADDR". A file stops at &FFFF (the rest is not read, and err
// says so); one that is missing, no regular file or unreadable is skipped
// with a line on err naming it.
void loadBinaries(Memory& memory, const std::vector<BinaryLoad>& binaries, std::ostream& out, std::ostream& err);

// The one-time work of the start-up: the -b files, then the -p typing in turbo.
void doLaunchWork(Machine& machine, const LaunchOptions& options, std::ostream& out, std::ostream& err);

class MainLoop {
public:
    static constexpr uint64_t LAUNCH_WORK_MICROS = 1'100'000;
    static constexpr int64_t LONGEST_MEASURED_NANOSECONDS = 499'999'999;
    static constexpr int16_t CPU_LOAD_FRAMES = 50;
    static constexpr int64_t PAUSED_POLL_NANOSECONDS = 2'000'000;
    static constexpr int64_t NOT_COUNTING = -1;

    Machine& machine;
    Screen* screen;
    SpeedRegulator regulator;
    int16_t pollCountdown = SpeedRegulator::FRAME_MICROS;
    std::function<void()> pollEvents;
    // The clock reading from which the notice's wall time is counted in
    // turbo; NOT_COUNTING at normal speed, while paused or without a notice.
    int64_t noticeWallStart = NOT_COUNTING;

    MainLoop(Machine& machine, Screen* screen, MonotonicClock clock = steadyClockNanoseconds,
             Sleep sleep = sleepNanoseconds);
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // One pass: an instruction with what goes around it, or an event pump
    // call while paused.
    void pass();
    // Starts the clocks and runs passes until QUIT_REQUESTED.
    void run();
    // At the end of the run: finishes a tape recording still in progress and
    // reports it, and a disk format of the last frame, when it fails.
    void finishWrites();

private:
    void ageMessage(int32_t micros);
    // Ages the notice by the wall time counted since startNoticeWallTime.
    void countNoticeWallTime();
    // Starts counting wall time when turbo runs with a notice and nothing counts yet.
    void startNoticeWallTime();
    void pumpEvents();
    void reportTapeFailure();
    void reportDiskFailure();
    void measureCpuLoad(const SpeedRegulator::Pass& pass);
};
