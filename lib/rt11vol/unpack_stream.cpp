// SPDX-License-Identifier: MIT
// unpack_stream.cpp - a compressed file unpacked through its stream's decoder, the packed bytes
// read from the image a piece at a time: whole, within the limits, or only as far as it is read.
#include "detail/unpack.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace rt11vol {

namespace {

constexpr std::size_t PieceBytes = 1 << 16;

// The packed bytes, read from the image a buffer at a time.
struct PackedInput {
    PackedInput(const Image& source, std::uint64_t bytes) : image(source), size(bytes) {}

    // Reads the next buffer; false on a read error, which error holds.
    bool refill()
    {
        const std::uint64_t left = size - offset;
        const std::size_t wanted = left < sizeof buffer ? std::size_t(left) : sizeof buffer;
        const Transfer got = readImageBytes(image, offset, buffer, wanted);
        if (got.bytes < wanted && got.error != 0) {
            error = got.error;
            return false;
        }
        offset += got.bytes;
        next = buffer;
        count = got.bytes;
        last = offset >= size || got.bytes < wanted;
        return true;
    }

    Image image;
    std::uint64_t size;
    std::uint64_t offset = 0;
    const std::uint8_t* next = nullptr;
    std::size_t count = 0;
    bool last = false;
    int error = 0;
    std::uint8_t buffer[PieceBytes];
};

// Unpacks the next piece into out, at most room bytes, reading packed bytes as the decoder takes
// them: Going with some bytes unpacked, or how the stream ended.
StreamDecoder::Step unpackPiece(PackedInput& input, StreamDecoder& decoder, std::uint8_t* out, std::size_t room,
                                std::size_t& produced)
{
    std::uint8_t* at = out;
    std::size_t left = room;
    // A decoder that neither takes nor gives at the end of the packed bytes has told all it can.
    int idle = 0;
    for (;;) {
        if (input.count == 0 && !input.last && !input.refill())
            return StreamDecoder::Step::Failed;
        const std::size_t before = input.count;
        const StreamDecoder::Step step = decoder.step(input.next, input.count, input.last, at, left);
        produced = room - left;
        if (step != StreamDecoder::Step::Going || produced > 0)
            return step;
        if (input.last && input.count == before && ++idle > 2)
            return StreamDecoder::Step::Failed;
    }
}

MediumFailure damaged(Medium& medium, const PackedInput& input, const StreamDecoder& decoder)
{
    const char* why = input.error != 0 ? std::strerror(input.error) : decoder.why();
    std::snprintf(medium.detail, sizeof medium.detail, "%s", why != nullptr && *why != '\0' ? why : "it cannot be read");
    return MediumFailure::DamagedContainer;
}

struct WholeStream {
    WholeStream(const Image& source, std::uint64_t size) : input(source, size) {}
    PackedInput input;
    std::uint8_t output[4 * PieceBytes];
};

class LazyStream : public LazyBytes {
public:
    LazyStream(const Image& source, std::uint64_t packedSize, std::unique_ptr<StreamDecoder> decoder)
        : input_(std::make_unique<PackedInput>(source, packedSize)), decoder_(std::move(decoder))
    {
    }

    MediumFailure open(std::uint64_t unpacked, Medium& medium)
    {
        limit_ = unpacked;
        return unpackStart() ? MediumFailure::None : damaged(medium, *input_, *decoder_);
    }

private:
    void pump() override
    {
        std::size_t produced = 0;
        const StreamDecoder::Step step = unpackPiece(*input_, *decoder_, output_, sizeof output_, produced);
        if (produced > 0 && !take(output_, produced))
            return;
        if (step != StreamDecoder::Step::Going) {
            ended_ = true;
            failed_ = step == StreamDecoder::Step::Failed;
        }
    }

    std::unique_ptr<PackedInput> input_;
    std::unique_ptr<StreamDecoder> decoder_;
    std::uint8_t output_[PieceBytes];
};

} // namespace

MediumFailure unpackStream(const Image& source, std::uint64_t size, StreamDecoder& decoder,
                           const MediumRequest& request, Medium& medium, Unpacked& out)
{
    auto work = std::make_unique<WholeStream>(source, size);
    UnpackSink sink(out, request.limits);
    sink.expect(size);
    for (;;) {
        std::size_t produced = 0;
        const StreamDecoder::Step step = unpackPiece(work->input, decoder, work->output, sizeof work->output, produced);
        if (step == StreamDecoder::Step::Failed)
            return damaged(medium, work->input, decoder);
        if (const MediumFailure failure = sink.take(work->output, produced); failure != MediumFailure::None)
            return failure;
        if (step == StreamDecoder::Step::Ended)
            return sink.finish();
    }
}

std::unique_ptr<LazyContent> openLazyStream(const Image& source, std::uint64_t packedSize,
                                            std::unique_ptr<StreamDecoder> decoder, std::uint64_t unpacked,
                                            Medium& medium, MediumFailure& failure)
{
    auto lazy = std::make_unique<LazyStream>(source, packedSize, std::move(decoder));
    failure = lazy->open(unpacked, medium);
    if (failure != MediumFailure::None)
        return nullptr;
    return lazy;
}

} // namespace rt11vol
