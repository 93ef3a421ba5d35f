// The cassette deck: the inserted tape, the Play, Record and Pause keys, and
// the motor that the CPC switches through PPI port C bit 4.
//
// The PPI clocks the deck once per emulated microsecond. While the motor runs
// and Play is down, the tape's pulse player advances four cycles of its 4 MHz
// count and the tape level reaches PPI port B bit 7. While the motor runs and
// Record is down, the cassette write bit (port C bit 5) is recorded, one sample
// per microsecond, into a new compressed CSW block.
//
// The motor does not stop dead: after the CPC switches it off, playback runs
// on for TAPE_RUN_DOWN_TICKS microseconds, and stops then unless the motor is
// switched on again. A recording is finished at once when the motor stops,
// and also when the tape is ejected or the deck destroyed, so the file never
// keeps a half-written block.
//
// A recording that cannot be opened or written makes Record pop up, so the
// rest of a SAVE does not land as fragments, and leaves the tape as it was;
// the deck keeps why for the front end to tell the user. A spliced tape
// whose file cannot be opened again holds the recording, but the deck lets
// go of it and says so. Record pressed again while the motor runs on (a
// held key repeats it every few frames) meets the same refusal again: the
// deck marks it as told already, until the motor stops or the tape goes.
//
// Inserting opens the new tape before the old one goes, so a file that is no
// tape leaves the deck, its tape and its keys as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class Tape;

constexpr int32_t TAPE_RUN_DOWN_TICKS = 90000;

// A recording that could not be written: the tape's file name and the
// words for why. Recorded: the file holds the recording, but the tape could
// not be opened again and is out of the deck. Told: the same failure was
// already taken since the motor started.
struct TapeRecordingFailure {
    std::string tape;
    std::string reason;
    bool recorded = false;
    bool told = false;

    bool sameAs(const TapeRecordingFailure& other) const
    {
        return tape == other.tape && reason == other.reason && recorded == other.recorded;
    }
};

class TapeDeck {
public:
    TapeDeck() = default;
    TapeDeck(const TapeDeck&) = delete;
    TapeDeck& operator=(const TapeDeck&) = delete;
    ~TapeDeck();

    bool insert(const std::string& path);
    void eject();

    // One microsecond; sample is the cassette write bit to record.
    void tick(uint8_t sample);
    void setMotor(uint8_t motorBit, uint8_t writeBit);

    // The cassette read signal: 1 when a tape is in and its level is 1.
    uint8_t inputLevel() const;

    // Finishes a recording in progress, as the motor's stop does.
    void finishRecording();
    // The last recording failure not yet taken, once.
    std::optional<TapeRecordingFailure> takeRecordingFailure();

    Tape* tape = nullptr;
    bool play = false;
    bool record = false;
    bool paused = false;
    bool motor = false;
    bool recording = false;
    int32_t runDown = 0;
    bool runDownActive = false;

private:
    std::optional<TapeRecordingFailure> recordingFailure;
    // The last failure since the motor started.
    std::optional<TapeRecordingFailure> failureThisRun;

    void recordSample(uint8_t sample);
    void dropTape();
    // Record pops up; why is kept for the front end.
    void recordingFailed();
};
