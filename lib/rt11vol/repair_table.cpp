// SPDX-License-Identifier: MIT
// repair_table.cpp - the one table of the problems a repair fixes: for each, its words and
// the question of its fix, as e2fsck's problem.c has them, with what the fix is about put in
// where the words say.
#include <rt11vol/repair.h>

#include <cstdio>

namespace rt11vol {

namespace {

// Words with places for what the fix holds: %s its segment, %l its slot (from 1), %n its
// name, %t its text, %o its other text, %0 %1 %2 its numbers, %x its first number in hex.
struct ProblemRule {
    // The key by which ruleOf finds the row; where two rows name the same problem, the first one
    // counts.
    RepairProblem problem;
    // What is wrong, as a template for fill. The meaning of %0 to %2 differs from row to row, so
    // whoever sets the fix's numbers must follow the order used here.
    const char* words;
    const char* fix;
    const char* freeingFix;  // the fix with --free-lost, where it differs
};

using P = RepairProblem;

// Row order matters only for the first row, which ruleOf falls back on. Where a place directly
// follows a word, as in "file%n" or "%0%t", the inserted text must bring its own leading space or
// punctuation. With segment 2 and numbers 70 and 68, the FirstDataBlock row reads "segment 2: its
// data start at block 70, should be 68".
constexpr ProblemRule Table[] = {
    {P::HomeBlock, "home block: its first directory block is %0, should be 6", "Write it anew, as INIT does", nullptr},
    {P::SegmentsAllocated, "segment 1: %0 segments allocated, should be %1", "Fix", nullptr},
    {P::ExtraBytes, "segment 1: %0 extra bytes per entry, should be %1", "Fix", nullptr},
    {P::HighestInUse, "segment 1: the highest segment in use is %0, should be %1", "Fix", nullptr},
    {P::ChainBroken, "segment %s: its next segment is %0%t; should be %o", "Relink", nullptr},
    {P::SegmentFound, "segment %s is off the chain, but its entries fit blocks %0 to %1%t", "Link it in", nullptr},
    {P::FirstDataBlock, "segment %s: its data start at block %0, should be %1", "Fix", nullptr},
    {P::SegmentSplit, "segment %s: its entries no longer fit it", "Move %0 of them into segment %1", nullptr},
    {P::BadStatus, "segment %s, slot %l: %n has the status 0x%x, of no known class", "Make it a permanent file",
     nullptr},
    {P::NoName, "segment %s, slot %l: an entry of the status 0x%x, of no known class, and no name, over blocks %1 to %2",
     "Enter it as %o", "Make it an empty area"},
    {P::BadName, "segment %s, slot %l: a file whose name words hold codes RT-11 never writes, over blocks %1 to %2",
     "Rename it %o", "Make it an empty area"},
    {P::SizeFromNeighbours, "segment %s, slot %l: %n is %0 blocks, which runs into the files after it; should be %1",
     "Fix", nullptr},
    {P::CutAtNext, "segment %s, slot %l: %n runs into the next segment's files at block %0", "Cut it to %1 blocks",
     nullptr},
    {P::CutAtLastBlock, "segment %s, slot %l: %n runs past the last block a volume can have",
     "Cut it to %1 blocks, where the image ends", nullptr},
    {P::BeyondNext, "segment %s, slot %l: %n lies where the next segment's files are", "Clear the entry", nullptr},
    {P::CutAtImageEnd, "segment %s, slot %l: %n runs past the end of the image, which has %0 blocks",
     "Cut it to %1 blocks", nullptr},
    {P::PastImageEnd, "segment %s, slot %l: %n lies past the end of the image", "Make it an empty area", nullptr},
    {P::SameName, "segment %s, slot %l: %n has the same name as a file before it", "Rename it %o", nullptr},
    {P::Tentative, "segment %s, slot %l: a tentative file%n of %0 blocks, left by a write that did not finish",
     "Make it an empty area", nullptr},
    {P::LostRun, "blocks %0 to %1 belong to no entry%t", "Enter them as %o", "Make them an empty area"},
    {P::ZeroRun, "blocks %0 to %1 belong to no entry, and hold only zeros", "Make them an empty area", nullptr},
    {P::FirstSegmentAnew, "segment 1 %t, and no segment that counts describes a block", "Write it anew, empty",
     nullptr},
};

const ProblemRule& ruleOf(RepairProblem problem)
{
    for (const ProblemRule& rule : Table)
        if (rule.problem == problem)
            return rule;
    // A problem without a row gets the home block's words, so a new RepairProblem needs its own
    // row above or it will be described wrongly.
    return Table[0];
}

// Goes through the template once and never rescans what it inserts, so a % inside a name or text
// comes out unchanged.
std::string fill(const char* words, const RepairFix& fix)
{
    std::string out;
    // Room for the longest 64-bit decimal, 20 digits, and its terminator.
    char number[24];
    for (const char* c = words; *c != '\0'; ++c) {
        // A % at the very end is copied as it is; stepping past it would take the loop beyond the
        // terminator.
        if (*c != '%' || c[1] == '\0') {
            out += *c;
            continue;
        }
        switch (*++c) {
        case 's':
            std::snprintf(number, sizeof number, "%d", fix.segment);
            out += number;
            break;
        case 'l':
            // Slots are stored from 0 but shown from 1.
            std::snprintf(number, sizeof number, "%d", fix.slot + 1);
            out += number;
            break;
        case 'n':
            out += fix.name;
            break;
        case 't':
            out += fix.text;
            break;
        case 'o':
            out += fix.other;
            break;
        case 'x':
            // At least four digits, padded with zeros: 0x100 gives 0100. The templates supply the
            // 0x themselves.
            std::snprintf(number, sizeof number, "%04llx", static_cast<unsigned long long>(fix.numbers[0]));
            out += number;
            break;
        case '0':
        case '1':
        case '2':
            // The case labels keep the index within 0 to 2. The cast matches the argument to %llu
            // whatever integer type the numbers have.
            std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(fix.numbers[*c - '0']));
            out += number;
            break;
        default:
            // An unknown letter stays visible along with its %. This also means that %% is no
            // escape: it yields both signs.
            out += '%';
            out += *c;
        }
    }
    return out;
}

} // namespace

std::string repairProblemWords(const RepairFix& fix) { return fill(ruleOf(fix.problem).words, fix); }

// Picks the freeing question only when the fix frees and its row has one. A LostRun that frees
// asks "Make them an empty area"; a BadStatus asks the same question either way.
std::string repairFixWords(const RepairFix& fix)
{
    const ProblemRule& rule = ruleOf(fix.problem);
    return fill(fix.frees && rule.freeingFix != nullptr ? rule.freeingFix : rule.fix, fix);
}

void repairLostName(int number, char (&name)[16])
{
    // Six characters of name: LOST and two digits, then fewer letters for more digits.
    const unsigned n = number > 0 ? unsigned(number) % 100000u : 0u;
    // The limits keep the part before the dot at six characters: 7 gives LOST07, 100 gives LOS100,
    // 1234 gives LO1234 and 12345 gives L12345.
    if (n < 100)
        std::snprintf(name, sizeof name, "LOST%02u.DAT", n);
    else if (n < 1000)
        std::snprintf(name, sizeof name, "LOS%03u.DAT", n);
    else if (n < 10000)
        std::snprintf(name, sizeof name, "LO%04u.DAT", n);
    else
        std::snprintf(name, sizeof name, "L%05u.DAT", n);
}

} // namespace rt11vol
