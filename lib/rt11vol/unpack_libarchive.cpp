// SPDX-License-Identifier: MIT
// unpack_libarchive.cpp - zip archives and bzip2 (and gzip whole, and xz and zstd where their own
// libraries are not built), unpacked and packed by libarchive, reading the image through the
// library's own image. libarchive brings a dozen libraries with it (libxml2 and ICU among
// them), whose loading would take longer than listing a volume; so it is loaded when an image
// needs it, and only then.
#include "detail/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace rt11vol {

namespace {

// The functions of libarchive that are used, by the names of its own header.
struct Libarchive {
    // Taking each type from the real header keeps the pointers in step with the declarations, and
    // since decltype never evaluates its operand, naming a function here creates no link-time need
    // for the library.
    decltype(&::archive_read_new) archive_read_new;
    decltype(&::archive_read_append_filter) archive_read_append_filter;
    decltype(&::archive_read_support_filter_all) archive_read_support_filter_all;
    decltype(&::archive_read_support_format_zip) archive_read_support_format_zip;
    decltype(&::archive_read_support_format_raw) archive_read_support_format_raw;
    decltype(&::archive_read_set_read_callback) archive_read_set_read_callback;
    decltype(&::archive_read_set_seek_callback) archive_read_set_seek_callback;
    decltype(&::archive_read_set_skip_callback) archive_read_set_skip_callback;
    decltype(&::archive_read_set_callback_data) archive_read_set_callback_data;
    decltype(&::archive_read_open1) archive_read_open1;
    decltype(&::archive_read_next_header) archive_read_next_header;
    decltype(&::archive_read_data_block) archive_read_data_block;
    decltype(&::archive_read_free) archive_read_free;
    decltype(&::archive_error_string) archive_error_string;
    decltype(&::archive_set_error) archive_set_error;
    decltype(&::archive_entry_filetype) archive_entry_filetype;
    decltype(&::archive_entry_pathname) archive_entry_pathname;
};

// Deduces the pointer type from the field it fills, so the cast follows the table. The name string
// and the field must match by hand: the compiler cannot tell when a name is paired with another
// function's field.
template <typename Function>
bool find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// libarchive's shared library, loaded on first use; null when it is not installed.
void* libarchiveLibrary()
{
    // A function-local static runs dlopen once, even with several threads arriving together, and
    // remembers a failure as well: a library installed later is not noticed by a running process.
    // It has no matching dlclose, so pointers found in it stay valid. RTLD_LOCAL keeps its symbols
    // out of the lookup of libraries loaded afterwards.
    static void* const library = dlopen(RT11VOL_LIBARCHIVE_SONAME, RTLD_LAZY | RTLD_LOCAL);
    return library;
}

// libarchive's readers, loaded on first use; null when it is not installed.
const Libarchive* libarchive()
{
    // The lambda fills the table during the first call. The && chain stops at the first name that
    // is absent, leaving the rest null; such a half-filled table is not handed out, because loaded
    // is then false for good.
    static Libarchive api;
    static const bool loaded = [] {
        void* library = libarchiveLibrary();
        if (library == nullptr)
            return false;
        Libarchive& a = api;
        return find(library, "archive_read_new", a.archive_read_new) &&
               find(library, "archive_read_append_filter", a.archive_read_append_filter) &&
               find(library, "archive_read_support_filter_all", a.archive_read_support_filter_all) &&
               find(library, "archive_read_support_format_zip", a.archive_read_support_format_zip) &&
               find(library, "archive_read_support_format_raw", a.archive_read_support_format_raw) &&
               find(library, "archive_read_set_read_callback", a.archive_read_set_read_callback) &&
               find(library, "archive_read_set_seek_callback", a.archive_read_set_seek_callback) &&
               find(library, "archive_read_set_skip_callback", a.archive_read_set_skip_callback) &&
               find(library, "archive_read_set_callback_data", a.archive_read_set_callback_data) &&
               find(library, "archive_read_open1", a.archive_read_open1) &&
               find(library, "archive_read_next_header", a.archive_read_next_header) &&
               find(library, "archive_read_data_block", a.archive_read_data_block) &&
               find(library, "archive_read_free", a.archive_read_free) &&
               find(library, "archive_error_string", a.archive_error_string) &&
               find(library, "archive_set_error", a.archive_set_error) &&
               find(library, "archive_entry_filetype", a.archive_entry_filetype) &&
               find(library, "archive_entry_pathname", a.archive_entry_pathname);
    }();
    return loaded ? &api : nullptr;
}

// Set while an image is unpacked.
const Libarchive* la = nullptr;

// What the three callbacks below share through libarchive's context pointer. offset is the next
// byte of the image to read, size the end of the packed bytes. libarchive reads straight from
// buffer after a callback returns, so the structure has to live as long as the reader that uses
// it.
struct ArchiveInput {
    const Image* image;
    std::uint64_t size;
    std::uint64_t offset;
    std::uint8_t buffer[1 << 16];
};

// Gives libarchive the next piece: the number of bytes placed in buffer, 0 for the end, or -1 for
// an error with its message set on the archive.
la_ssize_t readInput(struct archive* archive, void* context, const void** buffer)
{
    auto& input = *static_cast<ArchiveInput*>(context);
    *buffer = input.buffer;
    // Also covers an offset beyond the end, which seekInput() lets through; without the test, the
    // subtraction below would wrap round to a huge count.
    if (input.offset >= input.size)
        return 0;
    // With 100000 bytes and a buffer of 65536, the first call wants 65536, the second 34464, and
    // the third returns 0 above.
    const std::uint64_t left = input.size - input.offset;
    const std::size_t wanted = left < sizeof input.buffer ? std::size_t(left) : sizeof input.buffer;
    const Transfer got = readImageBytes(*input.image, input.offset, input.buffer, wanted);
    // An error counts only when no byte came with it. Bytes read before an error are delivered
    // first, and the next call starts behind them and meets the error itself.
    if (got.bytes == 0 && got.error != 0) {
        la->archive_set_error(archive, got.error, "%s", std::strerror(got.error));
        return -1;
    }
    input.offset += got.bytes;
    return la_ssize_t(got.bytes);
}

// Moves offset without reading anything. The zip reader needs this because an archive's directory
// stands at its end. For an image of 1000 bytes, SEEK_END with -22 gives 978.
la_int64_t seekInput(struct archive*, void* context, la_int64_t offset, int whence)
{
    auto& input = *static_cast<ArchiveInput*>(context);
    const la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? la_int64_t(input.offset) : la_int64_t(input.size);
    const la_int64_t target = base + offset;
    // Tested while still signed: converted to unsigned, a negative target would look like a place
    // far beyond the end. A target past the end is accepted and reads as the end of the input.
    if (target < 0)
        return ARCHIVE_FATAL;
    input.offset = std::uint64_t(target);
    return target;
}

// Skips at most to the end and reports how far it went, which may be less than asked. At offset
// 900 of 1000, a request for 500 moves to 1000 and returns 100; a negative request moves nothing
// and returns 0.
la_int64_t skipInput(struct archive*, void* context, la_int64_t request)
{
    auto& input = *static_cast<ArchiveInput*>(context);
    const std::uint64_t left = input.offset < input.size ? input.size - input.offset : 0;
    const std::uint64_t step = request < 0 ? 0 : (std::uint64_t(request) < left ? std::uint64_t(request) : left);
    input.offset += step;
    return la_int64_t(step);
}

// An archive reader over the image, ready for its first header. With bid, libarchive looks for
// the filters itself, and may take off more than one layer: only to say why one is damaged.
struct archive* openArchive(ArchiveInput& input, Container container, bool bid = false)
{
    // The caller owns the reader and must free it. Null means that no reader could be made at all;
    // trouble met while opening shows at the first header instead, with the message still in the
    // reader.
    struct archive* archive = la->archive_read_new();
    if (archive == nullptr)
        return nullptr;
    if (bid)
        la->archive_read_support_filter_all(archive);
    // The one filter of the container, without libarchive's own look for more: one layer comes
    // off at a time, and every layer is counted and named.
    switch (bid ? Container::None : container) {
    case Container::Gzip:
        la->archive_read_append_filter(archive, ARCHIVE_FILTER_GZIP);
        break;
    case Container::Xz:
        la->archive_read_append_filter(archive, ARCHIVE_FILTER_XZ);
        break;
    case Container::Zstd:
        la->archive_read_append_filter(archive, ARCHIVE_FILTER_ZSTD);
        break;
    case Container::Bzip2:
        la->archive_read_append_filter(archive, ARCHIVE_FILTER_BZIP2);
        break;
    case Container::None:
    case Container::Zip:
    case Container::ImageDisk:
        break;
    }
    // The raw format presents the whole unpacked stream as a single entry, so the callers can loop
    // over headers in the same way for a compressed file and for a zip archive.
    if (container == Container::Zip)
        la->archive_read_support_format_zip(archive);
    else
        la->archive_read_support_format_raw(archive);
    // One input serves several readers in turn, as when the zip headers are listed first and the
    // data is read by a second reader, so each has to start from the first byte.
    input.offset = 0;
    // The callbacks and their context must be set before archive_read_open1(), which may already
    // read from the input.
    la->archive_read_set_read_callback(archive, readInput);
    la->archive_read_set_seek_callback(archive, seekInput);
    la->archive_read_set_skip_callback(archive, skipInput);
    la->archive_read_set_callback_data(archive, &input);
    if (la->archive_read_open1(archive) != ARCHIVE_OK)
        return archive;
    return archive;
}

// Turns libarchive's message into the medium's detail and the failure to return. The text belongs
// to the archive, so call this before archive_read_free(). A null archive, or one without a
// message, gets the fixed words.
MediumFailure damaged(Medium& medium, struct archive* archive)
{
    const char* why = archive != nullptr ? la->archive_error_string(archive) : nullptr;
    std::snprintf(medium.detail, sizeof medium.detail, "%s", why != nullptr ? why : "it cannot be read");
    return MediumFailure::DamagedContainer;
}

// Directories, links and other special entries do not count as members to choose from.
bool isRegularFile(struct archive_entry* entry) { return la->archive_entry_filetype(entry) == AE_IFREG; }

// Which member to read: the one asked for, or the only file. Goes through the headers once.
MediumFailure chooseMember(ArchiveInput& input, const MediumRequest& request, Medium& medium, std::string& chosen)
{
    struct archive* archive = openArchive(input, Container::Zip);
    if (archive == nullptr)
        return damaged(medium, nullptr);
    struct archive_entry* entry = nullptr;
    MemberChoice choice(request, medium);
    int status = ARCHIVE_OK;
    // ARCHIVE_WARN still delivers a usable header, so the walk goes on. Anything else ends it:
    // ARCHIVE_EOF after the last member, or an error.
    while ((status = la->archive_read_next_header(archive, &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        const char* path = la->archive_entry_pathname(entry);
        // The path can be null when libarchive has no usable form of the name, and such a member
        // is not offered.
        if (isRegularFile(entry) && path != nullptr)
            choice.offer(path);
    }
    // Only a walk that reached the end counts. If the headers break off midway the archive is
    // damaged, even when a fitting member was already offered, since it is then unknown what else
    // it holds.
    const MediumFailure failure = status == ARCHIVE_EOF ? MediumFailure::None : damaged(medium, archive);
    la->archive_read_free(archive);
    if (failure != MediumFailure::None)
        return failure;
    chosen = choice.chosen();
    return choice.result();
}

// Takes the data in libarchive's own blocks, each copied once, to where it is kept.
MediumFailure readData(struct archive* archive, Medium& medium, UnpackSink& sink)
{
    static const std::uint8_t zeros[4096] = {};
    // The place in the output reached so far, zeros included, to compare with the offset that
    // libarchive gives for each block.
    std::uint64_t written = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        // The block stays in libarchive's memory and is valid only until the next call, so it must
        // go to the sink within this turn of the loop.
        const int status = la->archive_read_data_block(archive, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return sink.finish();
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return damaged(medium, archive);
        // A hole before the block reads as zeros.
        while (offset >= 0 && written < std::uint64_t(offset)) {
            // If 1000 bytes are written and the next block belongs at 10000, the gap of 9000 is
            // filled by pieces of 4096, 4096 and 808. The test for a negative offset in the loop
            // keeps the cast from turning it into an enormous gap.
            const std::uint64_t gap = std::uint64_t(offset) - written;
            const std::size_t piece = gap < sizeof zeros ? std::size_t(gap) : sizeof zeros;
            if (const MediumFailure failure = sink.take(zeros, piece); failure != MediumFailure::None)
                return failure;
            written += piece;
        }
        if (const MediumFailure failure = sink.take(block, size); failure != MediumFailure::None)
            return failure;
        written += size;
    }
}

// ---- Unpacked as far as it is read ----

class LazyArchive : public LazyBytes {
public:
    // Keeps its own copy of the Image and points the input at that copy, so the caller's object
    // may go away while content is still being unpacked. As input_ points into this object, the
    // object must stay where it is.
    LazyArchive(const Image& source, std::uint64_t packedSize) : source_(source)
    {
        input_ = std::make_unique<ArchiveInput>();
        input_->image = &source_;
        input_->size = packedSize;
    }
    // Frees the reader before the members go, while the input that its callbacks use still exists.
    // This and pump() run long after opening and rely on la still being set, so it must not be
    // cleared when opening is done.
    ~LazyArchive() override
    {
        if (archive_ != nullptr)
            la->archive_read_free(archive_);
    }

    // Opens the archive and unpacks its start; None or why not.
    MediumFailure open(Container container, std::uint64_t size, Medium& medium)
    {
        // After a failure the reader stays in archive_: damaged() takes its message, and the
        // destructor frees it.
        archive_ = openArchive(*input_, container);
        struct archive_entry* entry = nullptr;
        if (archive_ == nullptr || la->archive_read_next_header(archive_, &entry) != ARCHIVE_OK)
            return damaged(medium, archive_);
        limit_ = size;
        return unpackStart() ? MediumFailure::None : damaged(medium, archive_);
    }

private:
    // Adds one block of libarchive's to memory_ for each call. The end of the data sets ended_
    // alone; an error sets failed_ with it, so that a broken stream can be told from a complete
    // one.
    void pump() override
    {
        static const std::uint8_t zeros[4096] = {};
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = la->archive_read_data_block(archive_, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            ended_ = true;
            return;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            ended_ = failed_ = true;
            return;
        }
        // A hole before the block reads as zeros.
        while (offset >= 0 && memory_.size() < std::uint64_t(offset)) {
            const std::uint64_t gap = std::uint64_t(offset) - memory_.size();
            // When take() refuses a piece of the hole, the block behind it is dropped too; storing
            // it would put its bytes at the wrong place.
            if (!take(zeros, gap < sizeof zeros ? std::size_t(gap) : sizeof zeros))
                return;
        }
        take(block, size);
    }

    Image source_;
    std::unique_ptr<ArchiveInput> input_;
    struct archive* archive_ = nullptr;
};

} // namespace

// Null has two meanings, told apart by failure: None means that this way does not apply or
// libarchive is not there, anything else that the container was tried and found damaged. On
// success the content keeps its reader open.
std::unique_ptr<LazyContent> openLazyByArchiver(const Image& source, std::uint64_t packedSize, Container container,
                                                const UnpackLimits& limits, Medium& medium, std::uint64_t& size,
                                                MediumFailure& failure)
{
    failure = MediumFailure::None;
    size = recordedSize(source, packedSize, container);
    // The content is kept in memory, so the recorded unpacked size must fit the in-memory limit
    // before anything is opened.
    if (!lazilyUnpackable(size) || size > limits.inMemory)
        return nullptr;
    la = libarchive();
    if (la == nullptr)
        return nullptr;
    auto lazy = std::make_unique<LazyArchive>(source, packedSize);
    failure = lazy->open(container, size, medium);
    if (failure != MediumFailure::None)
        return nullptr;
    return lazy;
}

// Unpacks everything at once into out. A zip archive is gone through twice, first for the names
// and then for the data, because whether a file is the only one is known only after the last
// header.
MediumFailure unpackByArchiver(const Image& source, std::uint64_t size, Container container,
                               const MediumRequest& request, Medium& medium, Unpacked& out)
{
    la = libarchive();
    if (la == nullptr) {
        std::snprintf(medium.detail, sizeof medium.detail, "%s (libarchive, %s, is not installed)",
                      containerName(container), RT11VOL_LIBARCHIVE_SONAME);
        return MediumFailure::Unsupported;
    }
    auto input = std::make_unique<ArchiveInput>();
    input->image = &source;
    input->size = size;
    std::string chosen;
    if (container == Container::Zip)
        if (const MediumFailure failure = chooseMember(*input, request, medium, chosen); failure != MediumFailure::None)
            return failure;

    struct archive* archive = openArchive(*input, container);
    if (archive == nullptr)
        return damaged(medium, nullptr);
    struct archive_entry* entry = nullptr;
    // Stands until readData() gives its own result; the loop may end without ever reaching it.
    MediumFailure failure = MediumFailure::DamagedContainer;
    int status = ARCHIVE_OK;
    while ((status = la->archive_read_next_header(archive, &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        if (container == Container::Zip) {
            const char* path = la->archive_entry_pathname(entry);
            // Compares the full path, not the copy in medium.member, which snprintf may cut short.
            // If two members bear the same path, the first one is read.
            if (!isRegularFile(entry) || path == nullptr || chosen != path)
                continue;
            std::snprintf(medium.member, sizeof medium.member, "%s", path);
        }
        UnpackSink sink(out, request.limits);
        sink.expect(size);
        failure = readData(archive, medium, sink);
        // Leaves status at OK or WARN, which is how the test after the loop knows that an entry
        // was read. Running out of headers leaves EOF or an error there, and that is reported as
        // damage.
        break;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
        failure = damaged(medium, archive);
    la->archive_read_free(archive);
    // A second reading for the sake of the message alone. Whatever damaged() writes during it
    // replaces medium.detail, while failure keeps the result of the first reading.
    if (failure == MediumFailure::DamagedContainer && container != Container::Zip) {
        // libarchive says more of what is wrong when it looks for the filter itself.
        struct archive* again = openArchive(*input, container, true);
        if (again != nullptr) {
            if (la->archive_read_next_header(again, &entry) == ARCHIVE_OK) {
                // The repeated data goes to a scratch place so that out is left alone. Unpacked
                // has no destructor to close its temporary file, hence the fclose() below.
                Unpacked scratch;
                UnpackSink sink(scratch, request.limits);
                readData(again, medium, sink);
                if (scratch.spill != nullptr)
                    std::fclose(scratch.spill);
            } else {
                damaged(medium, again);
            }
            la->archive_read_free(again);
        }
    }
    return failure;
}

namespace {

// The functions of libarchive's writers that are used.
struct LibarchiveWriter {
    // A table apart from the readers', so that a library lacking one of these functions can still
    // unpack.
    decltype(&::archive_write_new) archive_write_new;
    decltype(&::archive_write_add_filter) archive_write_add_filter;
    decltype(&::archive_write_set_format_raw) archive_write_set_format_raw;
    decltype(&::archive_write_set_bytes_in_last_block) archive_write_set_bytes_in_last_block;
    decltype(&::archive_write_open) archive_write_open;
    decltype(&::archive_write_header) archive_write_header;
    decltype(&::archive_write_data) archive_write_data;
    decltype(&::archive_write_close) archive_write_close;
    decltype(&::archive_write_free) archive_write_free;
    decltype(&::archive_entry_new) archive_entry_new;
    decltype(&::archive_entry_free) archive_entry_free;
    decltype(&::archive_entry_set_filetype) archive_entry_set_filetype;
    decltype(&::archive_entry_set_size) archive_entry_set_size;
    decltype(&::archive_entry_set_pathname) archive_entry_set_pathname;
};

// Fills its table once, as libarchive() does, from the same loaded library. Null means that
// packing is not available.
const LibarchiveWriter* libarchiveWriter()
{
    static LibarchiveWriter api;
    static const bool loaded = [] {
        void* library = libarchiveLibrary();
        LibarchiveWriter& a = api;
        return library != nullptr && find(library, "archive_write_new", a.archive_write_new) &&
               find(library, "archive_write_add_filter", a.archive_write_add_filter) &&
               find(library, "archive_write_set_format_raw", a.archive_write_set_format_raw) &&
               find(library, "archive_write_set_bytes_in_last_block", a.archive_write_set_bytes_in_last_block) &&
               find(library, "archive_write_open", a.archive_write_open) &&
               find(library, "archive_write_header", a.archive_write_header) &&
               find(library, "archive_write_data", a.archive_write_data) &&
               find(library, "archive_write_close", a.archive_write_close) &&
               find(library, "archive_write_free", a.archive_write_free) &&
               find(library, "archive_entry_new", a.archive_entry_new) &&
               find(library, "archive_entry_free", a.archive_entry_free) &&
               find(library, "archive_entry_set_filetype", a.archive_entry_set_filetype) &&
               find(library, "archive_entry_set_size", a.archive_entry_set_size) &&
               find(library, "archive_entry_set_pathname", a.archive_entry_set_pathname);
    }();
    return loaded ? &api : nullptr;
}

// Packs through libarchive's writer, the bytes given to its raw format as they come; what its
// filter packs goes to the sink.
class ArchivePacker : public ImagePacker {
public:
    // Calls must come in the order open(), add() as often as needed, finish(), each giving 0 or an
    // errno value. The table is held by reference, which is sound because it is a static that
    // lasts as long as the program.
    ArchivePacker(const LibarchiveWriter& a, PackedSink sink, void* context) : a_(a), sink_(sink), context_(context) {}
    ~ArchivePacker() override
    {
        if (entry_ != nullptr)
            a_.archive_entry_free(entry_);
        // libarchive closes a writer that is still open before freeing it, so give() may be called
        // from here when finish() was not. The sink's context therefore has to outlive the packer.
        if (writer_ != nullptr)
            a_.archive_write_free(writer_);
    }

    int open(int filter)
    {
        writer_ = a_.archive_write_new();
        entry_ = a_.archive_entry_new();
        // If only one of the two was made, the destructor frees it.
        if (writer_ == nullptr || entry_ == nullptr)
            return ENOMEM;
        // ARCHIVE_WARN is refused as well: libarchive can answer so when it would run an outside
        // program in place of a built-in compressor.
        if (a_.archive_write_add_filter(writer_, filter) != ARCHIVE_OK)
            return ENOSYS;  // this libarchive was built without the compressor
        // A last block rounded up to 1 byte means no padding; by default libarchive may fill up
        // the last block with zeros, which would then follow the packed bytes.
        if (a_.archive_write_set_format_raw(writer_) != ARCHIVE_OK ||
            a_.archive_write_set_bytes_in_last_block(writer_, 1) != ARCHIVE_OK ||
            a_.archive_write_open(writer_, this, nullptr, give, nullptr) != ARCHIVE_OK)
            return failed();
        // The raw format takes one entry, which must be a regular file, and writes no header, so
        // the name does not appear in the output.
        a_.archive_entry_set_pathname(entry_, "volume");
        a_.archive_entry_set_filetype(entry_, AE_IFREG);
        return a_.archive_write_header(writer_, entry_) == ARCHIVE_OK ? 0 : failed();
    }
    // A write that took fewer bytes than given counts as a failure, as there is no second try for
    // the rest.
    int add(const std::uint8_t* bytes, std::size_t count) override
    {
        return a_.archive_write_data(writer_, bytes, count) == la_ssize_t(count) ? 0 : failed();
    }
    // Closing makes the filter give out what it still holds, so the packed file is complete only
    // after this succeeds, and the sink may still be called and fail here.
    int finish() override { return a_.archive_write_close(writer_) == ARCHIVE_OK ? 0 : failed(); }

private:
    // Static because libarchive calls it as a plain C function; the packer comes back through
    // context. The sink's error is kept aside, since libarchive learns only of the -1, and
    // failed() then returns it in place of the general EIO.
    static la_ssize_t give(struct archive*, void* context, const void* bytes, std::size_t count)
    {
        auto& packer = *static_cast<ArchivePacker*>(context);
        packer.sinkError_ = packer.sink_(packer.context_, static_cast<const std::uint8_t*>(bytes), count);
        return packer.sinkError_ == 0 ? la_ssize_t(count) : -1;
    }
    // The sink's errno, when it was the sink that failed.
    int failed() const { return sinkError_ != 0 ? sinkError_ : EIO; }

    const LibarchiveWriter& a_;
    PackedSink sink_;
    void* context_;
    struct archive* writer_ = nullptr;
    struct archive_entry* entry_ = nullptr;
    int sinkError_ = 0;
};

} // namespace

std::unique_ptr<ImagePacker> packerByArchiver(Container container, PackedSink sink, void* context, int& error)
{
    const LibarchiveWriter* a = libarchiveWriter();
    // Containers without a filter here, gzip among them, get -1 and are refused below.
    const int filter = container == Container::Xz      ? ARCHIVE_FILTER_XZ
                       : container == Container::Zstd  ? ARCHIVE_FILTER_ZSTD
                       : container == Container::Bzip2 ? ARCHIVE_FILTER_BZIP2
                                                       : -1;
    // Set ahead of the test so that a missing library and a container not handled here both report
    // ENOSYS. open() then overwrites it, with 0 on success.
    error = ENOSYS;
    if (a == nullptr || filter < 0)
        return nullptr;
    auto packer = std::make_unique<ArchivePacker>(*a, sink, context);
    error = packer->open(filter);
    if (error != 0)
        return nullptr;
    return packer;
}

} // namespace rt11vol
