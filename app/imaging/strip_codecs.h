// The row filter and the two compressors of the PNG and TIFF writers, each working on one strip of
// rows at a time so that strips can be encoded on separate threads.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumenfield {

// Each byte of `row` less the byte `pixelBytes` before it, modulo 256, the first pixel as it is:
// TIFF's horizontal predictor and PNG's Sub filter for 8-bit samples. `row` and `out` do not overlap.
void differenceRow(const std::uint8_t* __restrict row, std::uint8_t* __restrict out, std::size_t bytes,
                   std::size_t pixelBytes);

// A codec's output for one strip. Room is made a little ahead of what is written, and the finished
// strip is handed over as it stands: copying it out would keep a second strip's worth of bytes per
// thread. The next strip starts in a new buffer reserved as large as the largest before, whose
// pages take no memory until they are written.
class OutputBytes {
public:
    // Room for `more` bytes after the first `used`, which stay as they are.
    void reserve(std::size_t used, std::size_t more);
    std::uint8_t* data() { return bytes_.data(); }
    // The first `used` bytes, handed over.
    std::vector<std::uint8_t> take(std::size_t used);

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t largest_ = 0;
};

// TIFF's LZW: codes of 9 to 12 bits packed from the most significant bit, a Clear code first, the
// code width growing one code before the table needs it, a Clear code and a fresh table when the
// table fills, End of Information last. Each strip is a stream of its own.
class LzwEncoder {
public:
    LzwEncoder();
    void begin();
    void add(const std::uint8_t* data, std::size_t size);
    std::vector<std::uint8_t> end();
    // The stream's bytes so far, handed over; end() gives the rest.
    std::vector<std::uint8_t> takeSettled();
    // How many bytes of the stream it holds.
    std::size_t size() const { return used_; }

private:
    void put(std::uint32_t code);
    void resetTable();

    // The table, by a hash of the string's key (its prefix's code << 8 | its last byte): key << 12
    // | code, 0 for an empty slot (no code is 0). At 32 KB it stays in the processor's nearest cache.
    std::vector<std::uint32_t> slots_;
    OutputBytes out_;
    std::size_t used_ = 0;
    std::uint64_t bits_ = 0; // pending bits, the newest at the bottom
    int pending_ = 0;        // how many of them
    int width_ = 9;
    std::uint32_t nextCode_ = 0;
    std::int32_t prefix_ = -1; // the code of the string matched so far, -1 for none
};

// deflate with zlib: `zlib` makes each strip a whole zlib stream (header, data, Adler-32), `raw`
// makes pieces of one raw deflate stream that can be joined as they are: every piece but the last
// ends on a byte boundary with the stream left open (a sync flush), the last one closes it.
// zlib's level 6 with a shorter search: on scans, documents and photographs its files are at most
// 8 % larger than level 6's, made about twice as fast.
class Deflater {
public:
    enum class Framing {
        zlib,
        raw
    };

    explicit Deflater(Framing framing);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void begin();
    void add(const std::uint8_t* data, std::size_t size);
    std::vector<std::uint8_t> end(bool last = true);
    // The stream's bytes so far, handed over; end() gives the rest.
    std::vector<std::uint8_t> takeSettled();
    // How many bytes of the stream it holds.
    std::size_t size() const { return used_; }

private:
    void run(int flush);

    z_stream stream_{};
    OutputBytes out_;
    std::size_t used_ = 0;
};

// The first two bytes of a zlib stream made by a Deflater.
std::uint16_t zlibHeader();

} // namespace lumenfield
