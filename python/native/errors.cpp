// SPDX-License-Identifier: MIT
// errors.cpp - the table of the library's codes, each with its name and its exception class,
// and the exceptions raised from it.
#include "errors.h"

#include "text.h"

#include <pybind11/pybind11.h>

#include <cstddef>

namespace py = pybind11;
using rt11vol::StatusCode;

namespace {

// Turns the library's status codes into Python exceptions. The table is indexed by the code's
// number: raiseStatus finds the row there, and raise fetches the class of that name from the
// rt11vol package, calls it with the words, the status name, the error number and the path, and
// throws the result for pybind11 to hand on. raiseError skips the table and gives None for both
// status and error number. Python objects are made throughout, so the GIL must be held.
struct Naming {
    StatusCode code;
    // Made from the code itself by the macro, so the two cannot drift apart; Python sees it as the
    // exception's status.
    const char* name;
    // Looked up in the package only when the exception is raised, so a class that does not exist
    // there shows up as an AttributeError at run time, not in the build.
    const char* errorClass;
};

// The code is written once: RT11VOL_STATUS(TooLarge, "NoRoom") gives {StatusCode::TooLarge,
// "TooLarge", "NoRoom"}.
#define RT11VOL_STATUS(code, errorClass) {StatusCode::code, #code, errorClass}

// Codes may share a class, as TooLarge and DirectoryFull share NoRoom; the status name then tells
// them apart. Row 0 also serves for a code that lies outside the table.
constexpr Naming Table[] = {
    RT11VOL_STATUS(Ok, "Error"),

    RT11VOL_STATUS(CannotOpen, "CannotOpen"),
    RT11VOL_STATUS(NotADiskImage, "CannotOpen"),
    RT11VOL_STATUS(InputIsOutput, "CannotOpen"),
    RT11VOL_STATUS(InUseByWriter, "InUse"),
    RT11VOL_STATUS(CannotOpenForWriting, "CannotOpen"),
    RT11VOL_STATUS(NotARegularFile, "CannotOpen"),
    RT11VOL_STATUS(InUse, "InUse"),
    RT11VOL_STATUS(CannotLock, "CannotOpen"),

    RT11VOL_STATUS(ReadAroundJournal, "JournalError"),
    RT11VOL_STATUS(TornJournalLeft, "JournalError"),
    RT11VOL_STATUS(JournalNotBelonging, "JournalError"),
    RT11VOL_STATUS(HalfChanged, "JournalError"),
    RT11VOL_STATUS(RolledBack, "JournalError"),
    RT11VOL_STATUS(TornRemoved, "JournalError"),
    RT11VOL_STATUS(JournalRefused, "JournalError"),
    RT11VOL_STATUS(RollBackFailed, "JournalError"),
    RT11VOL_STATUS(RemoveFailed, "JournalError"),
    RT11VOL_STATUS(TornNotRemoved, "JournalError"),
    RT11VOL_STATUS(MadeJournalLeft, "JournalError"),
    RT11VOL_STATUS(MadeJournalRemoved, "JournalError"),
    RT11VOL_STATUS(MadeNotRemoved, "JournalError"),

    RT11VOL_STATUS(ReadFailed, "MediumError"),
    RT11VOL_STATUS(DamagedContainer, "MediumError"),
    RT11VOL_STATUS(BadImageDisk, "MediumError"),
    RT11VOL_STATUS(Unsupported, "MediumError"),
    RT11VOL_STATUS(ImageDiskTooLarge, "MediumError"),
    RT11VOL_STATUS(UnpacksTooLarge, "MediumError"),
    RT11VOL_STATUS(NoTemporaryFile, "MediumError"),
    RT11VOL_STATUS(MemberNeeded, "MediumError"),
    RT11VOL_STATUS(NoSuchMember, "MediumError"),
    RT11VOL_STATUS(NotAnArchive, "MediumError"),
    RT11VOL_STATUS(NoSuchPartition, "MediumError"),
    RT11VOL_STATUS(EmptyPartition, "MediumError"),
    RT11VOL_STATUS(NothingChecksOut, "MediumError"),

    RT11VOL_STATUS(FirstSegmentUnreadable, "NotAnImage"),
    RT11VOL_STATUS(NoFirstSegment, "NotAnImage"),
    RT11VOL_STATUS(BadSegmentsAllocated, "NotAnImage"),
    RT11VOL_STATUS(NotAnImage, "NotAnImage"),
    RT11VOL_STATUS(InContainer, "NotWritable"),
    RT11VOL_STATUS(HasProblems, "NotWritable"),
    RT11VOL_STATUS(NotWhole, "NotWritable"),
    RT11VOL_STATUS(NoDirectoryFound, "NotAnImage"),
    RT11VOL_STATUS(NoRoomForLost, "NoRoom"),

    RT11VOL_STATUS(NotAName, "BadName"),
    RT11VOL_STATUS(NoMatch, "NoMatch"),
    RT11VOL_STATUS(ManyMatch, "ManyMatch"),
    RT11VOL_STATUS(Exists, "Exists"),
    RT11VOL_STATUS(Protected, "Protected"),
    RT11VOL_STATUS(NoRoom, "NoRoom"),
    RT11VOL_STATUS(DirectoryFull, "NoRoom"),
    RT11VOL_STATUS(GivenTwice, "Exists"),
    RT11VOL_STATUS(TooLarge, "NoRoom"),
    RT11VOL_STATUS(NoSuchEntry, "NoMatch"),
    RT11VOL_STATUS(NotWritable, "NotWritable"),
    RT11VOL_STATUS(OtherChangesFirst, "OtherChangesFirst"),
    RT11VOL_STATUS(ChangedElsewhere, "ChangedElsewhere"),
    RT11VOL_STATUS(BadData, "CommitFailed"),
    RT11VOL_STATUS(NotDeleted, "NoMatch"),
    RT11VOL_STATUS(Reused, "Exists"),
    RT11VOL_STATUS(DeletedPastEnd, "MediumError"),

    RT11VOL_STATUS(BadHandlerName, "BadName"),
    RT11VOL_STATUS(BootFileMissing, "NoMatch"),
    RT11VOL_STATUS(HandlerMissing, "NoMatch"),
    RT11VOL_STATUS(BootFileUnreadable, "MediumError"),
    RT11VOL_STATUS(MonitorTooShort, "Error"),
    RT11VOL_STATUS(HandlerBadWord, "Error"),
    RT11VOL_STATUS(HandlerWordOutside, "Error"),
    RT11VOL_STATUS(BootstrapTooLong, "Error"),

    RT11VOL_STATUS(Unsound, "CommitFailed"),
    RT11VOL_STATUS(DataNotWritten, "CommitFailed"),
    RT11VOL_STATUS(DataNotFlushed, "CommitFailed"),
    RT11VOL_STATUS(MovesNotRead, "CommitFailed"),
    RT11VOL_STATUS(JournalNotWritten, "CommitFailed"),
    RT11VOL_STATUS(CommitRolledBack, "CommitFailed"),
    RT11VOL_STATUS(NotRolledBack, "CommitFailed"),
    RT11VOL_STATUS(Undone, "CommitFailed"),
    RT11VOL_STATUS(JournalLeft, "CommitFailed"),
};

#undef RT11VOL_STATUS

// The table holds every code, in the order of the codes, so that each is found at its place.
constexpr bool inOrder()
{
    // Row i must hold the code numbered i, so a swapped or skipped row fails at its own index.
    for (std::size_t i = 0; i < sizeof Table / sizeof Table[0]; ++i)
        if (Table[i].code != static_cast<StatusCode>(i))
            return false;
    // The loop alone would pass a table cut short at its end, so the count is compared too.
    // JournalLeft stands for the last code; one put after it means a new name here.
    return sizeof Table / sizeof Table[0] == std::size_t(StatusCode::JournalLeft) + 1;
}
static_assert(inOrder(), "every status code has its name and class, in order");

const Naming& namingOf(StatusCode code)
{
    // A negative code would become a huge size_t, so the one comparison below covers both ends.
    const auto at = std::size_t(code);
    return at < sizeof Table / sizeof Table[0] ? Table[at] : Table[0];
}

[[noreturn]] void raise(const char* errorClass, const std::string& words, py::object status, py::object error,
                        const std::string& path)
{
    // The package is loaded by the time its functions are called, so this import is a lookup.
    // Should it, or the class's constructor, fail, that error is thrown in place of the intended
    // one.
    const py::object type = py::module_::import("rt11vol").attr(errorClass);
    const py::object exception = type(wordsText(words), status, error, pathText(path));
    PyErr_SetObject(type.ptr(), exception.ptr());
    // error_already_set takes over the error pending in the interpreter, so PyErr_SetObject has to
    // come first.
    throw py::error_already_set();
}

} // namespace

py::dict statusClasses()
{
    // Built anew at each call, so a caller who changes the dict does not touch the table. Ok is
    // among the keys.
    py::dict classes;
    for (const Naming& naming : Table)
        classes[naming.name] = naming.errorClass;
    return classes;
}

void raiseStatus(const rt11vol::Status& status, const std::string& path)
{
    const Naming& naming = namingOf(status.code);
    // The library's own codes for what is no errno (an unreadable sector, a journal not to be
    // trusted) are told by the words alone.
    py::object error = status.error > 0 ? py::object(py::int_(status.error)) : py::object(py::none());
    // The exception object must exist before an attribute can be hung on it, so it is caught here
    // and the same one is thrown on.
    try {
        raise(naming.errorClass, rt11vol::describeStatus(status), py::str(naming.name), error, path);
    } catch (py::error_already_set& raised) {
        // A zip archive's members, to choose from, go with the error.
        if (status.code == StatusCode::MemberNeeded || status.code == StatusCode::NoSuchMember) {
            // The status's path holds the members one to a line: "A.DSK\nB.DSK" is cut at 0 to 5
            // and from 6 to the end. A newline at the very end adds no empty member.
            py::list members;
            for (std::size_t at = 0; at < status.path.size();) {
                const std::size_t end = status.path.find('\n', at);
                // After the last newline end is npos, and end - at still exceeds what is left, so
                // substr takes the rest.
                members.append(wordsText(status.path.substr(at, end - at)));
                at = end == std::string::npos ? status.path.size() : end + 1;
            }
            raised.value().attr("members") = members;
        }
        throw;
    }
}

void raiseError(const char* errorClass, const std::string& words, const std::string& path)
{
    raise(errorClass, words, py::none(), py::none(), path);
}
