// The FDC commands that read, write, format or scan sectors.
#include <algorithm>
#include <utility>

#include "storage/fdc.h"

namespace {

// Sectors a transfer from R to EOT covers; EOT = R - 1 runs the whole ID range.
uint16_t sectorSpan(uint8_t r, uint8_t eot)
{
    const uint8_t count = static_cast<uint8_t>(eot - r + 1);
    return count == 0 ? 256 : count;
}

// A sector whose stored status shows a data error is not handed out.
bool readable(const SectorPlace& place) { return !(place.info.st1 & 0x40) && !(place.info.st2 & 0x20); }

} // namespace

// Drops RQM and loads the pacing counter before anything else, so the first execution byte is not
// offered until tickMany has counted the pacing down. It then calls storeId, which expects the
// command's parameter bytes to be in commandBuffer already.
void FDC::beginTransfer(int16_t bytePacing)
{
    rqm = false;
    pacing = bytePacing;
    storeId();
}

// C, R, N, EOT, GPL and DTL come from parameter bytes 2 and 4 to 8. H is taken from head[unit] as
// it stands after selectUnit, not from parameter byte 3.
void FDC::storeId()
{
    selectUnit(commandBuffer[1]);
    currentId = {commandBuffer[2], head[unit], commandBuffer[4], commandBuffer[5],
                 commandBuffer[6], commandBuffer[7], commandBuffer[8]};
}

// Fills all seven result bytes. Commands that end early can later overwrite only the first three
// through setStatusResults.
void FDC::setResults(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3, uint8_t r4, uint8_t r5, uint8_t r6)
{
    resultBuffer[0] = r0;
    resultBuffer[1] = r1;
    resultBuffer[2] = r2;
    resultBuffer[3] = r3;
    resultBuffer[4] = r4;
    resultBuffer[5] = r5;
    resultBuffer[6] = r6;
}

// Replaces only ST0-ST2 in the results. The C, H, R and N bytes set when the command started stay
// as they were.
void FDC::setStatusResults()
{
    resultBuffer[0] = st0;
    resultBuffer[1] = st1;
    resultBuffer[2] = st2;
}

// Empties the transfer buffer and drops transferImage, so no image pointer or leftover bytes
// outlive the command that used them.
void FDC::enterResultPhase()
{
    phase = PHASE_RESULT;
    resultIndex = 0;
    buffer.clear();
    bufferCursor = 0;
    transferImage = nullptr;
}

// RQM stays low until the pacing counts down to zero. bufferCursor restarts at the first byte of
// whatever the command has put in the buffer.
void FDC::enterExecution(int16_t bytePacing)
{
    phase = PHASE_EXECUTION;
    pacing = bytePacing;
    rqm = false;
    bufferCursor = 0;
}

// Adds length bytes from the sector's data on, padded with zeros where the
// track ends first.
bool FDC::appendSector(const SectorPlace& place, uint32_t length)
{
    // The buffer always grows by the full length, zero filled, and only the bytes before the track
    // end are read. For example, a 512-byte length whose data starts 300 bytes before trackEnd
    // reads 300 bytes and leaves 212 zeros. On a failed read the buffer is cut back to its earlier
    // size, so sectors already appended stay intact.
    const size_t start = buffer.size();
    const uint32_t available = std::min(length, place.trackEnd - place.dataOffset);
    buffer.resize(start + length, 0);
    if (currentImage->readBytes(place.dataOffset, buffer.data() + start, available))
        return true;
    buffer.resize(start);
    return false;
}

// The results report C, H, EOT and N, with EOT in place of R. The checks run in order: no image,
// cylinder past the image, an unreadable or empty track, then the first sector missing or
// unreadable. Only when the first sector is present are the sectors copied into the buffer. The
// cylinder and track cases OR their bits into ST0-ST2 as earlier commands left them.
void FDC::readData()
{
    beginTransfer(READ_PACING);
    const FdcId id = currentId;
    auto finish = [&] {
        setResults(st0, st1, st2, id.c, id.h, id.eot, id.n);
        enterResultPhase();
    };
    if (currentImage == nullptr) {
        st0 = 0x48;
        st1 = 0x20;
        st2 = 0;
        setResults(0x48, 0x20, 0, 0, 0, 0, 0);
        enterResultPhase();
        return;
    }
    if (id.c >= currentImage->header.tracks) {
        // Cylinder 255 gets the extra 0x02 bit besides 0x10.
        st2 = id.c == 255 ? 0x12 : 0x10;
        st0 |= 0x40 | unit;
        return finish();
    }
    TrackLayout track;
    if (!currentImage->readTrack(id.c, id.h, track) || track.info.sectorCount == 0) {
        st1 |= 0x01;
        st0 |= 0x40 | unit;
        return finish();
    }
    SectorPlace place;
    if (!currentImage->locateSector(id.c, id.h, id.r, place)) {
        st0 = 0x40 | unit;
        st1 = 0x04;
        st2 = 0;
        return finish();
    }
    if (!readable(place)) {
        st0 = 0x40 | unit;
        st1 = 0x04;
        return finish();
    }

    // Sectors R, R+1, ... up to EOT, each found by its ID; a missing one
    // ends the transfer after the sectors before it.
    st0 = 0x40 | unit;
    // 0x80 stays in the results when every sector from R to EOT was copied. A read failure or a
    // missing sector replaces it.
    st1 = 0x80;
    const uint32_t length = sectorBytes(id.n);
    // For example, R = 0xC1 and EOT = 0xC9 give 9 sectors, each sectorBytes(N) long whatever size
    // the image stores.
    const uint16_t count = sectorSpan(id.r, id.eot);
    uint8_t r = id.r;
    buffer.clear();
    // The first sector was already located above. k counts the sectors appended, and each further
    // sector is found by its incremented ID, which wraps within eight bits.
    for (uint16_t k = 0;;) {
        // A failed file read stops the transfer. The sectors appended before it are still
        // delivered, with the error bits in the results.
        if (!appendSector(place, length)) {
            st1 = 0x20;
            st2 |= 0x20;
            break;
        }
        if (++k == count)
            break;
        ++r;
        // A gap in the IDs or an unreadable sector ends the transfer after the sectors before it,
        // with ST1 0x04.
        if (!currentImage->locateSector(id.c, id.h, r, place) || !readable(place)) {
            st1 = 0x04;
            break;
        }
    }
    // The results are set before execution, so they are ready when the CPU takes the last byte.
    setResults(st0, st1, st2, id.c, id.h, id.eot, id.n);
    // The buffer can only be empty here when the very first sector could not be read. There is
    // then nothing to hand out, so the command goes straight to results.
    if (buffer.empty()) {
        enterResultPhase();
        return;
    }
    enterExecution(READ_PACING);
}

// Deleted data is read exactly like normal data.
void FDC::readDeletedData() { readData(); }

// The results report C, H, R and N with the starting R. Head and unit go into ST0 bits 2 and 0-1,
// except in the sector-not-found case.
void FDC::writeData()
{
    beginTransfer(WRITE_PACING);
    const FdcId id = currentId;
    auto finish = [&] {
        setResults(st0, st1, st2, id.c, id.h, id.r, id.n);
        enterResultPhase();
    };
    // Both end abnormally, so that the CPU never takes the write as done.
    if (currentImage == nullptr) {
        st0 = 0x48 | id.h << 2 | unit;
        return finish();
    }
    if (currentImage->writeProtected) {
        st0 = 0x40 | id.h << 2 | unit;
        st1 = 0x02;
        return finish();
    }
    if (!currentImage->locateSector(id.c, id.h, id.r, writePlace)) {
        st0 = 0x40 | unit;
        st1 = 0x04;
        st2 = 0;
        return finish();
    }
    st0 = 0x40 | id.h << 2 | unit;
    st1 = 0x80;
    setResults(st0, st1, st2, id.c, id.h, id.r, id.n);
    // The image is pinned for the whole transfer, so each sector is written to the disk that was
    // present when the command began. If transferImage is null by the time a sector is complete,
    // writeDataByte ends the command not ready.
    transferImage = currentImage;
    transferR = id.r;
    // This counts the sectors after the first one. EOT equal to R gives 0, and EOT equal to R - 1
    // gives 255.
    sectorsLeft = sectorSpan(id.r, id.eot) - 1;
    // The buffer takes the image's stored size of the sector, so the CPU must send that many bytes
    // before the sector is stored.
    buffer.assign(writePlace.size, 0);
    enterExecution(WRITE_PACING);
}

void FDC::writeDeletedData() { writeData(); }

// Each full sector is stored before the next one is taken; a sector that
// cannot be stored or found ends the command with an error.
void FDC::writeDataByte(uint8_t value)
{
    buffer[bufferCursor++] = value;
    if (bufferCursor < buffer.size())
        return;
    if (transferImage == nullptr) {
        // The disk went during the transfer: the sector is dropped, and the
        // command ends not ready instead of reporting it written.
        st0 = 0x48 | currentId.h << 2 | unit;
        setStatusResults();
    } else {
        // At most sectorBytes(N) bytes are written. If the stored size is larger, the CPU still
        // sends the stored size and only the first sectorBytes(N) bytes reach the image.
        const uint32_t count = std::min<uint32_t>(sectorBytes(currentId.n), static_cast<uint32_t>(buffer.size()));
        if (!transferImage->writeBytes(writePlace.dataOffset, buffer.data(), count)) {
            st1 = 0x20;
            setStatusResults();
            enterResultPhase();
            return;
        }
        // The next sector is found by its incremented ID. The buffer is resized to that sector's
        // stored size and refilled from the start.
        if (sectorsLeft > 0) {
            --sectorsLeft;
            ++transferR;
            if (transferImage->locateSector(currentId.c, currentId.h, transferR, writePlace)) {
                buffer.assign(writePlace.size, 0);
                bufferCursor = 0;
                return;
            }
            // The sectors already written stay written. Only ST0-ST2 in the results change, and
            // the reported R remains the starting one.
            st1 = 0x04;
            setStatusResults();
        }
    }
    // This is reached after the last sector, with ST1 0x80 from the start of the command, or after
    // the not-ready or not-found cases above.
    enterResultPhase();
}

// Scans take the CPU's bytes and compare nothing. A found sector always reports ST2 0x08, and the
// number of bytes taken is sectorBytes of the sector's stored N, not the command's N.
void FDC::scanEqual()
{
    beginTransfer(WRITE_PACING);
    const FdcId id = currentId;
    SectorPlace place;
    if (currentImage == nullptr) {
        st0 = 0x48;
        st1 = 0;
        st2 = 0;
    } else if (currentImage->locateSector(id.c, id.h, id.r, place)) {
        st0 = id.h << 2 | unit;
        st1 = 0;
        st2 = 0x08;
        scanCount = 0;
        scanLength = static_cast<uint16_t>(sectorBytes(place.info.n));
        setResults(st0, st1, st2, id.c, id.h, id.r, id.n);
        enterExecution(WRITE_PACING);
        return;
    } else {
        st0 = 0x40;
        st1 = 0x04;
        st2 = 0x20;
    }
    setResults(st0, st1, st2, id.c, id.h, id.r, id.n);
    enterResultPhase();
}

// Both scan variants behave exactly like scanEqual.
void FDC::scanLowOrEqual() { scanEqual(); }

// This variant also runs scanEqual unchanged.
void FDC::scanHighOrEqual() { scanEqual(); }

// Only the unit comes from the parameters. C and H are those currentId holds from earlier
// commands, and currentId.r is used as a 1-based position in the track's sector list. Each call
// moves one sector on and wraps to the first. For example, with 9 sectors, position 9 is followed
// by position 1. A sector ID left there by a read, such as 0xC1, is past the count and also
// restarts at 1.
void FDC::readId()
{
    selectUnit(commandBuffer[1]);
    TrackLayout track;
    if (currentImage == nullptr) {
        st0 = 0x48;
        st1 = 0;
        st2 = 0;
        setResults(0x48, 0, 0, 0, 0, 0, 0);
    } else if (!currentImage->readTrack(currentId.c, currentId.h, track) || track.info.sectorCount == 0) {
        st0 = 0x40;
        st1 = 0x01;
        setResults(0x40, 0x01, st2, 0, 0, 0, 0);
    } else {
        // A successful read ID also settles the drive's cylinder, clamped and requested alike, to
        // the one it read.
        cylinder[unit] = currentId.c;
        requestedCylinder[unit] = currentId.c;
        uint8_t position = static_cast<uint8_t>(currentId.r + 1);
        if (position == 0 || position > track.info.sectorCount)
            position = 1;
        const SectorInfo& sector = track.info.sectors[position - 1];
        currentId.r = position;
        currentId.n = sector.n;
        st0 = unit;
        st1 = 0;
        setResults(st0, 0, st2, currentId.c, currentId.h, sector.r, sector.n);
    }
    // The phase is set here directly, not through enterResultPhase, so the buffer and
    // transferImage are left as they are.
    phase = PHASE_RESULT;
    resultIndex = 0;
}

// Without an image, only the first three result bytes are set. ST0-ST2 and the other result bytes
// keep what earlier commands left there.
void FDC::readTrack()
{
    storeId();
    const FdcId id = currentId;
    if (currentImage == nullptr) {
        resultBuffer[0] = 0x48;
        resultBuffer[1] = 0;
        resultBuffer[2] = 0;
        enterResultPhase();
        return;
    }
    const DiskInfoHeader& disk = currentImage->header;
    st0 = id.h >= disk.sides ? 0x08 : 0;
    // The cylinder check uses >, so a cylinder equal to the track count does not set 0x04 here.
    st1 = (currentImage->writeProtected ? 0x02 : 0) | (id.c > disk.tracks || id.h > disk.sides ? 0x04 : 0);
    st2 = 0;
    ReadTrackState& state = readTrackState;
    if (!currentImage->readTrack(id.c, id.h, state.layout) || state.layout.info.sectorCount == 0) {
        st0 |= 0x40 | unit;
        st1 |= 0x01;
        setResults(st0, st1, st2, id.c, id.h, id.eot, id.n);
        enterResultPhase();
        return;
    }
    setResults(st0, st1, st2, id.c, id.h, id.eot, id.n);
    state.track = state.layout.info.track;
    state.side = state.layout.info.side;
    // The count is computed in eight bits. For example, R = 1 and EOT = 9 give 9.
    state.sectorsToDeliver = static_cast<uint8_t>(id.eot - id.r + 1);
    state.sectorIndex = 0;
    state.passes = 0;
    state.sectorLength = static_cast<uint16_t>(sectorBytes(id.n));
    transferImage = currentImage;
    buffer.assign(state.sectorLength, 0);
    // The first sector is loaded before execution starts. Later sectors are loaded by
    // readTrackAdvance as each one's last byte is read.
    readTrackNextSector();
    enterExecution(READ_PACING);
}

// Loads the sector at the current list position, in the command's length,
// straight from the track read when the command arrived.
void FDC::readTrackNextSector()
{
    // Sectors go out in the order of the track's sector list, not by ID. Each is sectorLength
    // bytes, zero padded where the track ends first. The offsets come from the layout read when
    // the command arrived.
    const ReadTrackState& state = readTrackState;
    const uint8_t k = state.sectorIndex;
    const uint32_t offset = state.layout.dataOffset[k];
    const uint32_t available = std::min<uint32_t>(state.sectorLength, state.layout.end - offset);
    std::fill(buffer.begin(), buffer.end(), 0);
    if (transferImage != nullptr && !transferImage->readBytes(offset, buffer.data(), available)) {
        st1 |= 0x20;
        setStatusResults();
    }
    bufferCursor = 0;
}

// The transfer ends when the list index reaches sectorsToDeliver before wrapping. For example, 9
// sectors and a count of 3 deliver indices 0 to 2. A count of at least the track's sector count
// ends after two full passes.
void FDC::readTrackAdvance()
{
    ReadTrackState& state = readTrackState;
    if (++state.sectorIndex >= state.layout.info.sectorCount) {
        ++state.passes;
        state.sectorIndex = 0;
    }
    if (state.sectorIndex == state.sectorsToDeliver || state.passes >= 2) {
        enterResultPhase();
        return;
    }
    readTrackNextSector();
}

// The parameters are N, the sector count, GPL and the filler byte, and the CPU then sends four ID
// bytes per sector. ST0 bit 7 is tested against currentId.c, which earlier commands left. Head 1
// on a single-sided image gives not ready with the head bit, 0x0C.
void FDC::formatTrack()
{
    selectUnit(commandBuffer[1]);
    const uint8_t n = commandBuffer[2];
    const uint8_t sectors = commandBuffer[3];
    currentId.n = n;
    currentId.eot = sectors;
    currentId.gpl = commandBuffer[4];
    st0 = unit;
    st1 = 0;
    st2 = 0;
    uint8_t formatCylinder = cylinder[unit];
    if (currentImage != nullptr) {
        const DiskInfoHeader& disk = currentImage->header;
        if (head[unit] == 1)
            st0 = disk.sides == 1 ? unit | 0x0C : unit | 0x04;
        if (currentId.c > disk.tracks)
            st0 |= 0x80;
        if (currentImage->writeProtected) {
            st0 |= 0x40;
            st1 = 0x02;
        }
        // A seek past the last cylinder stopped there; the format goes
        // where it was asked to and extends the image.
        if (requestedCylinder[unit] >= disk.tracks)
            formatCylinder = requestedCylinder[unit];
    } else {
        st0 = 0x48 | head[unit] << 2 | unit;
    }
    // Four ID bytes are expected for each sector. For example, 9 sectors need 36 bytes before
    // finishFormat runs.
    trackFormat = {formatCylinder, head[unit], sectors, n, commandBuffer[4], commandBuffer[5],
                   static_cast<uint16_t>(4 * sectors), {}, 0};
    setResults(st0, st1, st2, formatCylinder, head[unit], sectors, n);
    transferImage = currentImage;
    enterExecution(WRITE_PACING);
    // A format of no sectors takes no execution bytes and is finished at once.
    if (sectors == 0)
        finishFormat();
}

void FDC::formatByte(uint8_t value)
{
    TrackFormat& format = trackFormat;
    // Bytes past MAX_SECTORS * 4 are still counted toward the expected total but are not stored.
    if (format.nextIdByte < MAX_SECTORS * 4)
        format.ids[format.nextIdByte / 4][format.nextIdByte % 4] = value;
    if (++format.nextIdByte >= format.idBytesExpected)
        finishFormat();
}

// The track is only written when an image is present, not protected, and the head is within its
// sides. Otherwise the status set by formatTrack stands. On success, lastWriteFailure is cleared
// so that a later identical failure is reported again. Any backup note is moved out of the image,
// and the drive's cylinder follows the formatted one, which may lie past the image's earlier last
// cylinder.
void FDC::finishFormat()
{
    DiskImage* image = transferImage;
    const TrackFormat& format = trackFormat;
    if (image != nullptr && !image->writeProtected && format.head < image->header.sides) {
        if (image->formatTrack(format)) {
            lastWriteFailure.reset();
            if (image->backupNote)
                addBackupNote(*std::exchange(image->backupNote, std::nullopt));
            cylinder[unit] = format.cylinder;
            requestedCylinder[unit] = format.cylinder;
            currentId.c = format.cylinder;
        } else {
            if (image->writeError) {
                const DiskWriteFailure failure{image->fileName, image->writeError.message()};
                // An empty lastWriteFailure never equals a failure, so the first failure is always
                // kept. A repeat of the same file and reason is not kept again.
                if (failure != lastWriteFailure)
                    writeFailure = failure;
                lastWriteFailure = failure;
            }
            st0 |= 0x40;
            st1 |= 0x20;
            setStatusResults();
        }
    }
    enterResultPhase();
}

// The swap leaves writeFailure empty, so each failure is handed out once. lastWriteFailure is
// untouched, so repeats stay suppressed after it is taken.
std::optional<DiskWriteFailure> FDC::takeWriteFailure()
{
    std::optional<DiskWriteFailure> failure;
    failure.swap(writeFailure);
    return failure;
}

std::vector<BackupNote> FDC::takeBackupNotes() { return std::exchange(backupNotes, {}); }

// Reading past the buffer returns 0xFF and ends the command. Taking the last byte ends it too,
// except for read track (code 2), which moves on to its next sector.
uint8_t FDC::readExecutionByte()
{
    if (bufferCursor >= buffer.size()) {
        enterResultPhase();
        return 0xFF;
    }
    const uint8_t value = buffer[bufferCursor++];
    if (bufferCursor == buffer.size()) {
        if (command == 2)
            readTrackAdvance();
        else
            enterResultPhase();
    }
    return value;
}

// Code 5 is write data, 9 is write deleted data and 13 is format track. Every other command here
// counts bytes toward scanLength and stores nothing. A scanLength of 0 ends on the first byte.
void FDC::writeExecutionByte(uint8_t value)
{
    switch (command) {
    case 5:
    case 9:
        writeDataByte(value);
        break;
    case 13:
        formatByte(value);
        break;
    default:
        if (++scanCount >= scanLength)
            enterResultPhase();
        break;
    }
}
