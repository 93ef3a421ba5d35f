// The disk controller under the real CPC 6128 firmware: BASIC and AMSDOS
// save, list and load files on blank and real images, and the files stay
// readable by cpmtools both ways.
#include "support/amsdos_disk.h"
#include "support/booted_machine.h"
#include "support/dsk_builder.h"
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// One blank disc the tests repeat over: extended chooses the extended image format, and order is
// handed to the builder as the sector layout of each track.
struct BlankDisk {
    const char* name;
    bool extended;
    // Storage order of the sectors on every track; empty for 0xC1 to 0xC9.
    std::vector<uint8_t> order;
};

// With the second entry, sectors are stored out of number order, so a controller or firmware that
// read sectors by position instead of by ID would put data in the wrong place.
const BlankDisk BLANK_DISKS[] = {
    {"standard image", false, {}},
    {"extended image with interleaved sectors", true, {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5}},
};

// Unpacks a BlankDisk for the support helper and returns the path that helper wrote.
std::string writeBlankDataDisk(const std::string& path, const BlankDisk& blank)
{
    // The leading :: selects the support helper of the same name, not this overload, so the call
    // does not recurse.
    return ::writeBlankDataDisk(path, blank.extended, blank.order);
}

// No two nearby bytes alike, so a misplaced sector or block shows.
Bytes pattern(uint32_t size, uint32_t seed)
{
    Bytes out(size);
    uint32_t x = seed;
    for (uint8_t& b : out) {
        // A linear congruential step. The byte comes from bits 16 to 23 of the state, because the
        // low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// Runs until the CPU is seen in RAM that holds no firmware code: below the
// firmware's and the disc ROM's work areas from 0xA600, and not in the
// restart area or under the enabled lower ROM. BASIC and the firmware never
// run there; a program loaded from disc does. False after maxMicros.
bool runUntilProgramCode(Machine& machine, uint64_t maxMicros)
{
    // The PC is looked at only when each 100-microsecond slice ends, so the check sees where the
    // CPU is at those moments.
    constexpr uint64_t SAMPLE_MICROS = 100;
    for (uint64_t waited = 0; waited < maxMicros; waited += SAMPLE_MICROS) {
        machine.run(SAMPLE_MICROS);
        const uint16_t pc = machine.cpu.PC;
        // Addresses 0x4000 to 0xA5FF always count. Addresses 0x40 to 0x3FFF count only while the
        // lower ROM is paged out, because otherwise the firmware runs there; for example, PC
        // 0x1000 with the ROM enabled does not count. 0x0000 to 0x003F never counts.
        if ((pc >= 0x4000 && pc < 0xA600) || (pc >= 0x40 && pc < 0x4000 && !machine.memory.lowerRomEnabled))
            return true;
    }
    return false;
}

// Boots the default ROM set to the Ready prompt and puts the image in drive A, drives[0]. EXPECT
// is used rather than ASSERT because gtest's ASSERT needs a void function; a failure is recorded
// and the machine is still returned.
std::unique_ptr<Machine> bootWithDisk(const std::string& path)
{
    auto machine = bootMachine(DEFAULT_ROM_SET, 0);
    EXPECT_TRUE(runUntilReady(*machine));
    EXPECT_TRUE(machine->drives[0]->insert(path)) << path;
    return machine;
}

// Every key typed costs an eighth of an emulated second: short lines and names.
constexpr char PROGRAM[] = "10 a=6*7\n20 print \"zarvo\";a\n";

} // namespace

TEST(DiscRomEndToEnd, SavedProgramIsCataloguedAndLoadsBackAfterReinsertion)
{
    for (const BlankDisk& blank : BLANK_DISKS) {
        SCOPED_TRACE(blank.name);
        const std::string path = writeBlankDataDisk(makeTempFolder("disc-program") + "/blank.dsk", blank);
        auto machine = bootWithDisk(path);
        typeText(*machine, PROGRAM);
        // The tokenised program in RAM is kept for a byte-for-byte comparison after reloading.
        // More than 20 bytes rules out an empty program.
        const Bytes program = basicProgram(*machine);
        ASSERT_GT(program.size(), 20u);

        // An empty reply means BASIC printed nothing before Ready, so no disc error was shown.
        EXPECT_EQ(enter(*machine, "save\"p\""), "");
        const std::string catalogue = enter(*machine, "cat");
        EXPECT_NE(catalogue.find("P       .BAS   1K"), std::string::npos) << catalogue;
        // The free figure counts the one 1K block that P takes.
        EXPECT_NE(catalogue.find("177K free"), std::string::npos) << catalogue;

        // The disc is ejected before NEW and reinserted after it, so the program can only come
        // back by reading the image as reinserted.
        machine->drives[0]->eject();
        EXPECT_EQ(enter(*machine, "new"), "");
        // Two bytes is what basicProgram reports for the empty program NEW leaves, so the later
        // equality shows the load really restored the program.
        ASSERT_EQ(basicProgram(*machine).size(), 2u);
        ASSERT_TRUE(machine->drives[0]->insert(path));
        EXPECT_EQ(enter(*machine, "load\"p\""), "");
        EXPECT_EQ(basicProgram(*machine), program);
        // LIST prints the keyword PRINT in capitals while the rest keeps its typed case, because
        // the program is stored tokenised.
        EXPECT_EQ(enter(*machine, "list"), "10 a=6*7\n20 PRINT \"zarvo\";a\n");
        // The number after the semicolon prints with a leading space for its sign, giving "zarvo
        // 42".
        EXPECT_EQ(enter(*machine, "run"), "zarvo 42\n");
    }
}

TEST(DiscRomEndToEnd, FileOfSeveralExtentsSurvivesTheRoundTrip)
{
    // 32 KB and its header fill three directory entries (16 KB each).
    constexpr uint16_t START = 0x2000;
    constexpr uint32_t LENGTH = 0x8000;
    for (const BlankDisk& blank : BLANK_DISKS) {
        SCOPED_TRACE(blank.name);
        const std::string path = writeBlankDataDisk(makeTempFolder("disc-big") + "/blank.dsk", blank);
        auto machine = bootWithDisk(path);
        const Bytes data = pattern(LENGTH, 7);
        fillRam(*machine, START, data);

        EXPECT_EQ(enter(*machine, "save\"b\",b,&2000,&8000"), "");
        const std::string catalogue = enter(*machine, "cat");
        // 33K is 32K of data plus the header, which spills into a 33rd 1K block.
        EXPECT_NE(catalogue.find("B       .BIN  33K"), std::string::npos) << catalogue;
        Bytes stored;
        // The file is read straight from the image file, apart from the emulated machine, to check
        // what actually landed on disc.
        ASSERT_TRUE(readDataFormatFile(path, "B.BIN", stored));
        ASSERT_EQ(stored.size(), AMSDOS_HEADER_SIZE + LENGTH);
        EXPECT_TRUE(Bytes(stored.begin() + AMSDOS_HEADER_SIZE, stored.end()) == data);

        machine->drives[0]->eject();
        // RAM is zeroed before the reload, so the equality after the load proves the load wrote
        // those bytes.
        fillRam(*machine, START, Bytes(LENGTH, 0));
        ASSERT_TRUE(machine->drives[0]->insert(path));
        // BASIC loads binaries only above its memory, which must keep room
        // for its 4 KB file buffer.
        EXPECT_EQ(enter(*machine, "memory &1fff:load\"b\""), "");
        EXPECT_TRUE(ramBytes(*machine, START, LENGTH) == data);
    }
}

TEST(DiscRomEndToEnd, WriteProtectedDiscRefusesTheSave)
{
    const std::string path = writeBlankDataDisk(makeTempFolder("disc-protected") + "/blank.dsk", BLANK_DISKS[0]);
    const Bytes blank = readFileBytes(path);
    auto machine = bootWithDisk(path);
    // Protection is switched on after insertion, so the firmware meets it only when it tries to
    // write.
    machine->drives[0]->image->writeProtected = true;
    typeText(*machine, PROGRAM);
    // typeText is used rather than enter because the firmware stops at its error prompt instead of
    // returning to Ready.
    typeText(*machine, "save\"p\"\n");
    ASSERT_TRUE(runUntilShown(*machine, "Retry, Ignore or Cancel?")) << screenText(*machine);
    EXPECT_NE(screenText(*machine).find("Drive A: disc is write protected"), std::string::npos);
    // C cancels, and the firmware returns to BASIC's Ready prompt.
    typeText(*machine, "c");
    ASSERT_TRUE(runUntilReady(*machine));
    // The image stays byte-identical to the blank one, so the refused save wrote nothing, not even
    // a directory entry.
    EXPECT_EQ(readFileBytes(path), blank);

    machine->drives[0]->image->writeProtected = false;
    // With protection off, the same machine saves normally, which shows that cancelling left the
    // drive usable.
    EXPECT_EQ(enter(*machine, "save\"p\""), "");
    EXPECT_NE(enter(*machine, "cat").find("P       .BAS   1K"), std::string::npos);
}

TEST(DiscRomEndToEnd, SecondDriveKeepsTheOldVersionAsBak)
{
    const std::string folder = makeTempFolder("disc-drive-b");
    const std::string pathA = writeBlankDataDisk(folder + "/a.dsk", BLANK_DISKS[0]);
    // Drive B gets the extended interleaved layout and drive A the standard one, so both formats
    // take part.
    const std::string pathB = writeBlankDataDisk(folder + "/b.dsk", BLANK_DISKS[1]);
    const Bytes blankA = readFileBytes(pathA);
    auto machine = bootWithDisk(pathA);
    ASSERT_TRUE(machine->drives[1]->insert(pathB));
    typeText(*machine, "10 rem\n");
    // |b: makes B the default drive, so this save and the later plain save both go there. The
    // one-line program gives a first version of P to be replaced.
    EXPECT_EQ(enter(*machine, "|b:save\"p\""), "");
    typeText(*machine, PROGRAM);
    const Bytes program = basicProgram(*machine);
    // Saving P over the existing P.BAS keeps the earlier one as P.BAK, which the catalogue check
    // below expects.
    EXPECT_EQ(enter(*machine, "save\"p\""), "");
    const std::string catalogue = enter(*machine, "cat");
    EXPECT_NE(catalogue.find("Drive B: user  0"), std::string::npos) << catalogue;
    EXPECT_NE(catalogue.find("P       .BAK   1K   P       .BAS   1K"), std::string::npos) << catalogue;
    // Drive A's image still equals its blank state, so none of the saves went to A.
    EXPECT_EQ(readFileBytes(pathA), blankA);
    Bytes stored;
    ASSERT_TRUE(readDataFormatFile(pathB, "P.BAS", stored));
    // The stored file may be longer than the header plus the program, so only that leading part is
    // compared.
    ASSERT_GE(stored.size(), AMSDOS_HEADER_SIZE + program.size());
    EXPECT_EQ(Bytes(stored.begin() + AMSDOS_HEADER_SIZE, stored.begin() + AMSDOS_HEADER_SIZE + program.size()), program);
}

TEST(DiscRomEndToEnd, RealDisksLoadAndRunTheirFirstProgram)
{
    // image names a file in the shared software folder, file is the name given to LOAD and RUN,
    // and catalogueEntry is how CAT shows that name, padded.
    struct Disk {
        const char* image;
        const char* file;
        const char* catalogueEntry;
    };
    const Disk DISKS[] = {
        {"backtro.dsk", "-backtro", "-BACKTRO.  "},     {"dtc_cpc.dsk", "-dtc", "-DTC    .  "},
        {"fromscratch_cpc.dsk", "-scratch", "-SCRATCH.  "}, {"wolfenstrad.dsk", "-wolf.bas", "-WOLF   .BAS"},
        {"yet_another_plasma.dsk", "-yap!", "-YAP!   .  "},
    };
    for (const Disk& disk : DISKS) {
        SCOPED_TRACE(disk.image);
        const std::string path = makeTempFolder("disc-real") + "/" + disk.image;
        // The image is copied into a temporary folder, so anything the firmware writes while
        // loading or running never touches the shared copy.
        std::filesystem::copy_file(std::string(ZARVO_SHARED_DIR "/software/") + disk.image, path);
        Bytes file;
        AmsdosHeader header{};
        ASSERT_TRUE(readDataFormatFile(path, disk.file, file));
        ASSERT_TRUE(parseAmsdosHeader(file, header));
        // The file can run past the length in its header, so contents keeps only the declared
        // bytes that follow the header.
        ASSERT_GE(file.size(), AMSDOS_HEADER_SIZE + header.length);
        const Bytes contents(file.begin() + AMSDOS_HEADER_SIZE, file.begin() + AMSDOS_HEADER_SIZE + header.length);

        auto machine = bootWithDisk(path);
        const std::string catalogue = enter(*machine, "cat");
        EXPECT_NE(catalogue.find(disk.catalogueEntry), std::string::npos) << catalogue;
        // Binaries go where BASIC lets them, BASIC programs to their start.
        const std::string load = "load\"" + std::string(disk.file) + "\"";
        if (header.type == AMSDOS_BINARY) {
            // MEMORY &1FFF keeps BASIC below 0x2000, and the explicit address loads the binary at
            // 0x2000 whatever load address its header holds.
            EXPECT_EQ(enter(*machine, "memory &1fff:" + load + ",&2000"), "");
            EXPECT_TRUE(ramBytes(*machine, 0x2000, header.length) == contents);
        } else {
            EXPECT_EQ(enter(*machine, load), "");
            // A BASIC program is loaded to BASIC_START, where its bytes are compared.
            EXPECT_TRUE(ramBytes(*machine, BASIC_START, header.length) == contents);
        }
        // And run from the disc, the program gets as far as its own code.
        typeText(*machine, "run\"" + std::string(disk.file) + "\n");
        // Ten emulated seconds are allowed for the loader to reach code outside the firmware.
        EXPECT_TRUE(runUntilProgramCode(*machine, 10'000'000)) << screenText(*machine);
    }
}

namespace {

// Both tools are required; tests that need them skip rather than fail when either one is absent.
bool cpmtoolsMissing() { return !toolAvailable("cpmls") || !toolAvailable("cpmcp"); }

// The file as cpmcp extracts it from the image; empty when it fails.
Bytes extractWithCpmcp(const std::string& image, const std::string& name, const std::string& folder)
{
    const std::string copy = folder + "/" + name;
    // -f cpcdata selects cpmtools' data-format definition, and the 0: prefix addresses user 0,
    // where the firmware saves.
    const ToolRun run = runTool("cpmcp -f cpcdata " + shellQuoted(image) + " " + shellQuoted("0:" + name) + " " +
                                shellQuoted(copy));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // On failure it returns empty, so the caller's header parse fails and that case stops.
    return run.exitCode == 0 ? readFileBytes(copy) : Bytes{};
}

bool putWithCpmcp(const std::string& image, const std::string& name, const Bytes& contents, const std::string& folder)
{
    const std::string source = folder + "/" + name;
    // The contents go to a host file of the same name first, because cpmcp copies from a file.
    writeFileBytes(source, contents);
    const ToolRun run = runTool("cpmcp -f cpcdata " + shellQuoted(image) + " " + shellQuoted(source) + " " +
                                shellQuoted("0:" + name));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.exitCode == 0;
}

// CP/M text: the characters, then end-of-file marks to a whole record.
Bytes cpmText(const std::string& text)
{
    Bytes out(text.begin(), text.end());
    // do-while, so at least one mark is always added. 100 characters get 28 marks, and exactly 128
    // characters get a whole second record of 128 marks.
    do
        out.push_back(0x1A);
    while (out.size() % 128 != 0);
    return out;
}

// The text of a CP/M text file: up to its first end-of-file mark.
std::string cpmTextContents(const Bytes& file)
{
    const std::string text(file.begin(), file.end());
    // When there is no mark, end is npos and substr returns the whole text, after the failure has
    // been recorded.
    const size_t end = text.find('\x1A');
    EXPECT_NE(end, std::string::npos) << "no end-of-file mark";
    return text.substr(0, end);
}

} // namespace

TEST(DiscRomEndToEnd, CpmtoolsListAndExtractWhatTheMachineSaved)
{
    if (cpmtoolsMissing())
        GTEST_SKIP() << "cpmtools is not installed";
    for (const BlankDisk& blank : BLANK_DISKS) {
        SCOPED_TRACE(blank.name);
        const std::string folder = makeTempFolder("disc-cpmtools-out");
        const std::string path = writeBlankDataDisk(folder + "/blank.dsk", blank);
        auto machine = bootWithDisk(path);
        typeText(*machine, PROGRAM);
        const Bytes program = basicProgram(*machine);
        const Bytes data = pattern(0x8000, 11);
        fillRam(*machine, 0x2000, data);
        EXPECT_EQ(enter(*machine, "save\"p\""), "");
        EXPECT_EQ(enter(*machine, "save\"b\",b,&2000,&8000"), "");
        // The ,a suffix saves the program as ASCII text; the last check reads it back.
        EXPECT_EQ(enter(*machine, "save\"l.txt\",a"), "");
        // The image is taken out of the drive before the host tools open it.
        machine->drives[0]->eject();

        const ToolRun list = runTool("cpmls -f cpcdata " + shellQuoted(path));
        ASSERT_EQ(list.exitCode, 0) << list.output;
        // cpmls lists user 0 under a "0:" line, with the names in lowercase and sorted.
        EXPECT_EQ(list.output, "0:\nb.bin\nl.txt\np.bas\n");

        AmsdosHeader header{};
        const Bytes savedProgram = extractWithCpmcp(path, "p.bas", folder);
        ASSERT_TRUE(parseAmsdosHeader(savedProgram, header));
        EXPECT_EQ(header.type, AMSDOS_BASIC);
        // A BASIC file's header loads at BASIC_START and its length matches the tokenised program
        // exactly.
        EXPECT_EQ(header.load, BASIC_START);
        ASSERT_EQ(header.length, program.size());
        ASSERT_GE(savedProgram.size(), AMSDOS_HEADER_SIZE + header.length);
        EXPECT_EQ(Bytes(savedProgram.begin() + AMSDOS_HEADER_SIZE,
                        savedProgram.begin() + AMSDOS_HEADER_SIZE + header.length),
                  program);

        const Bytes savedData = extractWithCpmcp(path, "b.bin", folder);
        ASSERT_TRUE(parseAmsdosHeader(savedData, header));
        EXPECT_EQ(header.type, AMSDOS_BINARY);
        EXPECT_EQ(header.load, 0x2000);
        EXPECT_EQ(header.length, 0x8000u);
        ASSERT_EQ(savedData.size(), AMSDOS_HEADER_SIZE + 0x8000);
        EXPECT_TRUE(Bytes(savedData.begin() + AMSDOS_HEADER_SIZE, savedData.end()) == data);

        // The ASCII listing ends each line with CR LF. cpmTextContents cuts the end-of-file
        // padding off.
        EXPECT_EQ(cpmTextContents(extractWithCpmcp(path, "l.txt", folder)),
                  std::string("10 a=6*7\r\n20 PRINT \"zarvo\";a\r\n"));
    }
}

TEST(DiscRomEndToEnd, FilesPutWithCpmtoolsAreReadByTheMachine)
{
    if (cpmtoolsMissing())
        GTEST_SKIP() << "cpmtools is not installed";
    const std::string folder = makeTempFolder("disc-cpmtools-in");
    const std::string path = writeBlankDataDisk(folder + "/blank.dsk", BLANK_DISKS[1]);
    ASSERT_TRUE(putWithCpmcp(path, "hello.bas",
                             cpmText("10 OPENIN \"NOTES.TXT\"\r\n20 WHILE NOT EOF\r\n30 LINE INPUT #9,a$\r\n"
                                     "40 PRINT a$\r\n50 WEND\r\n60 CLOSEIN\r\n70 PRINT \"done\";6*7\r\n"),
                             folder));
    ASSERT_TRUE(putWithCpmcp(path, "notes.txt", cpmText("first line\r\nsecond: put by cpmcp\r\n"), folder));
    // 20 KB behind its AMSDOS header: two directory entries.
    const Bytes data = pattern(0x5000, 5);
    // An AMSDOS header is put in front of the data, so the firmware takes the file as a binary of
    // 0x5000 bytes at 0x2000.
    Bytes binary = amsdosHeader("DATA.BIN", {AMSDOS_BINARY, 0x2000, 0x2000, 0x5000});
    binary.insert(binary.end(), data.begin(), data.end());
    ASSERT_TRUE(putWithCpmcp(path, "data.bin", binary, folder));

    auto machine = bootWithDisk(path);
    // Given no extension, the name is found as hello.bas. The program echoes each line of
    // notes.txt and then prints done 42.
    EXPECT_EQ(enter(*machine, "run\"hello"), "first line\nsecond: put by cpmcp\ndone 42\n");
    EXPECT_EQ(enter(*machine, "memory &1fff:load\"data.bin\""), "");
    EXPECT_TRUE(ramBytes(*machine, 0x2000, 0x5000) == data);
}
