// SPDX-License-Identifier: MIT
// new_volume.h - what a new volume is to be, as init is asked for it: the devices it knows,
// the size, the order and the directory's segments, for the command line and the page alike.
#ifndef RT11VOL_TOOL_NEW_VOLUME_H
#define RT11VOL_TOOL_NEW_VOLUME_H

#include <rt11vol/format.h>

// What is asked: a device by its name, or a size in blocks, or a floppy's physical order.
struct NewVolumeRequest {
    const char* device;       // null: none
    long blocks;              // -1 unless given
    rt11vol::SectorOrder order;  // Logical, or the floppy's own
    long segments;            // 0 or less: as INIT gives a volume of the size
    long extraBytes;
};

enum class NewVolumeRefusal {
    None,
    UnknownDevice,     // the device is none of rx01, rx02, rx50, rk05, rl01 or rl02
    OrderOfOneFloppy,  // a physical order, with another device or a size
    NoSize,            // neither a device nor a size nor a floppy's order
    BadExtraBytes,     // odd, or leaving no room for an entry
    NoRoomForSegments, // the blocks do not hold the segments
};

// The devices, as the command line and the page name them.
constexpr char DeviceNames[] = "rx01, rx02, rx50, rk05, rl01 or rl02";

// The format of the volume asked for, its volume ID, owner and date left for the caller; the
// blocks and segments are set as far as they are known when it is refused.
NewVolumeRefusal newVolumeFormat(const NewVolumeRequest& request, rt11vol::VolumeFormat& format);

#endif
