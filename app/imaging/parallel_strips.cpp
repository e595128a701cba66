#include "parallel_strips.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif

namespace lumenfield {

namespace {

// Rows asked of the image at a time, which keeps every intermediate buffer of a long chain small
// whatever the strips' height: libvips' own strip height. A step with a margin (the sharpening)
// computes its margin rows again for every slab, and every step before it computes them with it:
// slabs of eight rows took some 10 % more processor time to write an LZW TIFF of a final scan.
constexpr int kSlabRows = 16;
// Columns asked of the image at a time. Asked for whole rows, every step of the chain would hold a
// buffer as wide as the image (of floats, for most steps) on every worker: some 90 MB for a
// 10000-pixel-wide scan on eight threads. Pieces of this width and a slab's height keep that to a
// megabyte or two, at a few per cent more pixels computed again at their sides by a step with a
// margin: half as many of them as at their tops and bottoms.
constexpr int kTileColumns = 128;
// Bytes the strips under way may hold, unless the caller says otherwise: with the workers' own
// buffers, a 10000-pixel-wide scan is written within 1.3 times its size in memory.
constexpr std::size_t kBytesUnderWay = std::size_t{24} << 20;
// Slabs a worker that cannot go on with its own strip may compute for a strip nearer the one being
// written, ahead of that strip's own worker.
constexpr int kSlabsAhead = 2;

// What the workers share. Every strip is encoded by the worker that took it, a slab of rows at a
// time; its pixels may come from another worker.
struct Progress {
    Progress(int strips, std::size_t budget, int stripsAhead)
        : budgetBytes(budget)
        , ahead(stripsAhead)
        , claimed(static_cast<std::size_t>(strips))
        , at(static_cast<std::size_t>(strips))
        , pending(static_cast<std::size_t>(strips))
    {}

    // Whether a slab of `bytes` bytes of rows may be taken for the strip `strip`. The strip being
    // written always may, so that the work always moves on; its bytes go to the file as they come.
    // The strips after it go on at their own pace while what they hold, with what the strip being
    // written and the file have not taken yet, stays within the budget: a busy machine stops a
    // thread for milliseconds at a time, and the others go on meanwhile. The nearer a strip is to
    // the one being written, the more of the budget is left to it, as its bytes leave it sooner.
    bool mayTake(int strip, std::size_t bytes, std::size_t slabBytes) const
    {
        const int rank = strip - emitted;
        if (rank <= 0) return true;
        const std::size_t reserve = static_cast<std::size_t>(rank - 1) * slabBytes;
        return reserve < budgetBytes && held + bytes <= budgetBytes - reserve;
    }

    // The bytes of the strip's encoded rows that its encoder holds are now `bytes`.
    void encoderHolds(int strip, std::size_t bytes)
    {
        std::size_t& before = pending[static_cast<std::size_t>(strip)];
        held = held - before + bytes;
        before = bytes;
    }

    const std::size_t budgetBytes;
    const int ahead; // strips after the one being written that may be under way
    std::mutex mutex;
    std::condition_variable changed;
    int next = 0;     // the next strip a worker takes
    int emitted = 0;  // strips handed to emit whole
    int finished = 0; // strips encoded whole
    // Slabs of each strip taken, by its own worker or by another one computing its pixels ahead,
    // and the slab its own worker is at.
    std::vector<int> claimed;
    std::vector<int> at;
    // Pixels computed for a strip's own worker by another one: (strip, slab) -> rows.
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> ready;
    // Bytes held: the rows of slabs taken and not yet encoded, what the encoders hold, and the bytes
    // on their way to the file. Of them, what each strip's encoder holds.
    std::size_t held = 0;
    std::vector<std::size_t> pending;
    // Bytes of the strip being written, handed over by its encoder before the strip's end.
    std::deque<std::vector<std::uint8_t>> early;
    std::map<int, std::vector<std::uint8_t>> done;
    std::atomic<bool> stop = false;
    std::exception_ptr failure;

    void fail(std::exception_ptr error)
    {
        {
            const std::lock_guard lock(mutex);
            if (!failure) failure = std::move(error);
            stop = true;
        }
        changed.notify_all();
    }
};

// The processors this process may run on. Worker threads beyond them take turns on the same
// processors and gain nothing, while each holds a strip under way.
int processorsAvailable()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

struct RegionDeleter {
    void operator()(VipsRegion* region) const { g_object_unref(region); }
};

// Rows [y, y + height) of `in`, computed through `region`; they start at the pointer returned,
// `rowBytes` apart, in `slab` when they had to be put together.
const std::uint8_t* computeRows(VipsImage* in, VipsRegion* region, int y, int height, std::vector<std::uint8_t>& slab)
{
    const auto rowBytes = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_LINE(in));
    const auto pixelBytes = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_PEL(in));
    if (in->Xsize <= kTileColumns) {
        VipsRect rows{0, y, in->Xsize, height};
        if (vips_region_prepare(region, &rows)) throw vips::VError();
        if (static_cast<std::size_t>(VIPS_REGION_LSKIP(region)) == rowBytes)
            return reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region, 0, y));
    }
    slab.resize(static_cast<std::size_t>(height) * rowBytes);
    for (int x = 0; x < in->Xsize; x += kTileColumns) {
        VipsRect piece{x, y, std::min(kTileColumns, in->Xsize - x), height};
        if (vips_region_prepare(region, &piece)) throw vips::VError();
        const std::size_t pieceBytes = static_cast<std::size_t>(piece.width) * pixelBytes;
        for (int row = 0; row < height; ++row)
            std::memcpy(slab.data() + static_cast<std::size_t>(row) * rowBytes +
                            static_cast<std::size_t>(x) * pixelBytes,
                        VIPS_REGION_ADDR(region, x, y + row), pieceBytes);
    }
    return slab.data();
}

void computeAndEncode(VipsImage* in, int strips, int stripRows, StripEncoder& encoder, Progress& progress)
{
    const std::unique_ptr<VipsRegion, RegionDeleter> region(vips_region_new(in));
    if (!region) throw vips::VError();
    const auto rowBytes = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_LINE(in));
    const std::size_t slabBytes = std::size_t(kSlabRows) * rowBytes;
    const auto slabsOf = [&](int strip) {
        return (std::min(in->Ysize - strip * stripRows, stripRows) + kSlabRows - 1) / kSlabRows;
    };
    const auto rowsOf = [&](int strip, int slab) {
        return std::min(kSlabRows, std::min(in->Ysize - strip * stripRows, stripRows) - slab * kSlabRows);
    };
    const auto topOf = [&](int strip, int slab) { return strip * stripRows + slab * kSlabRows; };
    // Takes a slab whose pixels this worker computes for the worker of another strip, or of its own
    // when that is `own`, nearest the strip being written first.
    const auto takeHelp = [&](int own, int& helpStrip, int& helpSlab) {
        const int last = own >= 0 ? own : progress.next - 1;
        for (int strip = progress.emitted; strip <= last; ++strip) {
            const auto i = static_cast<std::size_t>(strip);
            int& taken = progress.claimed[i];
            if (taken >= slabsOf(strip) || taken - progress.at[i] >= kSlabsAhead) continue;
            const std::size_t bytes = static_cast<std::size_t>(rowsOf(strip, taken)) * rowBytes;
            if (!progress.mayTake(strip, bytes, slabBytes)) continue;
            helpStrip = strip;
            helpSlab = taken++;
            progress.held += bytes;
            return true;
        }
        return false;
    };
    std::vector<std::uint8_t> slab;
    int strip = -1; // the strip this worker encodes
    int slabIndex = 0;
    for (;;) {
        std::vector<std::uint8_t> computed; // this slab's pixels, from another worker
        int helpStrip = -1;
        int helpSlab = 0;
        {
            std::unique_lock lock(progress.mutex);
            for (;;) {
                if (progress.stop || progress.finished >= strips) return;
                if (strip < 0) {
                    if (progress.next < strips && progress.next - progress.emitted <= progress.ahead) {
                        strip = progress.next++;
                        slabIndex = 0;
                        encoder.begin(strip);
                        continue;
                    }
                } else if (const auto i = static_cast<std::size_t>(strip); slabIndex < progress.claimed[i]) {
                    const auto found = progress.ready.find({strip, slabIndex});
                    if (found != progress.ready.end()) {
                        computed = std::move(found->second);
                        progress.ready.erase(found);
                        break;
                    }
                } else if (const std::size_t bytes = static_cast<std::size_t>(rowsOf(strip, slabIndex)) * rowBytes;
                           progress.mayTake(strip, bytes, slabBytes)) {
                    ++progress.claimed[i];
                    progress.held += bytes;
                    break;
                }
                if (takeHelp(strip, helpStrip, helpSlab)) break;
                progress.changed.wait(lock);
            }
            // The bytes so far go to the file at once when this is the strip being written.
            if (helpStrip < 0 && slabIndex > 0 && strip == progress.emitted) {
                std::vector<std::uint8_t> bytes = encoder.takeSettled();
                if (!bytes.empty()) {
                    progress.encoderHolds(strip, 0);
                    progress.held += bytes.size();
                    progress.early.push_back(std::move(bytes));
                    progress.changed.notify_all();
                }
            }
        }
        if (helpStrip >= 0) {
            std::vector<std::uint8_t> rows;
            const int height = rowsOf(helpStrip, helpSlab);
            const std::uint8_t* pixels = computeRows(in, region.get(), topOf(helpStrip, helpSlab), height, rows);
            if (pixels != rows.data()) rows.assign(pixels, pixels + static_cast<std::size_t>(height) * rowBytes);
            {
                const std::lock_guard lock(progress.mutex);
                progress.ready.emplace(std::make_pair(helpStrip, helpSlab), std::move(rows));
            }
            progress.changed.notify_all();
            continue;
        }
        const int height = rowsOf(strip, slabIndex);
        const std::uint8_t* pixels =
            computed.empty() ? computeRows(in, region.get(), topOf(strip, slabIndex), height, slab) : computed.data();
        encoder.add(pixels, height, rowBytes);
        computed = {};
        const bool last = ++slabIndex == slabsOf(strip);
        std::vector<std::uint8_t> bytes;
        if (last) bytes = encoder.end();
        {
            const std::lock_guard lock(progress.mutex);
            const auto i = static_cast<std::size_t>(strip);
            progress.at[i] = slabIndex;
            // The slab's rows now take what the encoder made of them; an encoder that does not say
            // is taken to hold them as they are.
            progress.held -= static_cast<std::size_t>(height) * rowBytes;
            if (last) {
                progress.encoderHolds(strip, 0);
                progress.held += bytes.size();
                progress.done.emplace(strip, std::move(bytes));
                ++progress.finished;
                strip = -1;
            } else {
                const std::optional<std::size_t> holds = encoder.heldBytes();
                progress.encoderHolds(
                    strip, holds ? *holds : progress.pending[i] + static_cast<std::size_t>(height) * rowBytes);
            }
        }
        progress.changed.notify_all();
    }
}

} // namespace

void encodeStrips(const Image& image, int stripRows, const std::function<std::unique_ptr<StripEncoder>()>& makeEncoder,
                  const std::function<void(int strip, std::vector<std::uint8_t>& bytes)>& emit, int workers,
                  std::size_t bytesUnderWay)
{
    VipsImage* in = image.get_image();
    if (stripRows <= 0 || in->BandFmt != VIPS_FORMAT_UCHAR) throw vips::VError("writer: strips need 8-bit samples");
    const int strips = (in->Ysize + stripRows - 1) / stripRows;
    // libvips' concurrency counts every processor of the machine, not those this process is
    // confined to; the strips under way stay as many as that concurrency would have.
    const int concurrency = std::max(1, workers > 0 ? workers : vips_concurrency_get());
    if (workers <= 0) workers = std::min(concurrency, processorsAvailable());
    workers = std::clamp(workers, 1, strips);
    // Never less than a slab of rows for each worker, where rows are so long that the budget would
    // hold less.
    const auto rowBytes = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_LINE(in));
    const std::size_t stripBytes = static_cast<std::size_t>(stripRows) * rowBytes;
    const std::size_t budget = std::max(bytesUnderWay > 0 ? bytesUnderWay : kBytesUnderWay,
                                        static_cast<std::size_t>(std::min(stripRows, kSlabRows)) * rowBytes *
                                            static_cast<std::size_t>(workers));
    // Where the budget holds a whole strip for every worker but the one on the strip being written,
    // what is left of it goes to whole strips beyond them, so that fewer workers than that
    // concurrency still have strips to go on with while the one being written falls behind.
    int ahead = workers - 1;
    if (budget >= stripBytes * static_cast<std::size_t>(workers - 1))
        ahead = std::max(
            ahead,
            static_cast<int>(std::min<std::size_t>(budget / stripBytes, static_cast<std::size_t>(concurrency - 1))));
    Progress progress(strips, budget, ahead);
    const auto work = [&] {
        try {
            const std::unique_ptr<StripEncoder> encoder = makeEncoder();
            computeAndEncode(in, strips, stripRows, *encoder, progress);
        } catch (...) {
            progress.fail(std::current_exception());
        }
        // libvips keeps buffers per thread; a thread it did not start must give them back.
        vips_thread_shutdown();
    };

    std::vector<std::thread> threads;
    try {
        for (int i = 0; i < workers; ++i) threads.emplace_back(work);
        for (int strip = 0; strip < strips && !progress.stop; ++strip) {
            for (bool whole = false; !whole;) {
                std::vector<std::uint8_t> bytes;
                {
                    std::unique_lock lock(progress.mutex);
                    progress.changed.wait(lock, [&] {
                        return progress.stop || !progress.early.empty() || progress.done.count(strip) > 0;
                    });
                    if (progress.stop) break;
                    if (!progress.early.empty()) {
                        bytes = std::move(progress.early.front());
                        progress.early.pop_front();
                    } else {
                        const auto found = progress.done.find(strip);
                        bytes = std::move(found->second);
                        progress.done.erase(found);
                        whole = true;
                    }
                }
                const std::size_t size = bytes.size();
                emit(strip, bytes);
                // Until they are written, the bytes take memory.
                bytes = {};
                {
                    const std::lock_guard lock(progress.mutex);
                    progress.held -= size;
                }
                progress.changed.notify_all();
            }
            if (progress.stop) break;
            {
                const std::lock_guard lock(progress.mutex);
                progress.emitted = strip + 1;
            }
            progress.changed.notify_all();
        }
    } catch (...) {
        progress.fail(std::current_exception());
    }
    for (std::thread& thread : threads) thread.join();
    if (progress.failure) std::rethrow_exception(progress.failure);
}

} // namespace lumenfield
