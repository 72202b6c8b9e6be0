// SPDX-License-Identifier: MIT
// boot.cpp - the bootstrap that COPY/BOOT writes, made and read back.
#include <rt11vol/boot.h>
#include <rt11vol/format.h>

#include <cstring>

namespace rt11vol {

namespace {

// Low byte first, as the PDP-11 stores words: 0x34, 0x12 is 0x1234. The caller sees to it that
// both bytes are there.
std::uint16_t wordAt(const std::uint8_t* bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void putWord(std::uint8_t* bytes, std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value & 0xff);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

// Every check comes before the first write to out, so a refusal leaves it as it was. The result
// names the word of the handler at fault and the value found there, or zeros where none applies.
BootResult makeBootstrap(const std::uint8_t* handler, std::size_t handlerBytes, Rad50Word handlerName,
                         const std::uint8_t* monitor, std::size_t monitorBytes, const Rad50Word (&monitorName)[2],
                         Bootstrap& out)
{
    if (monitorBytes < MonitorBlocksNeeded * BlockSize)
        return BootResult{BootRefusal::MonitorTooShort, 0, 0};
    for (const std::size_t word : {BootstrapPlaceWord, BootstrapLengthWord, ReadRoutineWord}) {
        // Both bytes of the word must lie in the handler before wordAt reads them; the value is
        // told as 0, since it was not read.
        if (word + 2 > handlerBytes)
            return BootResult{BootRefusal::OutsideHandler, word, 0};
        const std::uint16_t value = wordAt(handler, word);
        if (value == 0 || value % 2 != 0)
            return BootResult{BootRefusal::BadWord, word, value};
    }
    const std::uint16_t place = wordAt(handler, BootstrapPlaceWord);
    const std::uint16_t length = wordAt(handler, BootstrapLengthWord);
    const std::uint16_t readRoutine = wordAt(handler, ReadRoutineWord);
    // Added as std::size_t, so that a place of 0xFFFE and a length of 4 compare as 0x10002, not as
    // 2.
    if (std::size_t(place) + length > handlerBytes)
        return BootResult{BootRefusal::OutsideHandler, BootstrapLengthWord, length};
    if (length > BlockSize)
        return BootResult{BootRefusal::BootstrapTooLong, BootstrapLengthWord, length};
    if (readRoutine >= handlerBytes)
        return BootResult{BootRefusal::OutsideHandler, ReadRoutineWord, readRoutine};

    // A bootstrap shorter than the block leaves zeros after it: with a length of 300, bytes 300
    // onwards stay zero.
    std::memset(out.primary, 0, sizeof out.primary);
    std::memcpy(out.primary, handler + place, length);
    // The monitor's first block is skipped. The copy must come before the putWord calls, which
    // replace four of its words with the names and the read routine's place.
    std::memcpy(out.secondary, monitor + BlockSize, sizeof out.secondary);
    putWord(out.secondary, BootHandlerNameAt, handlerName);
    putWord(out.secondary, BootMonitorNameAt, monitorName[0]);
    putWord(out.secondary, BootMonitorNameAt + 2, monitorName[1]);
    putWord(out.secondary, BootReadRoutineAt, readRoutine);
    return BootResult{BootRefusal::None, 0, 0};
}

// A primary block equal to either of bootBlock's returns false with files untouched; after that
// files is filled in even when the answer is false, so it counts only on true.
bool bootFilesOf(const Bootstrap& blocks, BootFiles& files)
{
    std::uint8_t noBoot[BlockSize];
    for (const bool mscp : {false, true}) {
        bootBlock(mscp, noBoot);
        if (std::memcmp(blocks.primary, noBoot, BlockSize) == 0)
            return false;
    }
    bool zeros = true;
    for (const std::uint8_t byte : blocks.primary)
        zeros = zeros && byte == 0;
    files.handler = wordAt(blocks.secondary, BootHandlerNameAt);
    files.monitor[0] = wordAt(blocks.secondary, BootMonitorNameAt);
    files.monitor[1] = wordAt(blocks.secondary, BootMonitorNameAt + 2);
    const std::uint16_t readRoutine = wordAt(blocks.secondary, BootReadRoutineAt);
    // The monitor name's second word has no test for zero, since a name of three characters or
    // fewer has only spaces there, which are 0 in Rad50.
    return !zeros && files.handler != 0 && isRt11Rad50Word(files.handler) && files.monitor[0] != 0 &&
           isRt11Rad50Word(files.monitor[0]) && isRt11Rad50Word(files.monitor[1]) && readRoutine != 0 &&
           readRoutine % 2 == 0;
}

const char* deviceHandlerOf(std::uint64_t volumeBlocks, SectorOrder order)
{
    // A floppy in its own order, or an image of a whole medium in block order; the MSCP
    // handler for an RX50 and every other disk.
    for (int i = 0; i < DeviceCount; ++i) {
        const Device& device = Devices[i];
        // MSCP devices are passed over, as the DU at the end answers for them.
        if (device.mscp)
            continue;
        // Outside block order the order alone decides and volumeBlocks is not looked at; in block
        // order the size must match exactly. The first device that fits wins, so the order of
        // Devices matters.
        if ((order != SectorOrder::Logical && order == device.order) ||
            (order == SectorOrder::Logical && volumeBlocks == device.fileBlocks))
            return device.handler;
    }
    return "DU";
}

} // namespace rt11vol
