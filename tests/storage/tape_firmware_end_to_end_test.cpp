// The cassette path under the real CPC firmware: BASIC saves a program onto
// a blank tape through the deck's recorder and loads it back through the
// pulse player, and the 464 and 6128 load files from tapes built here in the
// firmware's own record format.
#include "machine/rom_set.h"
#include "machine/string_utils.h"
#include "storage/tape.h"
#include "support/booted_machine.h"
#include "support/csw_block.h"
#include "support/cpc_tape.h"
#include "support/file_bytes.h"
#include "support/tape_builder.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t CPC464_ENGLISH = 0;
constexpr uint8_t CPC6128_ENGLISH = 5;
constexpr uint32_t PLACEHOLDER = 0xEEEEEEEE;
// A record at 1000 baud takes a few seconds, and the firmware waits two
// seconds for the motor before each file.
constexpr uint64_t TAPE_MICROS = 40'000'000;

// The number of blocks of a tape file made of finished CSW blocks only; 0
// when any block is something else, holds a placeholder, runs past the end,
// or does not count in its header the pulses its data holds.
size_t finishedCswBlocks(const Bytes& tape)
{
    size_t blocks = 0;
    size_t at = 10;
    while (at < tape.size()) {
        const std::optional<CswBlock> block = readCswBlock(tape, at);
        if (!block || block->pulseCount == PLACEHOLDER || !block->dataComplete ||
            block->pulseCount != block->pulses.size())
            return 0;
        ++blocks;
        at += 5 + block->length;
    }
    return blocks;
}

// A key for the firmware's "then any key:" prompts.
void pressAnyKey(Machine& machine) { typeText(machine, " "); }

// The deck's keys as the user's actions set them: Record and Play exclude
// each other, Stop releases all three.
void pressRecord(TapeDeck& deck)
{
    deck.play = false;
    deck.record = true;
}

void pressPlay(TapeDeck& deck)
{
    deck.play = true;
    deck.record = false;
}

void pressStop(TapeDeck& deck) { deck.play = deck.record = deck.paused = false; }

// Runs until the prompt is the last line on the screen (an earlier prompt
// may still show above); false after ten emulated seconds.
bool runUntilPrompt(Machine& machine, const std::string& prompt)
{
    for (int polls = 0; polls < 200; ++polls) {
        const std::string text = screenText(machine);
        const size_t end = text.find_last_not_of(" \n");
        const size_t start = text.rfind('\n', end);
        if (end != std::string::npos && text.compare(start + 1, prompt.size(), prompt) == 0)
            return true;
        machine.run(50'000);
    }
    return false;
}

// Types a tape command, answers its prompt with the deck key and a key, and
// waits for "Ready".
void runTapeCommand(Machine& machine, const std::string& command, const std::string& prompt,
                    void (*pressKey)(TapeDeck&))
{
    typeText(machine, command + "\n");
    ASSERT_TRUE(runUntilPrompt(machine, prompt)) << screenText(machine);
    pressKey(machine.tapeDeck);
    pressAnyKey(machine);
    ASSERT_TRUE(runUntilReady(machine, TAPE_MICROS)) << screenText(machine);
}

const char* const DEMO_PROGRAM = "10 a=6*7\n20 print \"zarvo\";a\n";

// A booted CPC 464 with a blank tape (the header alone) in its deck, in a
// folder of its own, and the demo program typed in.
struct BlankTapeMachine {
    explicit BlankTapeMachine(const std::string& name)
        : folder(makeTempFolder(name)), tapePath(folder + "/blank.cdt")
    {
        writeFileBytes(tapePath, TapeBuilder().bytes());
        machine = bootMachine(CPC464_ENGLISH);
        machine->tapeDeck.insert(tapePath);
        typeText(*machine, DEMO_PROGRAM);
        demo = basicProgram(*machine);
    }

    std::string folder;
    std::string tapePath;
    std::unique_ptr<Machine> machine;
    Bytes demo;
};

// The firmware's two write speeds: 1000 and 2000 baud.
const char* const WRITE_SPEEDS[] = {"speed write 0", "speed write 1"};

TEST(TapeFirmwareEndToEnd, SavedProgramLoadsBackFromTheRewoundTape)
{
    for (const char* speed : WRITE_SPEEDS) {
        SCOPED_TRACE(speed);
        BlankTapeMachine cpc("tape-firmware-save");
        ASSERT_TRUE(cpc.machine->tapeDeck.tape);
        auto& [folder, tapePath, machine, program] = cpc;
        TapeDeck& deck = machine->tapeDeck;
        ASSERT_GT(program.size(), 2u);
        EXPECT_EQ(enter(*machine, speed), "");

        runTapeCommand(*machine, "save\"demo\"", "Press REC and PLAY then any key:", pressRecord);
        EXPECT_NE(screenText(*machine).find("Saving DEMO block 1"), std::string::npos);
        EXPECT_FALSE(deck.recording);
        const Bytes saved = readFileBytes(tapePath);
        const size_t blocks = finishedCswBlocks(saved);
        ASSERT_GE(blocks, 1u) << "tape of " << saved.size() << " bytes";
        EXPECT_EQ(deck.tape->blockCount(), blocks);
        EXPECT_EQ(deck.tape->fileSize, saved.size());

        pressStop(deck);
        deck.tape->rewind();
        EXPECT_EQ(enter(*machine, "new"), "");
        ASSERT_EQ(basicProgram(*machine).size(), 2u);

        runTapeCommand(*machine, "load\"demo\"", "Press PLAY then any key:", pressPlay);
        EXPECT_NE(screenText(*machine).find("Loading DEMO block 1"), std::string::npos);
        EXPECT_EQ(basicProgram(*machine), program);
        EXPECT_EQ(enter(*machine, "run"), "zarvo 42\n");
        EXPECT_EQ(readFileBytes(tapePath), saved) << "playing changed the tape";
    }
}

struct TapeSpeed {
    const char* name;
    uint16_t zeroPulse;
};

const TapeSpeed TAPE_SPEEDS[] = {
    {"1000 baud", CPC_1000_BAUD},
    {"2000 baud", CPC_2000_BAUD},
};

TEST(TapeFirmwareEndToEnd, BuiltTapeOfTurboBlocksRunsWithRunQuote)
{
    for (const TapeSpeed& speed : TAPE_SPEEDS) {
        SCOPED_TRACE(speed.name);
        const std::string folder = makeTempFolder("tape-firmware-run");
        auto machine = bootMachine(CPC464_ENGLISH);
        typeText(*machine, DEMO_PROGRAM);
        const CpcFile file{"DEMO", CPC_FILE_BASIC, BASIC_START, basicProgram(*machine)};
        EXPECT_EQ(enter(*machine, "new"), "");
        const std::string tapePath = folder + "/demo.cdt";
        writeFileBytes(tapePath, cpcTape(file, speed.zeroPulse));
        ASSERT_TRUE(machine->tapeDeck.insert(tapePath));

        runTapeCommand(*machine, "run\"\"", "Press PLAY then any key:", pressPlay);
        const std::string text = screenText(*machine);
        EXPECT_NE(text.find("Loading DEMO block 1"), std::string::npos) << text;
        EXPECT_NE(text.find("zarvo 42"), std::string::npos) << text;
        EXPECT_EQ(enter(*machine, "list"), "10 a=6*7\n20 PRINT \"zarvo\";a\n");
    }
}

// Bytes of a binary file as the tests load it: a byte pattern that shows a
// lost or repeated block.
Bytes binaryData(size_t size)
{
    Bytes data(size);
    uint32_t x = 7;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

TEST(TapeFirmwareEndToEnd, BuiltBinaryFileOfTwoBlocksLoadsToItsAddress)
{
    constexpr uint16_t START = 0x2000;
    const Bytes data = binaryData(CPC_TAPE_BLOCK_SIZE + 300);
    const std::string folder = makeTempFolder("tape-firmware-binary");
    const std::string tapePath = folder + "/data.cdt";
    writeFileBytes(tapePath, cpcTape({"DATA", CPC_FILE_BINARY, START, data}, TAPE_SPEEDS[1].zeroPulse));

    auto machine = bootMachine(CPC464_ENGLISH);
    ASSERT_TRUE(machine->tapeDeck.insert(tapePath));
    EXPECT_EQ(enter(*machine, "memory &1fff"), "");
    runTapeCommand(*machine, "load\"data\"", "Press PLAY then any key:", pressPlay);
    // The message of each block overwrites the one before.
    const std::string text = screenText(*machine);
    EXPECT_NE(text.find("Loading DATA block 2"), std::string::npos) << text;
    EXPECT_TRUE(ramBytes(*machine, START, static_cast<uint32_t>(data.size())) == data);
}

// Loads the binary file, put on a tape in the way given, with LOAD"" on a
// freshly booted machine (from the tape on a model with a disc ROM), the key
// pressed delay microseconds after Play, and checks that every block loaded
// as it came, none of them missed, and the bytes stand at their address.
void loadsAtOnce(uint8_t romSet, const CpcFile& file, const Bytes& tape, uint64_t delay)
{
    const std::string folder = makeTempFolder("tape-firmware-at-once");
    const std::string tapePath = folder + "/data.cdt";
    writeFileBytes(tapePath, tape);
    auto machine = bootMachine(romSet);
    ASSERT_TRUE(machine->tapeDeck.insert(tapePath));
    if (machine->model != CPC464) {
        EXPECT_EQ(enter(*machine, "|tape"), "");
    }
    EXPECT_EQ(enter(*machine, "memory &" + toHexString(file.load - 1, 4)), "");
    typeText(*machine, "load\"\"\n");
    ASSERT_TRUE(runUntilPrompt(*machine, "Press PLAY then any key:")) << screenText(*machine);
    pressPlay(machine->tapeDeck);
    machine->run(delay);
    pressAnyKey(*machine);
    ASSERT_TRUE(runUntilReady(*machine, 2 * TAPE_MICROS)) << screenText(*machine);
    const std::string text = screenText(*machine);
    const size_t blocks = (file.contents.size() + CPC_TAPE_BLOCK_SIZE - 1) / CPC_TAPE_BLOCK_SIZE;
    EXPECT_NE(text.find("Loading " + file.name + " block " + std::to_string(blocks)), std::string::npos) << text;
    EXPECT_EQ(text.find("Found"), std::string::npos) << text;
    EXPECT_TRUE(ramBytes(*machine, file.load, static_cast<uint32_t>(file.contents.size())) == file.contents);
}

// A tape made by a tool rather than by SAVE may open with the pilot of its
// first block at once. The firmware starts the motor at the key and listens
// some 2.6 s later: the leader tape in front of the first block keeps that
// block's pilot whole, however long the user takes to press the key.
TEST(TapeFirmwareEndToEnd, FirstBlockWithoutSilenceBeforeItLoadsWhateverTheWaitForTheKey)
{
    const CpcFile file{"DATA", CPC_FILE_BINARY, 0x2000, binaryData(2 * CPC_TAPE_BLOCK_SIZE + 300)};
    const uint64_t KEY_DELAYS[] = {200'000, 1'000'000, 2'000'000, 5'000'000};
    for (const TapeSpeed& speed : TAPE_SPEEDS) {
        const Bytes tape = cpcTape(file, speed.zeroPulse, 0);
        for (const uint64_t delay : KEY_DELAYS) {
            SCOPED_TRACE(std::string(speed.name) + ", key " + std::to_string(delay) + " us after Play");
            loadsAtOnce(CPC464_ENGLISH, file, tape, delay);
        }
    }
}

// A tape that opens with a pause shorter than the firmware's wait after it
// starts the motor: the leader makes the silence up, so that a 2000-baud
// pilot (1.37 s) is still there when the firmware listens. The cases take
// every pair of model, form and key delay with every pause.
TEST(TapeFirmwareEndToEnd, ShortPauseInFrontOfA2000BaudFileLoads)
{
    struct Case {
        uint8_t romSet;
        uint16_t pauseMilliseconds;
        CpcRecordBlocks blocks;
        uint64_t keyDelay;
    };
    constexpr uint64_t SOON = 200'000, LATER = 3'000'000;
    const Case cases[] = {
        {CPC464_ENGLISH, 0, CpcRecordBlocks::TURBO_DATA, SOON},
        {CPC6128_ENGLISH, 0, CpcRecordBlocks::TONE_SYNC_DATA, LATER},
        {CPC464_ENGLISH, 100, CpcRecordBlocks::TONE_SYNC_DATA, LATER},
        {CPC6128_ENGLISH, 100, CpcRecordBlocks::TURBO_DATA, SOON},
        {CPC464_ENGLISH, 500, CpcRecordBlocks::TURBO_DATA, LATER},
        {CPC6128_ENGLISH, 500, CpcRecordBlocks::TONE_SYNC_DATA, SOON},
        {CPC464_ENGLISH, 1000, CpcRecordBlocks::TONE_SYNC_DATA, SOON},
        {CPC6128_ENGLISH, 1000, CpcRecordBlocks::TURBO_DATA, LATER},
    };
    const CpcFile file{"DATA", CPC_FILE_BINARY, 0x3000, binaryData(CPC_TAPE_BLOCK_SIZE + 300)};
    for (const Case& c : cases) {
        const bool turbo = c.blocks == CpcRecordBlocks::TURBO_DATA;
        SCOPED_TRACE(std::string(ROM_SETS[c.romSet].name) + ", pause " + std::to_string(c.pauseMilliseconds) +
                     " ms, " + (turbo ? "turbo data" : "tone, sync and data") + " blocks, key " +
                     std::to_string(c.keyDelay) + " us after Play");
        loadsAtOnce(c.romSet, file, cpcTape(file, CPC_2000_BAUD, c.pauseMilliseconds, c.blocks), c.keyDelay);
    }
}

// Many short pauses in front of the first file, as some tools leave them:
// the leader makes up the silence they lack however many there are.
TEST(TapeFirmwareEndToEnd, ManyShortPausesInFrontOfA2000BaudFileLoad)
{
    const CpcFile file{"DATA", CPC_FILE_BINARY, 0x3000, binaryData(CPC_TAPE_BLOCK_SIZE + 300)};
    for (const int pauses : {64, 65, 400}) {
        SCOPED_TRACE(std::to_string(pauses) + " pauses of 10 ms");
        Bytes tape = cpcTape(file, CPC_2000_BAUD, 0);
        TapeBuilder silence;
        for (int i = 0; i < pauses; ++i)
            silence.pause(10);
        tape.insert(tape.begin() + 10, silence.bytes().begin() + 10, silence.bytes().end());
        loadsAtOnce(CPC464_ENGLISH, file, tape, 200'000);
    }
}

TEST(TapeFirmwareEndToEnd, SaveOnARewoundTapeGoesInFrontOfTheFirstRecording)
{
    BlankTapeMachine cpc("tape-firmware-splice");
    ASSERT_TRUE(cpc.machine->tapeDeck.tape);
    auto& [folder, tapePath, machine, first] = cpc;
    TapeDeck& deck = machine->tapeDeck;
    runTapeCommand(*machine, "save\"first\"", "Press REC and PLAY then any key:", pressRecord);
    pressStop(deck);
    deck.tape->rewind();
    typeText(*machine, "20 print \"second\"\n");
    const Bytes second = basicProgram(*machine);
    runTapeCommand(*machine, "save\"second\"", "Press REC and PLAY then any key:", pressRecord);
    ASSERT_EQ(finishedCswBlocks(readFileBytes(tapePath)), 2u);
    EXPECT_EQ(deck.tape->currentBlock, 1u) << "the head stays in front of the first recording";
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"blank.cdt"});

    pressStop(deck);
    deck.tape->rewind();
    runTapeCommand(*machine, "load\"first\"", "Press PLAY then any key:", pressPlay);
    EXPECT_NE(screenText(*machine).find("Found   SECOND block 1"), std::string::npos) << screenText(*machine);
    EXPECT_EQ(basicProgram(*machine), first);
    pressStop(deck);
    deck.tape->rewind();
    runTapeCommand(*machine, "load\"\"", "Press PLAY then any key:", pressPlay);
    EXPECT_EQ(basicProgram(*machine), second);
}

// A SAVE killed (or the power cut) just before the deck patched the lengths
// of its block leaves the tape ending in a block with placeholders. After a
// restart, a SAVE at the end of that tape finishes the block and lands
// behind it, and both programs load back.
TEST(TapeFirmwareEndToEnd, SaveBehindASaveKilledBeforeItsPatchLandsAndBothLoad)
{
    BlankTapeMachine cpc("tape-firmware-killed-save");
    auto& [folder, tapePath, machine, first] = cpc;
    runTapeCommand(*machine, "save\"first\"", "Press REC and PLAY then any key:", pressRecord);
    const Bytes saved = readFileBytes(tapePath);
    const size_t blocks = finishedCswBlocks(saved);
    ASSERT_GE(blocks, 1u);
    const uint64_t lastBlock = machine->tapeDeck.tape->blockOffsets.back();
    machine.reset();
    writeFileBytes(tapePath, killedBeforeThePatch(saved, lastBlock, saved.size()));
    ASSERT_EQ(finishedCswBlocks(readFileBytes(tapePath)), 0u);

    machine = bootMachine(CPC464_ENGLISH);
    TapeDeck& deck = machine->tapeDeck;
    ASSERT_TRUE(deck.insert(tapePath));
    deck.tape->wind();
    typeText(*machine, "10 print \"second\"\n");
    const Bytes second = basicProgram(*machine);
    runTapeCommand(*machine, "save\"second\"", "Press REC and PLAY then any key:", pressRecord);
    EXPECT_FALSE(deck.takeRecordingFailure().has_value());
    EXPECT_EQ(finishedCswBlocks(readFileBytes(tapePath)), blocks + 1);

    pressStop(deck);
    deck.tape->rewind();
    EXPECT_EQ(enter(*machine, "new"), "");
    runTapeCommand(*machine, "load\"first\"", "Press PLAY then any key:", pressPlay);
    EXPECT_EQ(basicProgram(*machine), first);
    runTapeCommand(*machine, "load\"second\"", "Press PLAY then any key:", pressPlay);
    EXPECT_EQ(basicProgram(*machine), second);
    EXPECT_EQ(enter(*machine, "run"), "second\n");
}

} // namespace
