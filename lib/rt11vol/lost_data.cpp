// SPDX-License-Identifier: MIT
// lost_data.cpp - the blocks whose entries are lost, split where the data show a file's start
// (a .SAV image's header) or its end (text that ends in NULs), the zeros around them set apart.
#include "detail/lost_data.h"

#include "detail/layout.h"

namespace rt11vol {

namespace {

// Where a .SAV image keeps the words that the monitor loads it by, and the map of its blocks.
constexpr int StartAddressAt = 040;
constexpr int StackAt = 042;
constexpr int TopAddressAt = 050;
constexpr int BlockMapAt = 0360;
constexpr int BlockMapBytes = 16;
// A program lies below the I/O page.
constexpr unsigned IoPage = 0160000;

bool isText(std::uint8_t c) { return (c >= 0x20 && c < 0x7f) || (c >= '\t' && c <= '\r') || c == 0x1a; }

bool isZeros(const std::uint8_t (&block)[BlockSize])
{
    for (std::uint8_t byte : block)
        if (byte != 0)
            return false;
    return true;
}

} // namespace

bool isSavHeader(const std::uint8_t (&block)[BlockSize])
{
    const unsigned start = wordAt(block + StartAddressAt);
    const unsigned stack = wordAt(block + StackAt);
    const unsigned top = wordAt(block + TopAddressAt);
    if (start == 0 || start % 2 != 0 || stack == 0 || stack % 2 != 0 || stack >= IoPage)
        return false;
    if (top < 01000 || top >= IoPage || start > top)
        return false;
    // One bit a block, block 0 the top bit of the first byte: block 0 is always loaded, and no
    // block past the top address is.
    if ((block[BlockMapAt] & 0x80) == 0)
        return false;
    const unsigned lastBlock = top / BlockSize;
    for (unsigned bit = lastBlock + 1; bit < BlockMapBytes * 8; ++bit)
        if ((block[BlockMapAt + bit / 8] & (0x80 >> (bit % 8))) != 0)
            return false;
    return true;
}

bool endsTextWithNuls(const std::uint8_t (&block)[BlockSize])
{
    int end = BlockSize;
    while (end > 0 && block[end - 1] == 0)
        --end;
    if (end == 0 || end == BlockSize)
        return false;
    for (int at = 0; at < end; ++at)
        if (!isText(block[at]))
            return false;
    return true;
}

void splitLostRun(const Image& volume, std::uint64_t imageBlocks, int runIndex, LostRun& run,
                  std::vector<LostPiece>& pieces)
{
    run.firstPiece = int(pieces.size());
    std::uint8_t block[BlockSize];
    std::uint32_t pieceStart = run.start;
    bool pieceHasData = false;  // a block that is not zeros is in the piece
    std::uint32_t dataEnd = run.start;  // the block after the last that is not zeros
    auto close = [&](std::uint32_t end) {
        if (end > pieceStart)
            pieces.push_back(LostPiece{pieceStart, end - pieceStart, pieceHasData ? -1 : 0, runIndex});
        pieceStart = end;
        pieceHasData = false;
    };
    const std::uint32_t end = run.start + run.blocks;
    for (std::uint32_t at = run.start; at < end; ++at) {
        const Transfer read = at < imageBlocks ? readBlocks(volume, at, 1, block) : Transfer{0, 0};
        // What the image cannot give is zeros, as the recovery writes it.
        if (read.bytes < sizeof block)
            for (std::size_t i = read.bytes; i < sizeof block; ++i)
                block[i] = 0;
        if (isZeros(block)) {
            continue;
        }
        // The zeros before the first data of a piece are a piece of their own.
        if (!pieceHasData && at > pieceStart)
            close(at);
        else if (pieceHasData && isSavHeader(block)) {
            close(dataEnd);
            close(at);
        }
        pieceHasData = true;
        dataEnd = at + 1;
        if (endsTextWithNuls(block))
            close(at + 1);
    }
    // The zeros after the last data are no file.
    if (pieceHasData)
        close(dataEnd);
    close(end);
    run.pieceCount = int(pieces.size()) - run.firstPiece;
}

} // namespace rt11vol
