// The cassette deck's actions: insert or eject a tape, flip its write
// protection, the Play, Record, Pause and Stop keys, and moving the tape by
// one block or to either end. Without a tape each of them only shows
// "No cassette inserted". A position action releases all three keys and
// shows the block that will be read next as "Cassette track N/M".
#pragma once

// "Cassette track N/M" for the inserted tape; the caller makes sure there is one.
void showTapeTrack();
void showNoCassette();
