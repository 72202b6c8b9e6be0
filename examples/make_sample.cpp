// SPDX-License-Identifier: MIT
// make_sample.cpp - writes examples/sample.dsk, a small RT-11 volume with a few text files.
//
// The image is made with the image builder (lib/image_builder), so it comes out the same byte
// for byte:
//   cmake --build build --target make_sample && build/examples/make_sample examples/sample.dsk
#include "image_builder.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::size_t VolumeBlocks = 128;
constexpr std::uint16_t FirstDataBlock = 8;  // one directory segment, blocks 6 and 7

// RT-11 text files end their lines with CR LF; the rest of the last block is NUL.
std::string rt11Text(const char* text)
{
    // Each newline grows by one byte: "A\nB" has 3 characters and comes out as 4 bytes.
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n')
            out += '\r';
        out += *c;
    }
    return out;
}

// Rounds up to whole blocks: 512 bytes take 1, 513 take 2, and an empty text takes none. It must
// be given the text after rt11Text, since the added CRs can push it into another block.
std::uint16_t blocksFor(const std::string& content)
{
    return static_cast<std::uint16_t>((content.size() + 511) / 512);
}

// The file names here must match those that main gives to the entries.
const char* const ReadMe =
    "This volume holds the sources of a small demonstration kit.\n"
    "\n"
    "    HELLO.MAC   MACRO-11 program that greets the console\n"
    "    PRIMES.BAS  BASIC program that prints the primes below 100\n"
    "    LETTER.TXT  covering letter for the kit\n"
    "    NOTES.TXT   notes on assembling and running the programs\n"
    "\n"
    "Assemble and link HELLO with:\n"
    "\n"
    "    .MACRO HELLO\n"
    "    .LINK HELLO\n"
    "    .RUN HELLO\n";

const char* const HelloMac =
    "\t.TITLE\tHELLO\tGREET THE CONSOLE\n"
    "\t.MCALL\t.PRINT,.EXIT\n"
    "\n"
    "START:\t.PRINT\t#MSG\t\t; WRITE THE GREETING\n"
    "\t.EXIT\t\t\t; BACK TO THE MONITOR\n"
    "\n"
    "MSG:\t.ASCIZ\t/HELLO FROM RT-11/\n"
    "\t.EVEN\n"
    "\n"
    "\t.END\tSTART\n";

const char* const PrimesBas =
    "10 REM PRINT THE PRIMES BELOW 100\n"
    "20 FOR N = 2 TO 99\n"
    "30 FOR D = 2 TO SQR(N)\n"
    "40 IF N / D = INT(N / D) THEN 70\n"
    "50 NEXT D\n"
    "60 PRINT N;\n"
    "70 NEXT N\n"
    "80 PRINT\n"
    "90 END\n";

// The one text that passes 512 bytes, so it takes two blocks where the others take one.
const char* const Letter =
    "Dear colleague,\n"
    "\n"
    "Enclosed is the demonstration kit that we spoke of on the telephone.\n"
    "The programs are small on purpose: each one shows a single feature of\n"
    "the system, and each can be typed in again from the listing in a few\n"
    "minutes if the diskette should be lost.\n"
    "\n"
    "The sources follow the usual conventions of the system: upper-case\n"
    "names, tabs between the fields of an assembler line, and a comment on\n"
    "every line that does more than the name of its instruction says.\n"
    "\n"
    "Please let me know how the kit runs on your machine.\n"
    "\n"
    "Yours sincerely,\n"
    "\n"
    "J. Smith\n";

// Note 3 describes the layout that main makes, with one empty area between the files and one after
// them; change them together.
const char* const Notes =
    "NOTES ON THE KIT\n"
    "\n"
    "1. HELLO needs no libraries; the .PRINT and .EXIT requests come from\n"
    "   the system macro library.\n"
    "2. PRIMES runs under BASIC-11; type OLD PRIMES, then RUN.\n"
    "3. Squeeze the volume before copying it: the free space is in two\n"
    "   areas until then.\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::puts("Usage: make_sample output.dsk");
        return 2;
    }

    ImageBuilder image(VolumeBlocks);
    image.header(1, 0, 1, 0, FirstDataBlock);
    // An RT-11 directory entry doesn't record where its file starts: that is the first data block
    // plus the lengths of all entries before it. This variable keeps the same sum, so each entry
    // must advance it by its own length, or later texts would land away from where the directory
    // puts them.
    std::size_t block = FirstDataBlock;
    // Adds the entry and writes the text at the current block, then steps past it; the length in
    // the entry and the step come from the same count.
    const auto addFile = [&](const char* name, const char* text, std::uint16_t date) {
        const std::string content = rt11Text(text);
        image.permanent(name, blocksFor(content), date).text(block, content);
        block += blocksFor(content);
    };
    // Adds an entry without data, but its blocks still count towards the place of what follows.
    const auto addArea = [&](bool tentative, std::uint16_t length) {
        if (tentative)
            image.tentative(length);
        else
            image.empty(length);
        block += length;
    };

    // The order of the calls is the order on the volume: README.TXT is at block 8, HELLO.MAC at 9,
    // PRIMES.BAS at 10, the empty area at 11 to 16, LETTER.TXT at 17 and 18, NOTES.TXT at 19 and
    // the tentative file at 20 to 23.
    addFile("README.TXT", ReadMe, dateWord(2, 9, 1985));
    addFile("HELLO.MAC", HelloMac, dateWord(14, 3, 1983));
    addFile("PRIMES.BAS", PrimesBas, dateWord(30, 11, 1981));
    addArea(false, 6);  // a deleted file's blocks
    addFile("LETTER.TXT", Letter, dateWord(3, 9, 1985));
    // 1984 was a leap year, so this is a real date.
    addFile("NOTES.TXT", Notes, dateWord(29, 2, 1984));
    addArea(true, 4);  // a file still being written
    addArea(false, static_cast<std::uint16_t>(VolumeBlocks - block - 4));
    // Comes after the last entry, as it closes the list of them.
    image.endOfSegment();

    if (!image.writeTo(argv[1])) {
        std::printf("Couldn't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
