/*
 * Emulates the disk controller as the CPU sees it through a status port and a data port. A data
 * write in the command phase looks the command up in COMMANDS; the parameter bytes are collected
 * and then the handler runs. The handler either returns to the command phase or moves to the
 * result phase, whose bytes the CPU reads until the command ends. During execution, RQM is paced:
 * each status read that sees RQM re-arms a counter, and tickMany counts it down. Drives hand their
 * images in through setUnitImage, which also drops the working pointers to an image being
 * replaced.
 */
#include "storage/fdc.h"

#include <algorithm>
#include <climits>

namespace {

// bytes counts the command byte itself, so a value of 1 means no parameters and the handler runs
// at once in startCommand.
struct CommandSpec {
    uint8_t bytes;
    uint8_t results;
    bool fromCpu;
    void (FDC::*handler)();
};

// Unlisted codes take no parameters and return the single result byte of invalidCommand.
constexpr CommandSpec INVALID = {1, 1, false, &FDC::invalidCommand};

// Indexed by the command byte AND 0x1F: command and parameter bytes, result
// bytes, whether the execution bytes come from the CPU, handler.
constexpr CommandSpec COMMANDS[32] = {
    INVALID,                                      // 0
    INVALID,                                      // 1
    {9, 7, false, &FDC::readTrack},               // 2
    {3, 0, false, &FDC::specify},                 // 3
    {2, 1, false, &FDC::senseDriveStatus},        // 4
    {9, 7, true, &FDC::writeData},                // 5
    {9, 7, false, &FDC::readData},                // 6
    {2, 0, false, &FDC::recalibrate},             // 7
    {1, 2, false, &FDC::senseInterruptStatus},    // 8
    {9, 7, true, &FDC::writeDeletedData},         // 9
    {2, 7, false, &FDC::readId},                  // 10
    INVALID,                                      // 11
    {9, 7, false, &FDC::readDeletedData},         // 12
    {6, 7, true, &FDC::formatTrack},              // 13
    INVALID,                                      // 14
    {3, 0, false, &FDC::seek},                    // 15
    INVALID,                                      // 16
    {9, 7, true, &FDC::scanEqual},                // 17
    INVALID, INVALID, INVALID, INVALID,           // 18-21
    INVALID, INVALID, INVALID,                    // 22-24
    {9, 7, true, &FDC::scanLowOrEqual},           // 25
    INVALID, INVALID, INVALID,                    // 26-28
    {9, 7, true, &FDC::scanHighOrEqual},          // 29
    INVALID,                                      // 30
    INVALID,                                      // 31
};

// A port matches when its bits under PORT_MASK equal one of these values. For example, 0xFB7E &
// 0x581 = 0x100 is the status port and 0xFB7F is the data port.
constexpr uint16_t STATUS_PORT = 0x100;
constexpr uint16_t DATA_PORT = 0x101;
constexpr uint16_t PORT_MASK = 0x581;
// A port with all three bits of MOTOR_MASK clear, such as 0xFA7E, is the motor latch.
constexpr uint16_t MOTOR_MASK = 0x580;

} // namespace

FDC::FDC() { buffer.reserve(4096); }

// The unit is masked to 0–3. When the image being replaced is the current or transfer image, that
// pointer is cleared, so no command goes on using it.
void FDC::setUnitImage(uint8_t driveUnit, DiskImage* image)
{
    DiskImage* previous = unitImage[driveUnit & 3];
    unitImage[driveUnit & 3] = image;
    if (previous == nullptr)
        return;
    if (currentImage == previous)
        currentImage = nullptr;
    if (transferImage == previous)
        transferImage = nullptr;
}

bool FDC::out(uint16_t port, uint8_t value)
{
    // Any value other than 1 turns the motor off. Every unit is marked as having changed its ready
    // state, so senseInterruptStatus reports each of them in turn.
    if ((port & MOTOR_MASK) == 0) {
        for (bool& changed : readyChanged)
            changed = true;
        motorOn = value == 1;
        return true;
    }
    if ((port & PORT_MASK) != DATA_PORT)
        return false;
    switch (phase) {
    case PHASE_COMMAND:
        startCommand(value);
        break;
    case PHASE_PARAMETERS:
        // paramIndex starts at 1 because commandBuffer[0] holds the command byte. The handler runs
        // when the last parameter arrives.
        commandBuffer[paramIndex++] = value;
        if (paramIndex == paramCount) {
            resultIndex = 0;
            rqm = true;
            (this->*handler)();
        }
        break;
    case PHASE_EXECUTION:
        // Execution bytes are taken only for commands whose data comes from the CPU. Any other
        // data write during execution, or during the result phase, is ignored.
        if (direction == 0)
            writeExecutionByte(value);
        break;
    case PHASE_RESULT:
        break;
    }
    return true;
}

bool FDC::in(uint16_t port, uint8_t& value)
{
    if ((port & PORT_MASK) == STATUS_PORT) {
        value = mainStatus();
        return true;
    }
    if ((port & PORT_MASK) != DATA_PORT)
        return false;
    // A data read outside the result phase or a reading execution gives 0xFF.
    value = 0xFF;
    if (phase == PHASE_RESULT) {
        if (resultIndex < resultCount)
            value = resultBuffer[resultIndex++];
        // Reading the last result byte ends the command and sets command to 255, a value no
        // command code takes. A command with no result bytes ends on the first such read.
        if (resultIndex >= resultCount) {
            busy = false;
            phase = PHASE_COMMAND;
            direction = 0;
            command = 255;
        }
    } else if (phase == PHASE_EXECUTION && direction == 1) {
        value = readExecutionByte();
    }
    return true;
}

// The inserted images, cylinders, heads, motor state and pending interrupts are left as they are.
void FDC::reset()
{
    for (bool& unitBusy : driveBusy)
        unitBusy = false;
    busy = false;
    paramCount = 0;
    currentId.c = currentId.h = currentId.r = currentId.n = 0;
    currentImage = nullptr;
    transferImage = nullptr;
    buffer.clear();
    phase = PHASE_COMMAND;
    st0 = st1 = st2 = 0;
    rqm = true;
}

void FDC::tick() { tickMany(1); }

void FDC::tickMany(uint8_t count)
{
    if (phase != PHASE_EXECUTION) {
        rqm = true;
        return;
    }
    // pacing is clamped at SHRT_MIN so it cannot wrap; RQM rises once it reaches zero.
    pacing = static_cast<int16_t>(std::max(pacing - count, SHRT_MIN));
    rqm = pacing <= 0;
}

uint8_t FDC::mainStatus()
{
    uint8_t value = 0;
    switch (phase) {
    case PHASE_COMMAND:
        // Each phase has a base value: 0x10 while a command is under way, 0x40 added when bytes go
        // to the CPU and 0x20 during execution. For example, a reading execution gives 0x70.
        value = busy ? 0x90 : 0x80;
        break;
    case PHASE_PARAMETERS:
        value = 0x10;
        break;
    case PHASE_EXECUTION:
        value = direction == 1 ? 0x70 : 0x30;
        break;
    case PHASE_RESULT:
        value = 0x50;
        break;
    }
    if (rqm)
        value |= 0x80;
    // Bits 0–3 mark units with a seek or recalibrate pending; senseInterruptStatus clears them.
    for (uint8_t u = 0; u < UNITS; ++u)
        if (driveBusy[u])
            value |= 1 << u;
    // Only the execution phase is paced; the counter is re-armed there.
    if (rqm && phase == PHASE_EXECUTION)
        pacing = static_cast<int16_t>(std::min(pacing + (direction == 1 ? READ_PACING : WRITE_PACING), SHRT_MAX));
    return value;
}

void FDC::startCommand(uint8_t value)
{
    // Every byte goes through the table, so an unknown code runs invalidCommand. A direction of 0
    // means the execution bytes come from the CPU.
    command = value & 0x1F;
    const CommandSpec& spec = COMMANDS[command];
    busy = true;
    phase = PHASE_PARAMETERS;
    direction = spec.fromCpu ? 0 : 1;
    paramCount = spec.bytes;
    resultCount = spec.results;
    handler = spec.handler;
    commandBuffer[0] = value;
    paramIndex = 1;
    if (paramCount == 1) {
        resultIndex = 0;
        rqm = true;
        (this->*handler)();
    }
}

void FDC::selectUnit(uint8_t unitByte)
{
    // Bits 0–1 pick the unit and bit 2 the head, so 0x05 selects unit 1, head 1. The head is kept
    // per unit and copied into currentId.h.
    unit = unitByte & 3;
    head[unit] = (unitByte >> 2) & 1;
    currentImage = unitImage[unit];
    currentId.h = head[unit];
}

void FDC::specify()
{
    // The parameters are not used, and there is no result phase.
    phase = PHASE_COMMAND;
    busy = false;
}

void FDC::recalibrate()
{
    selectUnit(commandBuffer[1]);
    // The move is instant, with no step timing; the seek end waits for senseInterruptStatus, and
    // there are no result bytes.
    cylinder[unit] = 0;
    requestedCylinder[unit] = 0;
    currentId.c = 0;
    driveBusy[unit] = true;
    seekEnd[unit] = true;
    busy = false;
    phase = PHASE_COMMAND;
}

void FDC::seek()
{
    selectUnit(commandBuffer[1]);
    uint8_t target = commandBuffer[2];
    requestedCylinder[unit] = target;
    // A seek past the image's last track stops on that track, so 45 on a 40-track image lands on
    // 39, while requestedCylinder keeps 45. With no image, the cylinder is taken as given.
    if (currentImage != nullptr && target >= currentImage->header.tracks)
        target = currentImage->header.tracks > 0 ? currentImage->header.tracks - 1 : 0;
    cylinder[unit] = target;
    currentId.c = target;
    driveBusy[unit] = true;
    seekEnd[unit] = true;
    busy = false;
    phase = PHASE_COMMAND;
}

void FDC::senseInterruptStatus()
{
    // Every unit's busy bit is cleared at once, even when several events are pending; each call
    // reports one event, and the rest wait for later calls.
    for (bool& unitBusy : driveBusy)
        unitBusy = false;
    phase = PHASE_RESULT;
    resultCount = 2;
    // Seek ends first, then ready-line changes, lowest unit first.
    for (uint8_t pass = 0; pass < 2; ++pass)
        for (uint8_t u = 0; u < UNITS; ++u) {
            bool& pending = pass == 0 ? seekEnd[u] : readyChanged[u];
            if (!pending)
                continue;
            st0 = (pass == 0 ? 0x20 : 0xC0) | u;
            resultBuffer[0] = st0;
            resultBuffer[1] = cylinder[u];
            // Both flags of the reported unit are cleared, so a seek end and a ready change on one
            // unit are reported only once between them.
            seekEnd[u] = false;
            readyChanged[u] = false;
            return;
        }
    // With nothing pending, the result is the single byte 0x80.
    st0 = 0x80;
    resultBuffer[0] = st0;
    resultCount = 1;
}

void FDC::senseDriveStatus()
{
    selectUnit(commandBuffer[1]);
    uint8_t st3 = 0x80 | unit;
    if (currentImage != nullptr) {
        // With an image present, 0x20 is set and the head goes in bit 2; 0x40 marks write
        // protection, 0x10 cylinder 0 and 0x08 a two-sided image. Without an image, only 0x80 and
        // the unit are returned.
        st3 = 0x20 | head[unit] << 2 | unit;
        if (currentImage->writeProtected)
            st3 |= 0x40;
        if (cylinder[unit] == 0)
            st3 |= 0x10;
        if (currentImage->header.sides == 2)
            st3 |= 0x08;
    }
    resultBuffer[0] = st3;
    phase = PHASE_RESULT;
}

void FDC::invalidCommand()
{
    // resultCount stays 1, as set from the table entry in startCommand.
    resultBuffer[0] = 0x80;
    phase = PHASE_RESULT;
}
