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

#ifdef __linux__
#include <sched.h>
#endif

namespace lumenfield {

namespace {

// Rows asked of the image at a time: libvips' own strip height, which keeps every intermediate
// buffer of a long chain small whatever the strips' height.
constexpr int kSlabRows = 16;
// Columns asked of the image at a time. Asked for whole rows, every step of the chain would hold a
// buffer as wide as the image (of floats, for most steps) on every worker: some 90 MB for a
// 10000-pixel-wide scan on eight threads. Pieces of this width keep that to a megabyte or two and
// cost a step with a margin (the sharpening) a few per cent more pixels; pieces twice as wide held
// 3 MB more on eight workers and saved no processor time that could be measured.
constexpr int kTileColumns = 256;
// Bytes of rows that the strips after the one being written may have encoded, unless the caller
// says otherwise; compressed, they hold at most about as many bytes again.
constexpr std::size_t kRowBytesUnderWay = std::size_t{20} << 20;

struct Progress {
    Progress(int rows, int workers, int slack, int strips)
        : stripRows(rows), depth(workers), slackRows(slack), ahead(strips)
    {}

    // How many of its rows the strip `rank` places after the one being written may have encoded:
    // (depth - rank) / depth of them and `slackRows` more, and none beyond `ahead`. Without the
    // slack the strips under way are staggered, each a step behind the one before it, as they are
    // when every worker moves at the same pace, and together they hold about half a strip per
    // worker; let run to their ends they would hold a whole strip per worker whenever the one being
    // written falls behind (a busy machine stops a thread for milliseconds at a time). The slack,
    // where strips are small enough to afford it, lets workers move at their own pace. The strip
    // being written is never held back, so the work always moves on, and the others catch up as
    // soon as it is written. Strips from `depth` places on, up to `ahead`, are taken only where the
    // budget holds every strip under way whole, and they may then be encoded whole.
    int allowance(int rank) const
    {
        if (rank <= 0) return stripRows;
        if (rank > ahead) return 0;
        if (rank >= depth) return stripRows;
        return std::min(stripRows, stripRows * (depth - rank) / depth + slackRows);
    }

    const int stripRows;
    const int depth;
    const int slackRows;
    const int ahead; // strips after the one being written that may be under way
    std::mutex mutex;
    std::condition_variable changed;
    int next = 0;    // the next strip a worker takes
    int emitted = 0; // strips handed to emit whole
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

void computeAndEncode(VipsImage* in, int strips, StripEncoder& encoder, Progress& progress)
{
    const std::unique_ptr<VipsRegion, RegionDeleter> region(vips_region_new(in));
    if (!region) throw vips::VError();
    const auto rowBytes = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_LINE(in));
    const auto pixelBytes = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_PEL(in));
    // The rows of a slab put together from its pieces, when it has more than one.
    std::vector<std::uint8_t> slab;
    for (;;) {
        int strip = 0;
        {
            std::unique_lock lock(progress.mutex);
            progress.changed.wait(lock, [&] {
                return progress.stop || progress.next >= strips ||
                    progress.allowance(progress.next - progress.emitted) > 0;
            });
            if (progress.stop || progress.next >= strips) return;
            strip = progress.next++;
        }
        encoder.begin(strip);
        const int top = strip * progress.stripRows;
        const int bottom = std::min(in->Ysize, top + progress.stripRows);
        for (int y = top; y < bottom; y += kSlabRows) {
            const int height = std::min(kSlabRows, bottom - y);
            {
                std::vector<std::uint8_t> bytes;
                std::unique_lock lock(progress.mutex);
                // The bytes so far go to the file at once when this is the strip being written.
                if (y > top && strip == progress.emitted) bytes = encoder.takeSettled();
                if (!bytes.empty()) {
                    progress.early.push_back(std::move(bytes));
                    progress.changed.notify_all();
                }
                progress.changed.wait(lock, [&] {
                    return progress.stop || y + height - top <= progress.allowance(strip - progress.emitted);
                });
                if (progress.stop) return;
            }
            if (in->Xsize > kTileColumns) {
                slab.resize(static_cast<std::size_t>(height) * rowBytes);
                for (int x = 0; x < in->Xsize; x += kTileColumns) {
                    VipsRect piece{x, y, std::min(kTileColumns, in->Xsize - x), height};
                    if (vips_region_prepare(region.get(), &piece)) throw vips::VError();
                    const std::size_t pieceBytes = static_cast<std::size_t>(piece.width) * pixelBytes;
                    for (int row = 0; row < height; ++row)
                        std::memcpy(slab.data() + static_cast<std::size_t>(row) * rowBytes +
                                        static_cast<std::size_t>(x) * pixelBytes,
                                    VIPS_REGION_ADDR(region.get(), x, y + row), pieceBytes);
                }
                encoder.add(slab.data(), height, rowBytes);
                continue;
            }
            VipsRect rows{0, y, in->Xsize, height};
            if (vips_region_prepare(region.get(), &rows)) throw vips::VError();
            if (static_cast<std::size_t>(VIPS_REGION_LSKIP(region.get())) == rowBytes) {
                encoder.add(reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region.get(), 0, y)), rows.height,
                            rowBytes);
            } else {
                for (int row = y; row < y + rows.height; ++row)
                    encoder.add(reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region.get(), 0, row)), 1,
                                rowBytes);
            }
        }
        std::vector<std::uint8_t> bytes = encoder.end();
        {
            const std::lock_guard lock(progress.mutex);
            progress.done.emplace(strip, std::move(bytes));
        }
        progress.changed.notify_all();
    }
}

} // namespace

void encodeStrips(const Image& image, int stripRows, const std::function<std::unique_ptr<StripEncoder>()>& makeEncoder,
                  const std::function<void(int strip, std::vector<std::uint8_t>& bytes)>& emit, int workers,
                  std::size_t rowBytesUnderWay)
{
    VipsImage* in = image.get_image();
    if (stripRows <= 0 || in->BandFmt != VIPS_FORMAT_UCHAR) throw vips::VError("writer: strips need 8-bit samples");
    const int strips = (in->Ysize + stripRows - 1) / stripRows;
    // libvips' concurrency counts every processor of the machine, not those this process is
    // confined to; the strips under way stay as many as that concurrency would have.
    const int concurrency = std::max(1, workers > 0 ? workers : vips_concurrency_get());
    if (workers <= 0) workers = std::min(concurrency, processorsAvailable());
    workers = std::clamp(workers, 1, strips);
    // The rows left of the budget once the strips are staggered, shared among the strips after
    // the one being written.
    const auto rowBytes = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_LINE(in));
    const std::size_t budget = (rowBytesUnderWay > 0 ? rowBytesUnderWay : kRowBytesUnderWay) / rowBytes;
    std::size_t staggered = 0;
    for (int rank = 1; rank < workers; ++rank)
        staggered += static_cast<std::size_t>(stripRows) * static_cast<std::size_t>(workers - rank) /
            static_cast<std::size_t>(workers);
    const int slack = workers > 1 && budget > staggered
        ? static_cast<int>(std::min<std::size_t>((budget - staggered) / static_cast<std::size_t>(workers - 1),
                                                 static_cast<std::size_t>(stripRows)))
        : 0;
    // Where the budget holds a whole strip for every worker but the one on the strip being written,
    // what is left of it goes to whole strips beyond them, so that fewer workers than that
    // concurrency still have strips to go on with while the one being written falls behind.
    int ahead = workers - 1;
    if (budget >= static_cast<std::size_t>(stripRows) * static_cast<std::size_t>(workers - 1))
        ahead = std::max(ahead,
                         static_cast<int>(std::min<std::size_t>(budget / static_cast<std::size_t>(stripRows),
                                                                static_cast<std::size_t>(concurrency - 1))));
    Progress progress(stripRows, workers, slack, ahead);
    const auto work = [&] {
        try {
            const std::unique_ptr<StripEncoder> encoder = makeEncoder();
            computeAndEncode(in, strips, *encoder, progress);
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
                emit(strip, bytes);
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
