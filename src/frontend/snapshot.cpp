/*
 * Converts the whole emulated machine to and from SNA snapshot bytes. Saving gathers each chip's
 * state into an SnaHeader (snapshotHeader), lays it out through headerFields with a HeaderWriter
 * and appends every installed RAM page. Loading first checks the size, signature, version and RAM
 * size (pagesInFile) and reads the header through the same headerFields with a HeaderReader. It
 * then makes the machine the file's model and RAM, and only after that applies the CPU, CRTC, PPI
 * and sound, RAM, Gate Array and disk state, in that order. Each load path returns an optional
 * Refusal, which the public functions turn into a bool, a console line or a notice.
 */
#include "frontend/snapshot.h"

#include "frontend/ejected_disks.h"
#include "frontend/startup_files.h"
#include "machine/whole_file.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>

namespace {

constexpr uint32_t PAGE_SIZE = Memory::PAGE_SIZE;
constexpr uint8_t BASE_PAGES = 4;
// The most pages a file can fill: the four base pages plus every expansion page Memory can hold.
constexpr uint8_t MAX_PAGES = BASE_PAGES + Memory::MAX_EXTRA_PAGES;
// A file shorter than the header plus the four base pages is refused, whatever RAM size it gives.
constexpr uint32_t SMALLEST_FILE = SNA_HEADER_SIZE + BASE_PAGES * PAGE_SIZE;
constexpr uint32_t KB_PER_PAGE = PAGE_SIZE / 1024;
// The signature without its terminating NUL, compared at the very start of the file.
constexpr size_t SIGNATURE_SIZE = sizeof SNA_SIGNATURE - 1;
// Expansion RAM comes in blocks of four pages, so page counts round up to whole blocks.
constexpr uint8_t PAGES_PER_BLOCK = 4;
constexpr uint16_t OFFSET_VERSION = 0x10;
// The RAM size in KB, a little-endian word that pagesInFile reads before the header is decoded.
constexpr uint16_t OFFSET_MEMORY_SIZE = 0x6B;
// The first version with the model byte.
constexpr uint8_t MODEL_VERSION = 2;

// Always set in the saved mode-and-ROM byte; reading keeps only bits 0-3, so this bit is ignored
// on load.
constexpr uint8_t MODE_BYTE = 0x80;
constexpr uint8_t LOWER_ROM_OFF = 0x04;
constexpr uint8_t UPPER_ROM_OFF = 0x08;
// Bits of the CRTC flags word; HSYNC and adjust are tested to 0 or 1 on load, while VSYNC is
// stored masked.
constexpr uint16_t FLAG_VSYNC = 0x01;
constexpr uint16_t FLAG_HSYNC = 0x02;
constexpr uint16_t FLAG_ADJUST = 0x80;

constexpr const char* SNAPSHOT_WHAT = "Snapshot";
constexpr const char* NOT_A_SNAPSHOT = "not a valid snapshot";
// Followed by the name of the file's model.
constexpr const char* ROMS_MISSING_NOTICE = "Not loaded: no ROMs for a ";

// The layout of the header, once for both directions: Io stores each field
// at its offset (writing) or takes it from there (reading).
template <class Io, class Header> void headerFields(Io& io, Header& h)
{
    // Header bytes that no line here names are never read, and when writing they keep the zeros of
    // the buffer.
    io.byte(0x10, h.version);
    io.byte(0x11, h.F);
    io.byte(0x12, h.A);
    io.word(0x13, h.BC);
    io.word(0x15, h.DE);
    io.word(0x17, h.HL);
    io.byte(0x19, h.R);
    io.byte(0x1A, h.I);
    io.byte(0x1B, h.IFF1);
    io.byte(0x1C, h.IFF2);
    io.word(0x1D, h.IX);
    io.word(0x1F, h.IY);
    io.word(0x21, h.SP);
    io.word(0x23, h.PC);
    io.byte(0x25, h.interruptMode);
    io.word(0x26, h.AF_);
    io.word(0x28, h.BC_);
    io.word(0x2A, h.DE_);
    io.word(0x2C, h.HL_);
    io.byte(0x2E, h.selectedPen);
    io.bytes(0x2F, h.inks);
    io.byte(0x40, h.modeAndRoms);
    io.byte(0x41, h.ramConfig);
    io.byte(0x42, h.crtcSelectedRegister);
    io.bytes(0x43, h.crtcRegisters);
    io.byte(0x55, h.upperRom);
    io.byte(0x56, h.ppiA);
    io.byte(0x57, h.ppiB);
    io.byte(0x58, h.ppiC);
    io.byte(0x59, h.ppiControl);
    io.byte(0x5A, h.psgSelectedRegister);
    io.bytes(0x5B, h.psgRegisters);
    io.word(OFFSET_MEMORY_SIZE, h.memorySizeKb);
    io.byte(0x6D, h.model);
    io.byte(0x9C, h.diskMotor);
    io.bytes(0x9D, h.cylinders);
    io.byte(0xA4, h.crtcType);
    io.byte(0xA9, h.characterCounter);
    io.byte(0xAB, h.rowCounter);
    io.byte(0xAC, h.rasterCounter);
    io.byte(0xAD, h.adjustCounter);
    io.byte(0xAE, h.hsyncCounter);
    io.byte(0xAF, h.vsyncCounter);
    io.word(0xB0, h.crtcFlags);
    io.byte(0xB2, h.vsyncDelay);
    io.byte(0xB3, h.interruptCounter);
    io.byte(0xB4, h.interruptRequest);
}

// Needs a buffer of at least the header's size. Words go low byte first, so 0x1234 at 0x13 puts
// 0x34 at 0x13 and 0x12 at 0x14.
struct HeaderWriter {
    uint8_t* out;
    void byte(uint16_t at, uint8_t value) { out[at] = value; }
    void word(uint16_t at, uint16_t value)
    {
        out[at] = static_cast<uint8_t>(value);
        out[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    template <size_t N> void bytes(uint16_t at, const uint8_t (&values)[N]) { std::memcpy(out + at, values, N); }
};

// The reverse of HeaderWriter; pagesInFile has already made sure the file holds the whole header.
struct HeaderReader {
    const uint8_t* in;
    void byte(uint16_t at, uint8_t& value) { value = in[at]; }
    void word(uint16_t at, uint16_t& value) { value = static_cast<uint16_t>(in[at] | in[at + 1] << 8); }
    template <size_t N> void bytes(uint16_t at, uint8_t (&values)[N]) { std::memcpy(values, in + at, N); }
};

// Pages 0-3 are the base RAM and higher pages index the expansion pages from 0, so page 5 is
// extraPages[1]. Callers keep page below the installed count.
uint8_t* pageOf(const Memory& memory, uint8_t page)
{
    return page < BASE_PAGES ? memory.basePages[page] : memory.extraPages[page - BASE_PAGES];
}

// The number of RAM pages the file holds, or 0 when it is no snapshot this
// program reads. A RAM size given in the header must be in the file.
uint8_t pagesInFile(const std::vector<uint8_t>& file)
{
    // The size bound comes before the signature and version reads, so every header index is in
    // range.
    if (file.size() < SMALLEST_FILE || file.size() > SNA_MAX_FILE_SIZE ||
        std::memcmp(file.data(), SNA_SIGNATURE, SIGNATURE_SIZE) != 0)
        return 0;
    const uint8_t version = file[OFFSET_VERSION];
    if (version < 1 || version > 3)
        return 0;
    // With 16 KB pages and no size given, 131,072 bytes after the header give 8 pages, capped at
    // MAX_PAGES.
    const size_t dumped = file.size() - SNA_HEADER_SIZE;
    const uint32_t givenKb = file[OFFSET_MEMORY_SIZE] | file[OFFSET_MEMORY_SIZE + 1] << 8;
    if (givenKb == 0)
        return static_cast<uint8_t>(std::min<size_t>(dumped / PAGE_SIZE, MAX_PAGES));
    // A given size must be wholly present: 128 KB needs 131,072 bytes after the header, or the
    // file is refused.
    if (size_t{givenKb} * 1024 > dumped)
        return 0;
    // Rounds down to whole pages and keeps at least the base pages, so 32 KB still reads as 4
    // pages. The result is never below 4, which makeMachineOfFile relies on.
    return static_cast<uint8_t>(std::clamp<uint32_t>(givenKb / KB_PER_PAGE, BASE_PAGES, MAX_PAGES));
}

void applyProcessor(Z80& cpu, const SnaHeader& h)
{
    cpu.A = h.A;
    cpu.F = h.F;
    // unpackFlags runs only once F has been stored, since it works from it.
    cpu.unpackFlags();
    cpu.BC = h.BC;
    cpu.DE = h.DE;
    cpu.HL = h.HL;
    cpu.R = h.R;
    // Bit 7 of R is kept apart in R7, matching how snapshotHeader rebuilds R from the low seven
    // bits and R7.
    cpu.R7 = h.R & 0x80;
    cpu.I = h.I;
    // Only bit 0 of each flip-flop counts, so a stored 0xFF becomes 1.
    cpu.IFF1 = h.IFF1 & 1;
    cpu.IFF2 = h.IFF2 & 1;
    cpu.IX = h.IX;
    cpu.IY = h.IY;
    cpu.SP = h.SP;
    cpu.PC = h.PC;
    cpu.interruptMode = h.interruptMode;
    cpu.AF_ = h.AF_;
    cpu.BC_ = h.BC_;
    cpu.DE_ = h.DE_;
    cpu.HL_ = h.HL_;
    // The file holds neither: the program resumes running, as saved.
    cpu.halted = 0;
    cpu.eiDelay = 0;
    // Version 1 files have no interrupt request byte, so the CPU keeps its own.
    if (h.version > 1)
        cpu.interruptRequest = h.interruptRequest & 1;
}

void applyCrtc(CRTC& crtc, const SnaHeader& h)
{
    crtc.selectedRegister = h.crtcSelectedRegister;
    // Each of the 18 registers goes through writeRegister rather than straight into the array.
    // Files before version 3 stop after this and leave the counters and sync state as they were.
    for (uint8_t r = 0; r < std::size(h.crtcRegisters); ++r)
        crtc.writeRegister(r, h.crtcRegisters[r]);
    if (h.version < 3)
        return;
    crtc.type = h.crtcType;
    crtc.characterCounter = h.characterCounter;
    // Counters are masked to their widths: a stored row of 0xFF becomes 0x7F, and a raster of 0x25
    // becomes 5.
    crtc.rowCounter = h.rowCounter & 0x7F;
    crtc.rasterCounter = h.rasterCounter & 31;
    crtc.adjustCounter = h.adjustCounter & 31;
    crtc.inAdjust = (h.crtcFlags & FLAG_ADJUST) ? 1 : 0;
    crtc.hsyncCounter = h.hsyncCounter;
    crtc.vsyncCounter = h.vsyncCounter;
    crtc.vsync = h.crtcFlags & FLAG_VSYNC;
    crtc.hsync = (h.crtcFlags & FLAG_HSYNC) ? 1 : 0;
}

void applyPpiAndPsg(PPI& ppi, PSG& psg, const SnaHeader& h)
{
    ppi.latchA = h.ppiA;
    ppi.latchB = h.ppiB;
    // Only the latch: the tape motor and the sound chip are not driven again.
    ppi.latchC = h.ppiC;
    // Bits 0, 1, 3 and 4 set the input directions, as snapshotHeader packs them; bit 2 and bits
    // 5-7 are ignored.
    ppi.portCLowerInput = h.ppiControl & 1;
    ppi.portBInput = (h.ppiControl >> 1) & 1;
    ppi.portCUpperInput = (h.ppiControl >> 3) & 1;
    ppi.portAInput = (h.ppiControl >> 4) & 1;
    psg.selectedRegister = h.psgSelectedRegister;
    // All 16 sound registers are copied raw, without any register write.
    std::memcpy(psg.registers, h.psgRegisters, sizeof psg.registers);
}

void applyGateArray(GateArray& gateArray, Memory& memory, const SnaHeader& h)
{
    // Bit 4 picks the border, otherwise the low four bits pick a pen: 0x13 gives the border and
    // 0x03 gives pen 3.
    gateArray.selectedPen = (h.selectedPen & 0x10) ? GateArray::BORDER : (h.selectedPen & 15);
    for (uint8_t pen = 0; pen < std::size(h.inks); ++pen)
        gateArray.inks[pen] = h.inks[pen] & 31;
    gateArray.selectUpperRom(h.upperRom);
    gateArray.pendingMode = h.modeAndRoms & 3;
    gateArray.lowerRomDisabled = (h.modeAndRoms & LOWER_ROM_OFF) ? 1 : 0;
    gateArray.upperRomDisabled = (h.modeAndRoms & UPPER_ROM_OFF) ? 1 : 0;
    // Memory gets the same ROM enables as the Gate Array, with each disabled flag inverted.
    memory.setLowerRomEnabled(!gateArray.lowerRomDisabled);
    memory.setUpperRomEnabled(!gateArray.upperRomDisabled);
    // Bits 5-3 name the 64 KB block and bits 2-0 the configuration: 0x14 selects block 2,
    // configuration 4.
    gateArray.selectRamConfig((h.ramConfig >> 3) & 7, h.ramConfig & 7);
    // The line counter is in the file from version 3 only.
    if (h.version >= 3)
        gateArray.lineCounter = h.interruptCounter;
}

void applyDiskController(FDC& fdc, const SnaHeader& h)
{
    // Any nonzero byte turns the motor on. Both the current and the requested cylinder of each
    // unit become the saved one.
    fdc.motorOn = h.diskMotor != 0;
    for (uint8_t unit = 0; unit < FDC::UNITS; ++unit)
        fdc.cylinder[unit] = fdc.requestedCylinder[unit] = h.cylinders[unit];
}

// With 16 KB pages, 8 pages read "128 KB".
std::string ramText(uint8_t pages) { return std::to_string(pages * KB_PER_PAGE) + " KB"; }

// Why a file is not applied: the console's reason and the notice.
struct Refusal {
    std::string reason;
    std::string notice;
};

// The ROM set of the model the file was taken of, when that is another
// model than the machine's: in the language of the machine's OS ROM, or
// English when its name tells none. A version 1 file names no model.
std::optional<uint8_t> setOfFileModel(const Machine& machine, const SnaHeader& h)
{
    // A version 1 file, a model byte above CPC6128 or the machine's own model all keep the
    // machine's model.
    if (h.version < MODEL_VERSION || h.model > CPC6128 || h.model == machine.model)
        return std::nullopt;
    // A language the ROM set table does not know falls back to English.
    const uint8_t language = romFileLanguage(machine.memory.lowerRomFile);
    return romSetIndex(h.model, language < ROM_LANGUAGE_COUNT ? language : uint8_t{ENGLISH});
}

// Makes the machine the one the file was taken of: its model (as the model
// dialog does, without the reset) and at least the RAM the file holds; the
// console names each change, and the disks a CPC 464 ejects. The model's ROM
// files are read whole before anything changes: one that cannot be read
// changes nothing.
std::optional<Refusal> makeMachineOfFile(Machine& machine, const SnaHeader& h, uint8_t filePages, std::ostream& log,
                                         std::string& ejected)
{
    const std::optional<uint8_t> set = setOfFileModel(machine, h);
    const std::string model = set ? std::string(CPC_MODEL_NAMES[h.model]) : std::string();
    Memory& memory = machine.memory;
    // The expansion blocks needed beyond the four base pages, rounded up: 8 pages give (8-4+3)/4 =
    // 1 block and 4 pages give 0. filePages is never below 4.
    const uint8_t fileBlocks = static_cast<uint8_t>((filePages - BASE_PAGES + PAGES_PER_BLOCK - 1) / PAGES_PER_BLOCK);
    MachineConfig config;
    if (set) {
        std::vector<std::string> unreadable;
        // Every ROM file of the set is read before applyConfig, so an unreadable one refuses with
        // the machine untouched.
        config = romSetConfig(ROM_SETS[*set], machine.romFolder, unreadable);
        if (!unreadable.empty())
            return Refusal{"snapshot of a " + model + ": " + romsNotLoaded(unreadable), ROMS_MISSING_NOTICE + model};
    }
    // Takes the ROM set's block count when it gives one, otherwise the installed count, then
    // raises it to what the file needs: a machine with 0 blocks loading 8 pages gets 1. RAM never
    // shrinks here.
    const uint8_t blocks = config.expansionBlocks.value_or(memory.expansionBlockCount);
    config.expansionBlocks = std::max(blocks, fileBlocks);
    // Measured before applyConfig, so the log names a RAM change only when the page count moved.
    const uint8_t pagesBefore = BASE_PAGES + memory.extraPageCount;
    const ConfigChange change = machine.applyConfig(std::move(config));
    if (set)
        log << "Snapshot of a " << model << ": model changed" << std::endl;
    if (const uint8_t pages = BASE_PAGES + memory.extraPageCount; pages != pagesBefore)
        log << "Snapshot of " << ramText(filePages) << ": RAM changed from " << ramText(pagesBefore) << " to "
            << ramText(pages) << std::endl;
    // Whatever reportEjectedDisks returns for this change goes back through ejected for the
    // notice.
    ejected = reportEjectedDisks(change, log);
    return std::nullopt;
}

std::optional<Refusal> loadSnapshot(Machine& machine, const std::vector<uint8_t>& file, std::ostream& log,
                                    std::string& ejected)
{
    // Validation comes first, so a refused file leaves every part of the machine as it was.
    const uint8_t filePages = pagesInFile(file);
    if (filePages == 0)
        return Refusal{NOT_A_SNAPSHOT, SNAPSHOT_NOT_VALID};
    SnaHeader h;
    HeaderReader reader{file.data()};
    headerFields(reader, h);
    // The model and RAM change comes before any register is applied, and a refusal from it still
    // leaves the machine unchanged.
    if (std::optional<Refusal> refusal = makeMachineOfFile(machine, h, filePages, log, ejected))
        return refusal;

    applyProcessor(machine.cpu, h);
    applyCrtc(machine.crtc, h);
    applyPpiAndPsg(machine.ppi, machine.psg, h);
    Memory& memory = machine.memory;
    // Copies only the pages both the file and the machine have; pages the machine has beyond the
    // file keep their contents.
    const uint8_t pages = std::min<uint8_t>(filePages, BASE_PAGES + memory.extraPageCount);
    for (uint8_t page = 0; page < pages; ++page)
        std::memcpy(pageOf(memory, page), file.data() + SNA_HEADER_SIZE + size_t{page} * PAGE_SIZE, PAGE_SIZE);
    applyGateArray(machine.gateArray, memory, h);
    // Disk state is in the file from version 3, and is applied only when the machine has a
    // controller.
    if (h.version >= 3 && machine.fdc)
        applyDiskController(*machine.fdc, h);
    return std::nullopt;
}

std::optional<Refusal> loadSnapshotFile(Machine& machine, const std::string& path, std::ostream& log,
                                        std::string& ejected)
{
    std::vector<uint8_t> file;
    // The read is capped at SNA_MAX_FILE_SIZE. On failure, refusalReason names a missing or
    // unreadable path before falling back to the generic "not a valid snapshot".
    if (!readWholeFile(path, SNA_MAX_FILE_SIZE, file))
        return Refusal{refusalReason(path, NOT_A_SNAPSHOT), SNAPSHOT_NOT_VALID};
    return loadSnapshot(machine, file, log, ejected);
}

// True without a refusal; else problem holds its reason.
bool accepted(const std::optional<Refusal>& refusal, std::string& problem)
{
    if (refusal)
        problem = refusal->reason;
    return !refusal;
}

} // namespace

SnaHeader snapshotHeader(const Machine& machine)
{
    const Z80& cpu = machine.cpu;
    const GateArray& gateArray = machine.gateArray;
    const Memory& memory = machine.memory;
    const CRTC& crtc = machine.crtc;
    const PPI& ppi = machine.ppi;
    // version stays at SNA_WRITTEN_VERSION, the struct's default.
    SnaHeader h;
    // Saved on its HALT, which the loaded machine runs again.
    const uint8_t halted = cpu.halted ? 1 : 0;
    // An EI still to take effect cannot be delayed in the file.
    const uint8_t enabling = cpu.eiDelay > 0 ? 1 : 0;
    h.F = cpu.packedFlags();
    h.A = cpu.A;
    h.BC = cpu.BC;
    h.DE = cpu.DE;
    h.HL = cpu.HL;
    // A halted CPU is stored one fetch back. PC 0x4001 becomes 0x4000, and R's low seven bits step
    // back with wrap: 0 becomes 0x7F before R7 is added.
    h.R = static_cast<uint8_t>(((cpu.R - halted) & 0x7F) | cpu.R7);
    h.I = cpu.I;
    // An EI still counting down sets both flip-flops, as if it had taken effect.
    h.IFF1 = cpu.IFF1 | enabling;
    h.IFF2 = cpu.IFF2 | enabling;
    h.IX = cpu.IX;
    h.IY = cpu.IY;
    h.SP = cpu.SP;
    h.PC = static_cast<uint16_t>(cpu.PC - halted);
    h.interruptMode = cpu.interruptMode;
    h.AF_ = cpu.AF_;
    h.BC_ = cpu.BC_;
    h.DE_ = cpu.DE_;
    h.HL_ = cpu.HL_;

    h.selectedPen = gateArray.selectedPen & 0x1F;
    std::copy(std::begin(gateArray.inks), std::end(gateArray.inks), h.inks);
    // A pending mode is saved in place of the current one.
    const uint8_t mode = gateArray.pendingMode != GateArray::NO_PENDING_MODE ? gateArray.pendingMode : gateArray.mode;
    // Mode 1 with the lower ROM on and the upper ROM off gives 0x80 | 1 | 0x08 = 0x89.
    h.modeAndRoms = static_cast<uint8_t>(MODE_BYTE | (mode & 3) | (memory.lowerRomEnabled ? 0 : LOWER_ROM_OFF) |
                                         (memory.upperRomEnabled ? 0 : UPPER_ROM_OFF));
    // A block that is not installed shows block 0.
    const uint8_t block = gateArray.ramBlock < memory.expansionBlockCount ? gateArray.ramBlock : 0;
    // Block 2 with configuration 4 gives 2 << 3 | 4 = 0x14.
    h.ramConfig = static_cast<uint8_t>(block << 3 | (gateArray.ramConfig & 7));
    h.upperRom = gateArray.upperRom;

    h.crtcSelectedRegister = crtc.selectedRegister;
    std::copy(std::begin(crtc.registers), std::end(crtc.registers), h.crtcRegisters);
    h.ppiA = ppi.latchA;
    h.ppiB = ppi.latchB;
    h.ppiC = ppi.latchC;
    h.ppiControl = static_cast<uint8_t>(ppi.portCLowerInput | ppi.portBInput << 1 | ppi.portCUpperInput << 3 |
                                        ppi.portAInput << 4);
    h.psgSelectedRegister = machine.psg.selectedRegister;
    std::copy(std::begin(machine.psg.registers), std::end(machine.psg.registers), h.psgRegisters);
    // The RAM actually installed: with 16 KB pages, 8 pages give 128.
    h.memorySizeKb = static_cast<uint16_t>((BASE_PAGES + memory.extraPageCount) * KB_PER_PAGE);
    h.model = static_cast<uint8_t>(machine.model);

    // Without a disk controller, the motor and cylinder bytes stay 0.
    if (machine.fdc) {
        h.diskMotor = machine.fdc->motorOn ? 1 : 0;
        std::copy(std::begin(machine.fdc->cylinder), std::end(machine.fdc->cylinder), h.cylinders);
    }
    h.crtcType = crtc.type;
    h.characterCounter = crtc.characterCounter;
    h.rowCounter = crtc.rowCounter;
    h.rasterCounter = crtc.rasterCounter;
    h.adjustCounter = crtc.adjustCounter;
    h.hsyncCounter = crtc.hsyncCounter;
    h.vsyncCounter = crtc.vsyncCounter;
    h.crtcFlags = static_cast<uint16_t>((crtc.vsync ? FLAG_VSYNC : 0) | (crtc.hsync ? FLAG_HSYNC : 0) |
                                        (crtc.inAdjust ? FLAG_ADJUST : 0));
    h.interruptCounter = gateArray.lineCounter;
    h.interruptRequest = cpu.interruptRequest;
    return h;
}

std::vector<uint8_t> encodeSnapshot(const Machine& machine)
{
    const Memory& memory = machine.memory;
    const uint8_t pages = BASE_PAGES + memory.extraPageCount;
    // Sized for the header plus every installed page and zero-filled, so header bytes that no
    // field writes are 0.
    std::vector<uint8_t> file(SNA_HEADER_SIZE + size_t{pages} * PAGE_SIZE, 0);
    std::memcpy(file.data(), SNA_SIGNATURE, SIGNATURE_SIZE);
    HeaderWriter writer{file.data()};
    const SnaHeader header = snapshotHeader(machine);
    headerFields(writer, header);
    for (uint8_t page = 0; page < pages; ++page)
        std::memcpy(file.data() + SNA_HEADER_SIZE + size_t{page} * PAGE_SIZE,
                    pageOf(memory, page), PAGE_SIZE);
    return file;
}

bool applySnapshot(Machine& machine, const std::vector<uint8_t>& file, std::ostream& log, std::string& problem)
{
    std::string ejected;
    // ejected is discarded here; only loadSnapshotNotice shows it.
    return accepted(loadSnapshot(machine, file, log, ejected), problem);
}

bool readSnapshot(Machine& machine, const std::string& path, std::ostream& log, std::string& problem)
{
    std::string ejected;
    return accepted(loadSnapshotFile(machine, path, log, ejected), problem);
}

bool writeSnapshot(const Machine& machine, const std::string& path)
{
    std::error_code error;
    // The error is dropped and only success is reported.
    return writeSnapshot(machine, path, error);
}

bool writeSnapshot(const Machine& machine, const std::string& path, std::error_code& error)
{
    // The whole file is encoded in memory before replaceFile touches the path.
    return replaceFile(path, encodeSnapshot(machine), error);
}

std::string loadSnapshotNotice(Machine& machine, const std::string& path)
{
    std::string ejected;
    const std::optional<Refusal> refusal = loadSnapshotFile(machine, path, std::cerr, ejected);
    if (!refusal)
        return ejected.empty() ? std::string(SNAPSHOT_LOADED) : SNAPSHOT_LOADED + (". " + ejected);
    // Standard error gets the full reason, while the caller gets the shorter notice.
    reportNotLoaded(std::cerr, SNAPSHOT_WHAT, path, refusal->reason);
    return refusal->notice;
}

const char* saveSnapshotNotice(const Machine& machine, const std::string& path)
{
    std::error_code error;
    if (writeSnapshot(machine, path, error))
        return SNAPSHOT_SAVED;
    reportNotSaved(std::cerr, SNAPSHOT_WHAT, path, error.message());
    return SNAPSHOT_NOT_SAVED;
}

void loadStartupSnapshot(Machine& machine, const std::string& path, std::ostream& err)
{
    // An empty path means no snapshot was asked for. checkStartupFile reports a bad path itself.
    if (path.empty() || !checkStartupFile(err, SNAPSHOT_WHAT, path))
        return;
    std::string ejected;
    // A refused file only prints its reason, and the machine runs on as configured.
    if (const std::optional<Refusal> refusal = loadSnapshotFile(machine, path, err, ejected))
        reportNotLoaded(err, SNAPSHOT_WHAT, path, refusal->reason);
}
