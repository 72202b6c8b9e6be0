// SPDX-License-Identifier: MIT
// new_volume.cpp - the format of a new volume by what is asked: a device of the library's table,
// a size, or a floppy's order.
#include "new_volume.h"

#include <rt11vol/directory.h>


using namespace rt11vol;

NewVolumeRefusal newVolumeFormat(const NewVolumeRequest& request, VolumeFormat& format)
{
    format = VolumeFormat{};
    const Device* device = nullptr;
    std::uint32_t blocks = 0;
    std::uint32_t fileBlocks = 0;
    const SectorOrder order = request.order;
    if (request.device != nullptr) {
        device = deviceNamed(request.device);
        if (device == nullptr)
            return NewVolumeRefusal::UnknownDevice;
        blocks = device->volumeBlocks;
        fileBlocks = device->fileBlocks;
    } else if (request.blocks >= 0) {
        blocks = fileBlocks = std::uint32_t(request.blocks);
    }
    if (order != SectorOrder::Logical) {
        // A floppy in physical order has the floppy's size, whichever way it was asked for.
        if ((device != nullptr && device->order != order) || request.blocks >= 0)
            return NewVolumeRefusal::OrderOfOneFloppy;
        blocks = fileBlocks = std::uint32_t(volumeBlocksOf(order));
    } else if (device == nullptr && request.blocks < 0) {
        return NewVolumeRefusal::NoSize;
    }
    format.blocks = blocks;
    format.segments = request.segments > 0 ? std::uint16_t(request.segments) : segmentsForBlocks(blocks);
    format.extraBytes = std::uint16_t(request.extraBytes);
    if (format.extraBytes % 2 != 0 || 10 + 14 + format.extraBytes + 2 > 1024)
        return NewVolumeRefusal::BadExtraBytes;
    if (blocks < std::uint32_t(FirstSegmentBlock + 2 * format.segments))
        return NewVolumeRefusal::NoRoomForSegments;
    format.fileBytes = order == SectorOrder::Logical ? std::uint64_t(fileBlocks) * BlockSize : physicalMediumBytes(order);
    format.order = order;
    format.mscp = (device != nullptr && device->mscp) || order == SectorOrder::Rx50;
    return NewVolumeRefusal::None;
}
