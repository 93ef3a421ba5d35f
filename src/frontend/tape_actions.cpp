// The cassette deck's actions: insert or eject a tape, flip its write
// protection, the Play, Record, Pause and Stop keys, and moving the tape by
// one block or to either end. Without a tape each of them only shows
// "No cassette inserted". A position action releases all three keys and
// shows the block that will be read next as "Cassette track N/M". A file
// that is no tape is named on the console with the reason.
#include "frontend/actions.h"
#include "frontend/file_choice.h"
#include "frontend/program.h"
#include "frontend/startup_files.h"
#include "machine/machine.h"
#include "storage/tape.h"

#include <iostream>
#include <string>

namespace {

TapeDeck& deck() { return MACHINE->tapeDeck; }

// "Cassette track N/M" for the inserted tape; the caller makes sure there is one.
void showTapeTrack()
{
    const Tape& tape = *deck().tape;
    showNotice("Cassette track " + std::to_string(tape.currentBlock + 1) + "/" + std::to_string(tape.blockCount()));
}

void showNoCassette() { showNotice("No cassette inserted"); }

// The deck's tape, or null after showing that there is none.
Tape* insertedTape()
{
    Tape* tape = deck().tape;
    if (!tape)
        showNoCassette();
    return tape;
}

// Releases the deck's keys, moves the tape and shows where it stands.
void moveTape(void (Tape::*move)())
{
    Tape* tape = insertedTape();
    if (!tape)
        return;
    deck().paused = deck().play = deck().record = false;
    (tape->*move)();
    showTapeTrack();
}

} // namespace

void onInsertEjectCassette()
{
    if (deck().tape) {
        deck().eject();
        showNotice("Cassette ejected");
        return;
    }
    const std::string path = chooseFile("Select a tape image", TAPE_FILE_KIND, true);
    if (path.empty())
        return;
    if (deck().insert(path)) {
        showNotice("Cassette inserted");
        return;
    }
    reportNotLoaded(std::cerr, TAPE_IMAGE_WHAT, path, refusalReason(path, NOT_A_TAPE_IMAGE));
    showNotice("Not valid file");
}

void onFlipProtectionTape()
{
    Tape* tape = insertedTape();
    if (!tape)
        return;
    tape->writeProtected = !tape->writeProtected;
    showNotice(tape->writeProtected ? "Cassette protected" : "Cassette unprotected");
}

void onPlay()
{
    if (!insertedTape())
        return;
    deck().play = true;
    deck().record = false;
    showNotice("Play pressed");
}

void onRecord()
{
    Tape* tape = insertedTape();
    if (!tape)
        return;
    if (tape->writeProtected) {
        showNotice("Cassette protected");
        return;
    }
    deck().play = false;
    deck().record = true;
    showNotice("Record pressed");
}

void onFlipPause()
{
    if (!insertedTape())
        return;
    deck().paused = !deck().paused;
    showNotice(deck().paused ? "Pause pressed" : "Pause not pressed");
}

void onStop()
{
    if (!insertedTape())
        return;
    deck().play = deck().record = deck().paused = false;
    showNotice("Cassette stopped");
}

void onRewindOneTrack() { moveTape(&Tape::rewindOneBlock); }
void onRewind() { moveTape(&Tape::rewind); }
void onWindOneTrack() { moveTape(&Tape::windOneBlock); }
void onWind() { moveTape(&Tape::wind); }
