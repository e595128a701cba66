// Encoding a lazy image on every core: the image is cut into strips of whole rows, each strip is
// computed and encoded by one worker thread, and the encoded strips come back in order.
#pragma once

#include "vips_image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfield {

// What a worker does with the strips it takes. One encoder per worker thread, so it may keep
// state (tables, buffers) from strip to strip.
class StripEncoder {
public:
    virtual ~StripEncoder() = default;
    // A new strip, `strip` counted from the top.
    virtual void begin(int strip) = 0;
    // The next `count` rows of the strip, `rowBytes` bytes each, top first.
    virtual void add(const std::uint8_t* rows, int count, std::size_t rowBytes) = 0;
    // The strip's encoded bytes, those handed over by takeSettled() left out.
    virtual std::vector<std::uint8_t> end() = 0;
    // The strip's bytes so far that no later row changes, handed over so that they can be written
    // before the strip ends; none where the strip must be written whole.
    virtual std::vector<std::uint8_t> takeSettled() { return {}; }
    // The bytes of the strip it holds so far, those handed over left out; none said, the rows
    // given are counted as they are.
    virtual std::optional<std::size_t> heldBytes() const { return std::nullopt; }
};

// Computes `image` (8-bit samples) strip by strip on up to `workers` threads (when 0, libvips'
// concurrency, but no more than the processors this process may run on), each strip `stripRows`
// rows (the last one what is left), encodes each with an encoder made by `makeEncoder` for its
// thread and hands the results to `emit` in strip order on the calling thread: a strip's bytes
// whole, or, when its encoder hands them over early, in several calls in order. Each strip is
// encoded by the worker that took it; a worker that has to wait computes pixels for the strips
// nearer the one being written. Only a few strips are in memory at a time: what the strips under
// way hold, rows being encoded and bytes not yet written alike, stays within `bytesUnderWay` (some
// 24 MB when 0), or a slab of rows per worker where that is more; only the strip being written goes
// on regardless.
// Throws vips::VError when a strip cannot be computed; an exception from an encoder or from
// `emit` ends the work and is passed on.
void encodeStrips(const Image& image, int stripRows, const std::function<std::unique_ptr<StripEncoder>()>& makeEncoder,
                  const std::function<void(int strip, std::vector<std::uint8_t>& bytes)>& emit, int workers = 0,
                  std::size_t bytesUnderWay = 0);

} // namespace lumenfield
