#include "storage/tape_deck.h"

TapeDeck::~TapeDeck()
{
    eject();
}

bool TapeDeck::insert(const std::string&)
{
    return false;
}

void TapeDeck::eject()
{
    play = record = paused = false;
}

void TapeDeck::tick(uint8_t)
{
}

void TapeDeck::setMotor(uint8_t motorBit, uint8_t)
{
    if (motorBit) {
        runDownActive = false;
        runDown = -1;
    } else if (motor && play) {
        runDownActive = true;
        if (runDown < 1)
            runDown = TAPE_RUN_DOWN_TICKS;
    }
    motor = motorBit != 0;
}

uint8_t TapeDeck::inputLevel() const
{
    return 0;
}

void TapeDeck::finishRecording()
{
    recording = false;
}
