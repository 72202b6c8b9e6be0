// SPDX-License-Identifier: MIT
// boot.h - a volume's bootstrap, as RT-11 V5.5's COPY/BOOT writes it. Block 0 is the device
// handler's primary bootstrap: the handler file's bytes from offset w(062) for w(064) bytes.
// Blocks 2 to 5 are the monitor file's blocks 1 to 4, the secondary bootstrap, with four words
// set: the handler's name (03716), the monitor's name (03724, 03726) and the handler's w(066),
// the offset of the bootstrap's read routine (03730). Word 03720 stays as the monitor has it:
// the bootstrap ROM passes the unit. Offsets are octal, from the start of block 2; w(n) is the
// handler file's little-endian word at byte n.
#ifndef RT11VOL_BOOT_H
#define RT11VOL_BOOT_H

#include <rt11vol/directory.h>
#include <rt11vol/medium.h>
#include <rt11vol/names.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace rt11vol {

constexpr std::uint32_t SecondaryBootBlock = 2;
constexpr std::uint32_t SecondaryBootBlocks = 4;
constexpr std::uint32_t MonitorBlocksNeeded = 1 + SecondaryBootBlocks;

// The handler's words, by their byte offsets in the handler file.
constexpr std::size_t BootstrapPlaceWord = 062;
constexpr std::size_t BootstrapLengthWord = 064;
constexpr std::size_t ReadRoutineWord = 066;

// The words set in the secondary bootstrap, by their byte offsets from the start of block 2.
constexpr std::size_t BootHandlerNameAt = 03716;
constexpr std::size_t BootMonitorNameAt = 03724;  // two words
constexpr std::size_t BootReadRoutineAt = 03730;

struct Bootstrap {
    std::uint8_t primary[BlockSize];                             // block 0
    std::uint8_t secondary[SecondaryBootBlocks * BlockSize];     // blocks 2 to 5
};

enum class BootRefusal {
    None,
    MonitorTooShort,     // the monitor file has fewer than 5 blocks
    BadWord,             // one of the handler's three words is 0 or odd: word tells which
    OutsideHandler,      // the bootstrap, or its read routine, lies outside the handler file
    BootstrapTooLong,    // the primary bootstrap is longer than a block
};
struct BootResult {
    BootRefusal refusal;
    std::size_t word;     // BadWord, OutsideHandler: the handler word's offset
    std::uint16_t value;  // its value
};

// Makes the bootstrap from the handler file's bytes and the monitor file's first blocks (at
// least 5), naming the handler and the monitor. What follows the primary bootstrap in block 0
// is zeros.
BootResult makeBootstrap(const std::uint8_t* handler, std::size_t handlerBytes, Rad50Word handlerName,
                         const std::uint8_t* monitor, std::size_t monitorBytes, const Rad50Word (&monitorName)[2],
                         Bootstrap& out);

// What the boot blocks say: the volume boots the monitor through the handler, when block 0 is
// neither zeros nor INIT's block that says there is no boot, and the words are names RT-11 writes.
struct BootFiles {
    Rad50Word handler;
    Rad50Word monitor[2];
};
bool bootFilesOf(const Bootstrap& blocks, BootFiles& files);

// The handler of the device that a volume of this size and sector order is: DX for an RX01,
// DY for an RX02, RK for an RK05, DL for an RL01 or RL02, DU for an RX50 and every other disk.
const char* deviceHandlerOf(std::uint64_t volumeBlocks, SectorOrder order);

// The handler file that boots the monitor: the one given (NAME, or NAME.TYP; null for none),
// else the device's handler, with X for a monitor whose name ends in XM, as NAME.SYS.
std::string bootHandlerFileOf(const Medium& medium, const char* given, const Rad50Word (&monitor)[2]);

} // namespace rt11vol

#endif
