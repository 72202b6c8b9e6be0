// SPDX-License-Identifier: MIT
// write_support.h - what the tests of rt11vol's writing commands share: a volume in a folder of
// its own, runs of rt11vol on it, and its listing and files as a user sees them.
#ifndef RT11VOL_TESTS_WRITE_SUPPORT_H
#define RT11VOL_TESTS_WRITE_SUPPORT_H

#include "harness.h"
#include "image_builder.h"
#include "rt11vol_run.h"

#include <string>
#include <vector>

struct Volume {
    explicit Volume(const Bytes& bytes)
    {
        writeFile(path(), bytes);
    }
    Volume() = default;
    std::string path() const { return folder.file("volume.dsk"); }
    std::string file(const std::string& name) const { return folder.file(name); }
    // rt11vol with the arguments, the image's path last but for what follows it.
    ToolRun run(std::vector<std::string> args, const std::vector<std::string>& after = {},
                RunOptions options = RunOptions{}) const
    {
        args.push_back("volume.dsk");
        args.insert(args.end(), after.begin(), after.end());
        return rt11volRun(folder.path(), args, options);
    }
    // The listing of every entry, as list --json has it: what a change must leave exactly.
    std::string listing() const { return run({"list", "--json"}).out; }
    std::string report() const { return "rt11vol: volume.dsk: "; }
    Bytes bytes() const { return readFile(path()); }
    // A host file in the folder.
    std::string hostFile(const std::string& name, const Bytes& bytes) const
    {
        writeFile(file(name), bytes);
        return name;
    }

    TempDir folder;
};

// A volume of the given blocks with one segment of segments allocated and one empty area.
inline ImageBuilder emptyVolume(std::size_t blocks, std::uint16_t segments = 1)
{
    ImageBuilder image(blocks);
    const auto begin = static_cast<std::uint16_t>(6 + 2 * segments);
    image.header(segments, 0, 1, 0, begin).empty(static_cast<std::uint16_t>(blocks - begin)).endOfSegment();
    return image;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes that name their file and their place, count of them.
inline Bytes patternBytes(const std::string& name, std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 251 + name.size());
    return bytes;
}

#endif
