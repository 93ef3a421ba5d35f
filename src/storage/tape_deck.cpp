/*
 * Runs the deck once per microsecond. tick either moves the tape's player, while the motor runs or
 * runs down and Play is down, or feeds the write bit to the tape's recorder, while the motor
 * itself runs and Record is down. setMotor starts the run-down when the motor stops during play,
 * and ends any recording. Failures go through recordingFailed, which pops Record up and keeps the
 * reason until takeRecordingFailure hands it out once. The Tape is held by a raw pointer that only
 * dropTape frees.
 */
#include "storage/tape_deck.h"

#include "storage/tape.h"
#include "storage/tape_error.h"

#include <cstdio>
#include <exception>
#include <memory>

TapeDeck::~TapeDeck()
{
    eject();
}

bool TapeDeck::insert(const std::string& path)
{
    auto inserted = std::make_unique<Tape>();
    // Opening before the old tape goes means a file that is no tape leaves the deck untouched.
    if (!inserted->open(path))
        return false;
    // Read before eject, because eject finishes the recording and clears the flag.
    const bool wasRecording = recording;
    eject();
    // The file may be the one that was recorded on: index it again with the
    // finished block.
    if (wasRecording && !inserted->open(path))
        return false;
    tape = inserted.release();
    return true;
}

void TapeDeck::eject()
{
    if (!tape)
        return;
    finishRecording();
    dropTape();
}

void TapeDeck::dropTape()
{
    delete tape;
    tape = nullptr;
    play = record = paused = false;
    // A fresh tape starts a fresh run, so its first refusal is told again.
    failureThisRun.reset();
}

void TapeDeck::tick(uint8_t sample)
{
    if (!tape)
        return;
    // After a stop, runDown above 0 keeps playback going; setMotor leaves it at -1 while the motor
    // runs.
    if ((motor || runDown > 0) && !paused) {
        if (play) {
            tape->playMicrosecond();
            if (tape->atEnd) {
                play = record = paused = false;
                return;
            }
        } else {
            // Recording needs the motor itself, not its run-down.
            if (record && motor)
                recordSample(sample);
            return;
        }
    }
    // The run-down counts only while Play is down, and also while Pause is down. For example,
    // 90,000 ticks at one per microsecond is 0.09 s.
    if (runDownActive && play && --runDown <= 0)
        runDownActive = false;
}

void TapeDeck::setMotor(uint8_t motorBit, uint8_t)
{
    if (motorBit) {
        runDownActive = false;
        // With -1 here, the next stop always loads a full run-down.
        runDown = -1;
    } else if (motor) {
        if (play) {
            runDownActive = true;
            if (runDown < 1)
                runDown = TAPE_RUN_DOWN_TICKS;
        }
        finishRecording();
        // A refusal in the next run is told anew.
        failureThisRun.reset();
    }
    motor = motorBit != 0;
}

uint8_t TapeDeck::inputLevel() const
{
    return tape && tape->level ? 1 : 0;
}

void TapeDeck::recordSample(uint8_t sample)
{
    try {
        if (tape->recordSample(sample)) {
            recording = true;
            return;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        tape->abandonRecording();
        // The reason is set after abandonRecording, so recordingFailed finds it.
        tape->recordError = TapeError::compressionFailed;
    }
    recordingFailed();
}

void TapeDeck::finishRecording()
{
    if (!recording)
        return;
    recording = false;
    try {
        if (tape->finishRecording())
            return;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        tape->recordError = TapeError::compressionFailed;
    }
    tape->abandonRecording();
    recordingFailed();
    // A tape whose file could not be opened again after a splice is of no
    // more use: it goes, so that nothing is read or written through it.
    if (!tape->file.is_open())
        dropTape();
}

void TapeDeck::recordingFailed()
{
    recording = false;
    record = false;
    // Without a reason Record pops up silently.
    if (!tape->recordError)
        return;
    TapeRecordingFailure failure{tape->fileName, tape->recordError.message(), tape->recordedNotReopened};
    // One still waiting to be taken is told as it was.
    failure.told = failureThisRun && failureThisRun->sameAs(failure) && (!recordingFailure || recordingFailure->told);
    recordingFailure = failure;
    failureThisRun = std::move(failure);
}

std::optional<TapeRecordingFailure> TapeDeck::takeRecordingFailure()
{
    std::optional<TapeRecordingFailure> failure;
    // Swapping empties the member, so each failure is given once.
    failure.swap(recordingFailure);
    return failure;
}
