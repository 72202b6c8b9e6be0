// SPDX-License-Identifier: MIT
// hostile_images.h - images that no sane volume holds, for the bad-input tests and as seeds
// for the fuzz targets. Each says what it holds and what vorp must say about it.
#ifndef RT11VOL_TESTS_HOSTILE_IMAGES_H
#define RT11VOL_TESTS_HOSTILE_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HostileImage {
    std::string name;  // also a file name: letters, digits and dashes
    std::vector<std::uint8_t> bytes;
    // Lines that vorp must print for this image, each a whole line; others may come between.
    std::vector<std::string> burstLines;
};

std::vector<HostileImage> hostileImages();

// The image of that name in the table; there must be one.
const HostileImage& hostileImage(const std::string& name);

// The names of the images in the table, in its order.
std::vector<std::string> hostileImageNames();

// A sound image of one directory segment and a few small files, to be cut at any length.
std::vector<std::uint8_t> soundImage();

#endif
