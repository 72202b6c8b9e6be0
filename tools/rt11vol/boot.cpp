// SPDX-License-Identifier: MIT
// boot.cpp - rt11vol boot: the volume made bootable from the host, as RT-11's COPY/BOOT makes
// it: the handler's primary bootstrap into block 0, the monitor's secondary one into blocks 2
// to 5, in one change through the journal. Nothing else on the volume changes.
#include "commands.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace rt11vol;

namespace {

// The permanent file of the name, or null.
const VolumeEntry* fileNamed(const Run& run, const Rad50Word (&name)[2], Rad50Word type)
{
    for (const VolumeEntry& entry : run.entries())
        if (entry.kind == EntryKind::Permanent && entry.name[0] == name[0] && entry.name[1] == name[1] &&
            entry.type == type)
            return &entry;
    return nullptr;
}

// The handler file's name: --handler's (NAME, or NAME.TYP), else the device's handler, with X
// for a monitor whose name ends in XM.
std::string handlerFileOf(const Run& run, const ChangeOptions& options, const Rad50Word (&monitor)[2])
{
    if (options.handler != nullptr)
        return std::strchr(options.handler, '.') != nullptr ? options.handler : std::string(options.handler) + ".SYS";
    std::string handler = deviceHandlerOf(run.medium().volumeBlocks, run.medium().order);
    FileName text;
    hostNameOf(DirectoryEntry{Permanent, {monitor[0], monitor[1]}, 0, 0, 0, 0}, false, text);
    const std::string name = text;
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, "XM") == 0)
        handler += "X";
    return handler + ".SYS";
}

// The file's blocks; false after saying why not.
bool readFile(Run& run, const VolumeEntry& entry, const char* name, std::vector<std::uint8_t>& bytes)
{
    bytes.assign(std::size_t(entry.length) * BlockSize, 0);
    const Transfer read = readBlocks(run.image(), entry.startBlock, entry.length, bytes.data());
    if (read.bytes == bytes.size())
        return true;
    run.report.trouble("%s: cannot read it: %s; nothing was written", name, readErrorText(read.error != 0 ? read.error : EIO));
    return false;
}

// Why the bootstrap cannot be made, in words.
void refuse(Run& run, const BootResult& result, const char* monitor, std::size_t monitorBlocks, const char* handler)
{
    Reporter& report = run.report;
    switch (result.refusal) {
    case BootRefusal::None:
        return;
    case BootRefusal::MonitorTooShort:
        report.trouble("%s: the monitor has %u blocks, fewer than the %u of its bootstrap; nothing was written",
                       monitor, unsigned(monitorBlocks), unsigned(MonitorBlocksNeeded));
        return;
    case BootRefusal::BadWord:
        report.trouble("%s: its word at %03o is %06o, which no handler's bootstrap has (0 or odd); nothing was "
                       "written",
                       handler, unsigned(result.word), unsigned(result.value));
        return;
    case BootRefusal::OutsideHandler:
        report.trouble("%s: its word at %03o (%06o) points outside the file; nothing was written", handler,
                       unsigned(result.word), unsigned(result.value));
        return;
    case BootRefusal::BootstrapTooLong:
        report.trouble("%s: its bootstrap is %u bytes, longer than a block; nothing was written", handler,
                       unsigned(result.value));
        return;
    }
}

} // namespace

int bootVolume(Run& run, const ChangeOptions& options)
{
    Reporter& report = run.report;
    const char* monitorName = options.operands[0];
    Rad50Word monitor[2] = {0, 0};
    Rad50Word monitorType = 0;
    if (!parseFileName(monitorName, monitor, monitorType)) {
        report.trouble("\"%s\" is not an RT-11 name (%s); nothing was written", monitorName, Rt11NameRule);
        return report.exitStatus();
    }
    const std::string handlerName = handlerFileOf(run, options, monitor);
    Rad50Word handler[2] = {0, 0};
    Rad50Word handlerType = 0;
    if (!parseFileName(handlerName.c_str(), handler, handlerType)) {
        report.trouble("--handler %s: \"%s\" is not an RT-11 name; nothing was written", options.handler,
                       handlerName.c_str());
        return report.exitStatus();
    }
    const VolumeEntry* monitorFile = fileNamed(run, monitor, monitorType);
    if (monitorFile == nullptr) {
        report.trouble("%s: no such file on the volume; nothing was written", monitorName);
        return report.exitStatus();
    }
    const VolumeEntry* handlerFile = fileNamed(run, handler, handlerType);
    if (handlerFile == nullptr) {
        report.trouble("%s: the handler is not on the volume (--handler names another); nothing was written",
                       handlerName.c_str());
        return report.exitStatus();
    }
    std::vector<std::uint8_t> monitorBytes;
    std::vector<std::uint8_t> handlerBytes;
    if (monitorFile->length >= MonitorBlocksNeeded && !readFile(run, *monitorFile, monitorName, monitorBytes))
        return report.exitStatus();
    if (!readFile(run, *handlerFile, handlerName.c_str(), handlerBytes))
        return report.exitStatus();

    static Bootstrap bootstrap;
    const BootResult result = makeBootstrap(handlerBytes.data(), handlerBytes.size(), handler[0], monitorBytes.data(),
                                            monitorBytes.size(), monitor, bootstrap);
    if (result.refusal != BootRefusal::None) {
        refuse(run, result, monitorName, monitorFile->length, handlerName.c_str());
        return report.exitStatus();
    }
    run.volume().overwrite(0, 1, bootstrap.primary);
    run.volume().overwrite(SecondaryBootBlock, SecondaryBootBlocks, bootstrap.secondary);
    return commitPlan(run);
}
