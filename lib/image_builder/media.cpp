// SPDX-License-Identifier: MIT
// media.cpp - the encoders of other kinds of image.
#include "media.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// Turns the bytes of a volume into other containers, each function taking its input whole and
// returning a new vector. The floppy functions build on one another: shapeOf() gives the geometry,
// physicalFloppy() moves logical sectors to their physical places, and imageDiskFile() encodes a
// medium in that physical order. The gzip functions call zlib in memory, whereas compressedBy()
// and zipArchive() run command-line tools on scratch files in the current directory. Those four
// report failure by an empty result, which callers must test for.
constexpr std::size_t Block = 512;
constexpr std::size_t PartitionBlocks = 65536;

// Tracks count from 0 and sectors from 1, as in the loops of imageDiskFile().
bool listed(const std::vector<SectorAt>& sectors, int track, int sector)
{
    for (const SectorAt& at : sectors)
        if (at.track == track && at.sector == sector)
            return true;
    return false;
}

} // namespace

FloppyShape shapeOf(Floppy floppy)
{
    switch (floppy) {
    case Floppy::Rx01:
        return FloppyShape{77, 26, 128};
    case Floppy::Rx02:
        return FloppyShape{77, 26, 256};
    case Floppy::Rx50:
        break;
    }
    return FloppyShape{80, 10, 512};
}

int floppyBlocks(Floppy floppy)
{
    const FloppyShape shape = shapeOf(floppy);
    // The 8-inch floppies keep track 0 out of the volume, so 76 of their 77 tracks count. The
    // product is taken before the division because 128 / 512 alone would be 0: 76 * 26 * 128 / 512
    // = 494.
    const int tracks = floppy == Floppy::Rx50 ? shape.tracks : shape.tracks - 1;
    return tracks * shape.sectors * shape.sectorBytes / int(Block);
}

Bytes physicalFloppy(const Bytes& volume, Floppy floppy)
{
    const FloppyShape shape = shapeOf(floppy);
    // Starts as zeros, which is what track 0 of an 8-inch floppy stays, since no logical sector
    // maps to it.
    Bytes medium(std::size_t(shape.tracks) * std::size_t(shape.sectors) * std::size_t(shape.sectorBytes), 0);
    const int logicalSectors = floppyBlocks(floppy) * int(Block) / shape.sectorBytes;
    for (int logical = 0; logical < logicalSectors; ++logical) {
        // Where RT-11's handler puts logical sector L: on the 8-inch floppies every other
        // sector of a track, the second round one on, skewed by 6 a track, from track 1 on;
        // on the RX50 every other sector, the second round one back, skewed by 2, track 0 last.
        const int track = logical / shape.sectors;
        const int inTrack = logical % shape.sectors;
        int sector = 0;
        int onTrack = 0;
        if (floppy == Floppy::Rx50) {
            // Without the step back, the sixth sector of a track (i = 10) would wrap onto the
            // first one's place; 10 - 9 = 1 starts the other half. Logical sector 15 has track 1
            // and inTrack 5, so i becomes 1, the sector is (1 + 2) % 10 + 1 = 4 and it lands on
            // track 2.
            int i = 2 * inTrack;
            if (i >= 10)
                i -= 9;
            sector = (i + 2 * track) % 10 + 1;
            onTrack = (track + 1) % 80;
        } else {
            // The 14th sector (i = 26) would wrap onto the first one's place, so the second round
            // is moved on by one. Logical sector 27 has track 1 and inTrack 1, so its sector is (2
            // + 6) % 26 + 1 = 9, on track 2.
            int i = 2 * inTrack;
            if (i >= 26)
                i += 1;
            sector = (i + 6 * track) % 26 + 1;
            onTrack = track + 1;
        }
        const std::size_t from = std::size_t(logical) * std::size_t(shape.sectorBytes);
        const std::size_t to = (std::size_t(onTrack) * std::size_t(shape.sectors) + std::size_t(sector - 1)) *
                               std::size_t(shape.sectorBytes);
        for (int b = 0; b < shape.sectorBytes; ++b)
            medium[to + std::size_t(b)] = from + std::size_t(b) < volume.size() ? volume[from + std::size_t(b)] : 0;
    }
    return medium;
}

// The medium must hold tracks * sectors * sectorBytes bytes, as physicalFloppy() returns for the
// same shape, because sectors are read from it without a length check.
Bytes imageDiskFile(const Bytes& physical, const FloppyShape& shape, const std::string& comment,
                    const std::vector<SectorAt>& unavailable, const std::vector<SectorAt>& errorSectors)
{
    const std::string header = "IMD 1.18: 24/12/2026 10:00:00\r\n" + comment + "\r\n";
    Bytes out(header.begin(), header.end());
    // This byte ends the comment for a reader, so the comment must not contain it.
    out.push_back(0x1a);
    // The size is stored as a power of two times 128: 128 gives 0, 256 gives 1 and 512 gives 2.
    int sizeCode = 0;
    while ((128 << sizeCode) < shape.sectorBytes)
        ++sizeCode;
    for (int track = 0; track < shape.tracks; ++track) {
        out.push_back(shape.sectorBytes == 128 ? 0 : 3);  // mode: FM for single density, MFM else
        out.push_back(std::uint8_t(track));
        out.push_back(0);  // head 0, no maps
        out.push_back(std::uint8_t(shape.sectors));
        out.push_back(std::uint8_t(sizeCode));
        // The numbering map: odd sectors first, then the even ones, as a 2:1 interleave.
        std::vector<int> numbers;
        for (int n = 1; n <= shape.sectors; n += 2)
            numbers.push_back(n);
        for (int n = 2; n <= shape.sectors; n += 2)
            numbers.push_back(n);
        for (int n : numbers)
            out.push_back(std::uint8_t(n));
        for (int n : numbers) {
            // A sector that is not available has a type byte and no data. This test comes first,
            // so a sector in both lists is stored as not available.
            if (listed(unavailable, track, n)) {
                out.push_back(0);
                continue;
            }
            // The place in the medium follows from the sector's number, not from its position in
            // the map: only the order of storing is interleaved.
            const std::size_t at = (std::size_t(track) * std::size_t(shape.sectors) + std::size_t(n - 1)) *
                                   std::size_t(shape.sectorBytes);
            bool uniform = true;
            for (int b = 1; b < shape.sectorBytes; ++b)
                uniform = uniform && physical[at + std::size_t(b)] == physical[at];
            const bool error = listed(errorSectors, track, n);
            if (uniform) {
                // A type byte for a data error is 4 above the plain one: 2 becomes 6 for a sector
                // stored as one byte, and 1 becomes 5 for one stored in full.
                out.push_back(error ? 6 : 2);
                out.push_back(physical[at]);
            } else {
                out.push_back(error ? 5 : 1);
                out.insert(out.end(), physical.begin() + long(at), physical.begin() + long(at) + shape.sectorBytes);
            }
        }
    }
    return out;
}

Bytes withTrailer(const Bytes& image, const Bytes& fields)
{
    Bytes trailer(Block, 0);
    trailer[0] = 's';
    trailer[1] = 'i';
    trailer[2] = 'm';
    trailer[3] = 'h';
    // At most 504 bytes of fields fit between the four letters and the checksum; what goes beyond
    // that is dropped.
    for (std::size_t i = 0; i < fields.size() && 4 + i < Block - 4; ++i)
        trailer[4 + i] = fields[i];
    const uLong sum = crc32(crc32(0L, Z_NULL, 0), trailer.data(), uInt(Block - 4));
    trailer[508] = std::uint8_t(sum >> 24);
    trailer[509] = std::uint8_t(sum >> 16);
    trailer[510] = std::uint8_t(sum >> 8);
    trailer[511] = std::uint8_t(sum);
    Bytes out = image;
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// Needs at least one partition, as the count less one is taken unsigned. Three partitions with
// lastBlocks 1000 make 2 * 65536 + 1000 = 132072 blocks. Copying stops at the end of the disk, not
// of a partition, so a volume must fit its 65,536 blocks.
Bytes partitionedDisk(const std::vector<Bytes>& partitions, std::size_t lastBlocks)
{
    const std::size_t blocks = (partitions.size() - 1) * PartitionBlocks + lastBlocks;
    Bytes disk(blocks * Block, 0);
    for (std::size_t k = 0; k < partitions.size(); ++k)
        for (std::size_t b = 0; b < partitions[k].size() && k * PartitionBlocks * Block + b < disk.size(); ++b)
            disk[k * PartitionBlocks * Block + b] = partitions[k][b];
    return disk;
}

Bytes gzipped(const Bytes& bytes)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The output has room for the worst case, so one deflate call with Z_FINISH can complete the
    // stream. The input length goes into a uInt, so it must stay below 4 GiB.
    Bytes out(deflateBound(&stream, uLong(bytes.size())) + 64);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = uInt(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : Bytes{};
}

Bytes gzippedZeros(std::size_t mebibytes)
{
    // One MiB of zeros as raw deflate, ended by a full flush: byte-aligned, and referring to
    // nothing before it, so that copies of it one after another are one stream.
    const Bytes zeros(std::size_t(1) << 20, 0);
    z_stream stream{};
    // Negative window bits give bare deflate data, since the gzip header and trailer are written
    // by hand around the copies.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    Bytes piece(deflateBound(&stream, uLong(zeros.size())) + 64);
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = uInt(zeros.size());
    stream.next_out = piece.data();
    stream.avail_out = uInt(piece.size());
    const int status = deflate(&stream, Z_FULL_FLUSH);
    piece.resize(stream.total_out);
    deflateEnd(&stream);
    // A full flush leaves the stream open, so success is Z_OK here and not Z_STREAM_END.
    if (status != Z_OK)
        return {};
    Bytes out = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 3};
    uLong crc = crc32(0, nullptr, 0);
    const uLong pieceCrc = crc32(0, zeros.data(), uInt(zeros.size()));
    for (std::size_t k = 0; k < mebibytes; ++k) {
        out.insert(out.end(), piece.begin(), piece.end());
        // Works out the checksum of the joined data from the two checksums and the length of the
        // second part, so the zeros are not read again for each MiB.
        crc = crc32_combine(crc, pieceCrc, z_off_t(zeros.size()));
    }
    // The last block: fixed codes, final, holding only its end.
    out.push_back(0x03);
    out.push_back(0x00);
    const std::uint64_t length = std::uint64_t(mebibytes) << 20;
    // The trailer holds the checksum and the length, low byte first. The length is kept modulo
    // 2^32, as gzip defines it, so 4096 MiB gives 0.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(crc >> shift));
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(length >> shift));
    return out;
}

namespace {

// The process number keeps programs that run at the same time apart, and the counter keeps the
// calls of one program apart.
std::string scratchPath(const std::string& suffix)
{
    static int counter = 0;
    return "media-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix;
}

// A file that can't be opened reads as empty, which the callers pass on as a failure.
Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

Bytes compressedBy(const std::string& tool, const Bytes& bytes)
{
    const std::string in = scratchPath(".raw");
    const std::string out = in + ".packed";
    if (!writeAll(in, bytes))
        return {};
    // The tool reads standard input, so it sees no file name to store. Its name is not quoted, so
    // the shell would split options from it. A missing tool gives a status other than 0, and thus
    // an empty result.
    const std::string command = tool + " -c < '" + in + "' > '" + out + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    Bytes packed = status == 0 ? readAll(out) : Bytes{};
    std::remove(in.c_str());
    std::remove(out.c_str());
    return packed;
}

Bytes zipArchive(const std::vector<std::pair<std::string, Bytes>>& members)
{
    const std::string folder = scratchPath(".d");
    const std::string archive = folder + ".zip";
    if (std::system(("mkdir -p '" + folder + "'").c_str()) != 0)
        return {};
    std::string names;
    for (const auto& member : members) {
        writeAll(folder + "/" + member.first, member.second);
        names += " '" + member.first + "'";
    }
    // Running inside the folder keeps its name out of the members' names, and the archive is then
    // one level up. Member names stand in single quotes and are created directly in the folder, so
    // they must hold neither a quote nor a slash.
    const std::string command = "cd '" + folder + "' && zip -q -X ../'" + archive + "'" + names + " 2>/dev/null";
    const int status = std::system(command.c_str());
    Bytes packed = status == 0 ? readAll(archive) : Bytes{};
    std::system(("rm -rf '" + folder + "' '" + archive + "'").c_str());
    return packed;
}
