/*
 * Runs the emulation. MainLoop::pass steps the CPU one instruction at a time, counts emulated
 * microseconds down in pollCountdown to know when the event pump is due, and paces or skips time
 * through the SpeedRegulator. The loop also ages the on-screen notice: by emulated time at normal
 * speed, and by measured wall time in turbo. At each pump it reports the failures that the tape
 * deck and the disk controller have queued. The constructor hands the Monitor a present gate and a
 * clock from the regulator, and the destructor takes them back. The launch work runs once from
 * pass, through doLaunchWork and loadBinaries.
 */
#include "frontend/main_loop.h"

#include "basic/auto_typer.h"
#include "frontend/event_pump.h"
#include "frontend/key_actions.h"
#include "frontend/startup_files.h"
#include "storage/disk_backup.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

constexpr std::size_t ADDRESS_SPACE = 0x10000;
constexpr const char* TAPE_NOT_RECORDED = "Tape not recorded: ";
constexpr const char* TAPE_NOT_REOPENED = "Tape recorded but not reopened: ";
constexpr const char* DISK_NOT_WRITTEN = "Disk not written: ";

// A file the machine could not write: the path and the reason on the
// console, unless told there already, the file name and the reason as the
// notice.
void reportNotWritten(Screen* screen, const char* what, const std::string& path, const std::string& reason,
                      bool toldOnConsole = false)
{
    if (!toldOnConsole)
        std::cerr << what << path << " (" << reason << ")" << std::endl;
    // The notice drops the directories, so "games/tape.cdt" shows as "tape.cdt".
    const std::string notice = what + std::filesystem::path(path).filename().string() + " (" + reason + ")";
    if (screen)
        screen->showMessage(notice.data(), notice.size());
}

} // namespace

void loadBinaries(Memory& memory, const std::vector<BinaryLoad>& binaries, std::ostream& out, std::ostream& err)
{
    // One buffer is shared by every file and resized for each.
    std::vector<char> bytes;
    for (const BinaryLoad& binary : binaries) {
        if (!checkStartupFile(err, BINARY_LOAD_WHAT, binary.file))
            continue;
        std::ifstream file(binary.file, std::ios::binary);
        // One byte more than fits shows whether the file goes on past &FFFF.
        const std::size_t room = ADDRESS_SPACE - binary.address;
        bytes.resize(room + 1);
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A file shorter than the request only sets eof and fail, which are not checked, so such a
        // file loads whole.
        if (file.bad()) {
            reportNotLoaded(err, BINARY_LOAD_WHAT, binary.file, "read error");
            continue;
        }
        const auto length = std::min(static_cast<std::size_t>(file.gcount()), room);
        char line[16];
        std::snprintf(line, sizeof line, "%04X", binary.address);
        out << binary.file << " : " << line << "\n";
        for (std::size_t i = 0; i < length; ++i)
            memory.write(static_cast<uint16_t>(binary.address + i), static_cast<uint8_t>(bytes[i]));
        if (static_cast<std::size_t>(file.gcount()) > room)
            err << binary.file << " : the rest after &FFFF is not loaded\n";
    }
    out.flush();
}

void doLaunchWork(Machine& machine, const LaunchOptions& options, std::ostream& out, std::ostream& err)
{
    loadBinaries(machine.memory, options.binaries, out, err);
    if (!options.pasteText.empty()) {
        // Turbo is switched on before the typing starts, so the text goes in at full speed. pass
        // then starts counting the notice's wall time.
        TURBO_SPEED = true;
        startAutoTyper(options.pasteText, machine.keyboard, machine.memory, machine.model);
    }
}

MainLoop::MainLoop(Machine& machine, Screen* screen, MonotonicClock clock, Sleep sleep)
    : machine(machine), screen(screen), regulator(std::move(clock), std::move(sleep)),
      pollEvents([&machine] { pollEmulatorEvents(machine.keyboard); })
{
    // The gate asks the regulator, passing the turbo flag, whether a frame may be presented. It
    // captures this, which is why the destructor clears it.
    machine.monitor.presentGate = [this] { return regulator.framePresentable(TURBO_SPEED); };
    // The Monitor reads time from the regulator's own clock, so a clock given to the constructor
    // drives both.
    machine.monitor.clock = regulator.clock;
}

MainLoop::~MainLoop()
{
    // Both are reset so that nothing left in the Monitor refers to the destroyed loop.
    machine.monitor.presentGate = nullptr;
    machine.monitor.clock = steadyClockNanoseconds;
}

// The events, then the frame that turbo held back once turbo is off or the
// emulation paused, and the picture as it stands when the events paused the
// emulation, with the pause notice on it. What the events do may look at
// and change the chips.
void MainLoop::pumpEvents()
{
    machine.settle();
    // Wall time up to this point counts toward the notice. Counting stops for the pump, so time
    // spent in a modal window is not charged, and it restarts at the end.
    countNoticeWallTime();
    // Read before polling, so a pause started by these events can be told apart from one already
    // in force.
    const bool wasPaused = EMULATION_PAUSED;
    pollEvents();
    reportTapeFailure();
    reportDiskFailure();
    const bool justPaused = EMULATION_PAUSED && !wasPaused;
    if (justPaused || (machine.monitor.framePending && (!TURBO_SPEED || EMULATION_PAUSED)))
        machine.monitor.showFrame();
    startNoticeWallTime();
}

void MainLoop::reportTapeFailure()
{
    const std::optional<TapeRecordingFailure> failure = machine.tapeDeck.takeRecordingFailure();
    // told means the deck has already written the console line, so only the notice is shown.
    if (failure)
        reportNotWritten(screen, failure->recorded ? TAPE_NOT_REOPENED : TAPE_NOT_RECORDED, failure->tape,
                         failure->reason, failure->told);
}

void MainLoop::reportDiskFailure()
{
    // Without a disk controller there is neither a write failure nor any backup notes.
    const std::optional<DiskWriteFailure> failure = machine.fdc ? machine.fdc->takeWriteFailure() : std::nullopt;
    if (failure)
        reportNotWritten(screen, DISK_NOT_WRITTEN, failure->image, failure->reason);
    if (!machine.fdc)
        return;
    for (const BackupNote& note : machine.fdc->takeBackupNotes()) {
        // Each note is printed in the form backupNoteText(note, false). The true form, used for
        // the notice, is built only when keptAs names a file.
        std::cerr << backupNoteText(note, false) << std::endl;
        // A disk kept away from its backup's name is for the user to find.
        if (!note.keptAs.empty() && screen) {
            const std::string notice = backupNoteText(note, true);
            screen->showMessage(notice.data(), notice.size());
        }
    }
}

void MainLoop::finishWrites()
{
    // Finishing the recording can itself fail, so the reports come after it.
    machine.tapeDeck.finishRecording();
    reportTapeFailure();
    reportDiskFailure();
}

void MainLoop::ageMessage(int32_t micros)
{
    if (!screen || !screen->message)
        return;
    // Example: 1,000 µs left minus a 4 µs instruction leaves 996. The notice is dropped only once
    // the count falls below zero, so a notice at exactly 0 survives one more call.
    screen->message->remainingMicros -= micros;
    if (screen->message->remainingMicros < 0)
        screen->message.reset();
}

void MainLoop::countNoticeWallTime()
{
    if (noticeWallStart == NOT_COUNTING)
        return;
    // The clock counts nanoseconds, so 40,000,000 ns since the start ages the notice by 40,000 µs.
    // The clamp keeps a long gap within int32_t.
    const int64_t micros = (regulator.clock() - noticeWallStart) / 1000;
    noticeWallStart = NOT_COUNTING;
    ageMessage(static_cast<int32_t>(std::min<int64_t>(micros, INT32_MAX)));
}

void MainLoop::startNoticeWallTime()
{
    // Only turbo needs wall time. At normal speed, pass ages the notice by emulated microseconds,
    // and while paused nothing ages it.
    if (TURBO_SPEED && !EMULATION_PAUSED && screen && screen->message && noticeWallStart == NOT_COUNTING)
        noticeWallStart = regulator.clock();
}

void MainLoop::measureCpuLoad(const SpeedRegulator::Pass& pass)
{
    CpuLoadDisplay& meter = CPU_LOAD_DISPLAY;
    if (!meter.shown)
        return;
    // Passes the regulator did not measure, and passes longer than half a second, are left out of
    // both sums, so one stall cannot skew the figure.
    if (pass.measured && pass.busyNanoseconds <= LONGEST_MEASURED_NANOSECONDS) {
        meter.busyNanoseconds += static_cast<float>(pass.busyNanoseconds);
        meter.budgetNanoseconds += static_cast<float>(pass.budgetNanoseconds);
    }
    // The figure is recomputed once every CPU_LOAD_FRAMES frame ends, and the countdown moves only
    // on passes that end a frame.
    if (!pass.frameEnded || --meter.framesUntilUpdate > 0)
        return;
    // Example: 300 ms busy against a 1,000 ms budget over those frames gives 30, which is shown as
    // "CPU 30%".
    const float load = 100.0f * meter.busyNanoseconds / meter.budgetNanoseconds;
    meter.previousLoad = meter.currentLoad;
    meter.currentLoad = load;
    meter.busyNanoseconds = 0;
    meter.budgetNanoseconds = 0;
    char text[12];
    std::snprintf(text, sizeof text, "CPU %.0f%%", load);
    meter.text = text;
    meter.framesUntilUpdate = CPU_LOAD_FRAMES;
    // The status text is rebuilt so that the new figure shows.
    machine.monitor.rebuildStatusText();
}

void MainLoop::pass()
{
    if (EMULATION_PAUSED) {
        pumpEvents();
        regulator.sleep(PAUSED_POLL_NANOSECONDS);
        return;
    }
    // pollCountdown counts emulated microseconds down from FRAME_MICROS. Once it reaches zero or
    // below, the events get their turn.
    if (pollCountdown <= 0) {
        pumpEvents();
        pollCountdown = SpeedRegulator::FRAME_MICROS;
        // A pause takes effect at once: the picture it showed is where the
        // machine stands, the beam no further.
        if (EMULATION_PAUSED)
            return;
    }
    // LAUNCH_OPTIONS stays non-null only until this block resets it, so the work runs once. settle
    // comes first because the work writes memory and uses the keyboard.
    if (LAUNCH_OPTIONS && machine.cpu.elapsedMicros > LAUNCH_WORK_MICROS) {
        machine.settle();
        doLaunchWork(machine, *LAUNCH_OPTIONS, std::cout, std::cerr);
        LAUNCH_OPTIONS.reset();
        // The -p typing may just have turned turbo on, so counting the notice's wall time starts
        // here.
        startNoticeWallTime();
    }
    machine.cpu.step();
    const int32_t micros = machine.cpu.instructionMicros;
    // An instruction that crosses zero leaves a negative count, which still triggers the pump on
    // the next pass.
    pollCountdown = static_cast<int16_t>(pollCountdown - micros);
    if (TURBO_SPEED) {
        // In turbo the regulator only skips the time. The notice ages by wall time at the pump's
        // turns, and no CPU load is measured.
        regulator.skip(micros);
    } else {
        ageMessage(micros);
        measureCpuLoad(regulator.regulate(micros));
    }
}

void MainLoop::run()
{
    // Reset here too, so the first events are pumped one frame's worth of emulated time after the
    // start.
    pollCountdown = SpeedRegulator::FRAME_MICROS;
    regulator.start();
    startNoticeWallTime();
    while (!QUIT_REQUESTED)
        pass();
}
