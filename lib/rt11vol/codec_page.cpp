// SPDX-License-Identifier: MIT
// codec_page.cpp - the CRC-32 in the browser, where there is no zlib; the page writes no gzip.
#include "detail/unpack.h"

namespace rt11vol {

std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t count)
{
    // The reflected polynomial of zip and gzip, a byte at a time through a table of 256 words.
    static std::uint32_t table[256];
    if (table[1] == 0)
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t word = n;
            for (int bit = 0; bit < 8; ++bit)
                word = (word & 1) != 0 ? 0xEDB88320u ^ (word >> 1) : word >> 1;
            table[n] = word;
        }
    std::uint32_t sum = 0xFFFFFFFFu;
    for (std::size_t at = 0; at < count; ++at)
        sum = table[(sum ^ bytes[at]) & 0xFF] ^ (sum >> 8);
    return sum ^ 0xFFFFFFFFu;
}

} // namespace rt11vol
