// SPDX-License-Identifier: MIT
// volume_boot.cpp - the session's boot: the monitor and the handler found on the volume, their
// bootstrap made as COPY/BOOT makes it, and planned as overwrites of blocks 0 and 2 to 5.
#include <rt11vol/boot.h>
#include <rt11vol/host_names.h>
#include <rt11vol/volume.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace rt11vol {

// Works out which monitor and handler files a volume boots from and turns them into planned block
// overwrites. Volume::boot parses the monitor name first, because the handler name may depend on
// it, then looks both files up in the directory and reads their blocks. makeBootstrap builds the
// boot blocks from those bytes, and the result goes to overwrite() as two runs, block 0 and the
// secondary blocks. A failed step returns a Status that carries the file name or text concerned.
std::string bootHandlerFileOf(const Medium& medium, const char* given, const Rad50Word (&monitor)[2])
{
    if (given != nullptr)
        return std::strchr(given, '.') != nullptr ? given : std::string(given) + ".SYS";
    std::string handler = deviceHandlerOf(medium.volumeBlocks, medium.order);
    FileName text;
    hostNameOf(DirectoryEntry{Permanent, {monitor[0], monitor[1]}, 0, 0, 0, 0}, false, text);
    const std::string name = text;
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, "XM") == 0)
        handler += "X";
    return handler + ".SYS";
}

namespace {

Status named(StatusCode code, const std::string& name)
{
    Status status = statusOf(code);
    status.name = name;
    return status;
}

// The file's blocks, whole; a status that says why not.
Status readWhole(const Medium& medium, const VolumeEntry& entry, const std::string& name, std::vector<std::uint8_t>& bytes)
{
    // The buffer takes its size from the directory entry, so the comparison below asks for every
    // block; an entry of length 0 counts as whole after 0 bytes.
    bytes.assign(std::size_t(entry.length) * BlockSize, 0);
    const Transfer read = readBlocks(medium.volume, entry.startBlock, entry.length, bytes.data());
    if (read.bytes == bytes.size())
        return Status{};
    Status status = named(StatusCode::BootFileUnreadable, name);
    // An image that merely ends early gives no error code, so EIO stands in and the status still
    // carries a nonzero error.
    status.error = read.error != 0 ? read.error : EIO;
    return status;
}

} // namespace

Status Volume::boot(const char* monitorName, const char* handlerGiven)
{
    Rad50Word monitor[2] = {0, 0};
    Rad50Word monitorType = 0;
    if (!parseFileName(monitorName, monitor, monitorType)) {
        Status status = statusOf(StatusCode::NotAName);
        status.text = monitorName;
        return status;
    }
    // This needs the parsed monitor: without a given handler, a monitor name ending in XM turns a
    // device handler DL into DLX.SYS.
    const std::string handlerName = bootHandlerFileOf(medium(), handlerGiven, monitor);
    Rad50Word handler[2] = {0, 0};
    Rad50Word handlerType = 0;
    if (!parseFileName(handlerName.c_str(), handler, handlerType)) {
        Status status = statusOf(StatusCode::BadHandlerName);
        status.text = handlerName;
        return status;
    }
    const VolumeEntry* monitorFile = entry(find(monitor, monitorType));
    if (monitorFile == nullptr)
        return named(StatusCode::BootFileMissing, monitorName);
    const VolumeEntry* handlerFile = entry(find(handler, handlerType));
    if (handlerFile == nullptr)
        return named(StatusCode::HandlerMissing, handlerName);
    std::vector<std::uint8_t> monitorBytes;
    std::vector<std::uint8_t> handlerBytes;
    // A monitor that is too short is not read, and its vector stays empty. An unreadable handler
    // is therefore reported before a short monitor.
    if (monitorFile->length >= MonitorBlocksNeeded)
        if (Status status = readWhole(medium(), *monitorFile, monitorName, monitorBytes); !status.ok())
            return status;
    if (Status status = readWhole(medium(), *handlerFile, handlerName, handlerBytes); !status.ok())
        return status;

    auto bootstrap = std::make_unique<Bootstrap>();
    const BootResult result = makeBootstrap(handlerBytes.data(), handlerBytes.size(), handler[0], monitorBytes.data(),
                                            monitorBytes.size(), monitor, *bootstrap);
    Status status;
    // The refusals about the handler keep these two numbers, so their cases set only code and
    // name. MonitorTooShort replaces the whole status and must fill in its own numbers afterwards,
    // taking the length from the directory entry.
    status.numbers[0] = result.word;
    status.numbers[1] = result.value;
    switch (result.refusal) {
    case BootRefusal::None:
        break;
    case BootRefusal::MonitorTooShort:
        status = named(StatusCode::MonitorTooShort, monitorName);
        status.numbers[0] = monitorFile->length;
        status.numbers[1] = MonitorBlocksNeeded;
        return status;
    case BootRefusal::BadWord:
        status.code = StatusCode::HandlerBadWord;
        status.name = handlerName;
        return status;
    case BootRefusal::OutsideHandler:
        status.code = StatusCode::HandlerWordOutside;
        status.name = handlerName;
        return status;
    case BootRefusal::BootstrapTooLong:
        status.code = StatusCode::BootstrapTooLong;
        status.name = handlerName;
        return status;
    }
    // The blocks stay the session's until the commit.
    const std::uint8_t* primary = keep(bootstrap->primary, sizeof bootstrap->primary);
    // The Bootstrap is freed when this function returns, but the planned overwrites outlast it, so
    // they get the pointers from keep() and not ones into the Bootstrap.
    const std::uint8_t* secondary = keep(bootstrap->secondary, sizeof bootstrap->secondary);
    if (Status planned = overwrite(0, 1, primary); !planned.ok())
        return planned;
    return overwrite(SecondaryBootBlock, SecondaryBootBlocks, secondary);
}

} // namespace rt11vol
