/*
 * A single process-wide fake scanner driver: the two C entry points forward to one FakeDriver,
 * which traces each call and answers it from per-code scripted replies or from per-bundle and scan
 * scripts. It keeps root, open-device, source and scan state between calls, so the order open,
 * open device, set source, start scan, read lines matters. Each dispatch holds a recursive mutex,
 * while atomics record overlapping entry, silent-scanner waits and passes, so another test thread
 * can watch and steer a call that is still inside. DriverFolder builds a temporary folder of
 * bundle copies, and moduleMapped reports whether a bundle's code is loaded.
 */
#include "fake_driver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

// Unmangled entry point that forwards to the singleton, so calls from every loaded bundle share
// one script, one trace and one device state.
extern "C" int16_t lf_fake_driver_dispatch(const char* module, int16_t op, ECDB* block)
{
    return fake::FakeDriver::instance().dispatch(module, op, block);
}

// Forwards service registration to the singleton; the answer is 1 only for the yield service
// index, otherwise 0.
extern "C" int32_t lf_fake_driver_set_service(void* address, int16_t index)
{
    return fake::FakeDriver::instance().setService(address, index);
}

namespace fake {

namespace {

// Bytes of the record a command carries by address, as the host sends it; 0 when `record` is a
// plain value or unused.
std::size_t recordSize(int16_t code, uint16_t verb)
{
    // The size decides how many bytes dispatch copies into Call::bytes before the command runs,
    // and Call::as zero-fills anything past them; e.g. SE_CMD_SOURCE copies 4 bytes for verb 1,
    // none for verb 3, and 2 for any other verb.
    switch (code) {
    case SE_CMD_DEVICE_LIST:
    case SE_CMD_DEVICE_LIST_2: return sizeof(SEChainReply);
    case SE_CMD_SLOT_INFO:
    case SE_CMD_SLOT_INFO_2: return sizeof(SESingleReply);
    case SE_CMD_DEVICE_INFO: return sizeof(SESubDevice);
    case SE_CMD_SCANNER_INFO: return sizeof(SEScannerInfo);
    case SE_CMD_DEPTH: return verb <= 2 ? 2 : 0;
    case SE_CMD_SOURCE: return verb == 1 ? 4 : verb != 3 ? 2 : 0;
    case SE_CMD_RESOLUTION: return verb == 0 ? sizeof(SERange) : verb <= 2 ? 4 : 0;
    case SE_CMD_SCAN_FRAME: return verb == 0 ? sizeof(SEFrameCap) : sizeof(SEFrame);
    case SE_CMD_GAMMA: return sizeof(SEGammaDescriptor);
    case SE_CMD_IMAGE_TYPE: return sizeof(SEImageType);
    case SE_CMD_OPTICAL_RESOLUTION: return sizeof(SEOpticalResolution);
    case SE_CMD_IMAGE_INFO:
    case SE_CMD_START_SCAN: return sizeof(SEImageInfo);
    case SE_CMD_READ_LINES: return sizeof(SELineTransfer);
    case SE_CMD_INTERPOLATION: return verb == 1 ? sizeof(SEInterpolation) : 0;
    case SE_CMD_PAPER_SENSOR: return 1;
    case SE_CMD_EXPOSURE_RATIO: return verb == 0 ? sizeof(SERange) : verb <= 2 ? 4 : 0;
    case SE_CMD_EXPOSURE: return verb == 0 ? sizeof(SERange) : 4;
    case SE_CMD_CONTRAST: return 4;
    default: return 0;
    }
}

template <typename T> void write(uint64_t record, const T& value)
{
    // A null record is skipped; otherwise sizeof value bytes are written, however much the host
    // actually provided.
    if (record != 0) std::memcpy(reinterpret_cast<void*>(record), &value, sizeof value);
}

std::string bundleOf(const char* module)
{
    // <folder>/<name>.bundle/Contents/Linux/<executable>.so
    const std::filesystem::path bundle = std::filesystem::path(module).parent_path().parent_path().parent_path();
    // From .../Name.bundle/Contents/Linux/x.so three parent_path steps reach .../Name.bundle, and
    // stem drops ".bundle", giving Name, the key for bundles_ and rootObjects_.
    return bundle.stem().string();
}

} // namespace

// Example: code 12 with verb 0 gives "12", a nonzero verb v gives "12/v", and SE_VERB_SET also
// appends ":value"; an op other than open, close or command gives e.g. "op7".
std::string Call::compact() const
{
    if (op == SE_OP_OPEN) return "open";
    if (op == SE_OP_CLOSE) return "close";
    if (op != SE_OP_COMMAND) return "op" + std::to_string(op);
    std::string text = std::to_string(code);
    if (verb != 0) text += "/" + std::to_string(verb);
    if (verb == SE_VERB_SET) text += ":" + std::to_string(value);
    return text;
}

FakeDriver& FakeDriver::instance()
{
    // A function-local static is built once, thread-safely, on first use and lives until process
    // exit, outliving any bundle that is unloaded.
    static FakeDriver driver;
    return driver;
}

FakeDriver::FakeDriver()
{
    // Delegates to reset so the defaults are written in one place.
    reset();
}

// Leaves inside_, silent_ and yield_ as they are, so a registered yield service survives a reset;
// passes_ and givenUp_ return to 0.
void FakeDriver::reset()
{
    std::lock_guard lock(mutex_);
    defaults = BundleScript{};
    sourceMask = 0x105;
    areas.clear();
    // Reflective gets a 1200 optical resolution, positive film 4800 with its own frame; negative
    // film reuses the film entry through area().
    areas[SE_SOURCE_REFLECTIVE] = SourceArea{1200, SEFrameCap{1200, 0, 0, 10199, 14039}};
    areas[SE_SOURCE_POSITIVE_FILM] = SourceArea{4800, SEFrameCap{4800, 0, 0, 7199, 9599}};
    smartCalibration = true;
    exposureRatio = true;
    exposureRange = SERange{50, 200, 3};
    subModel = 0;
    gammaEntries = 256;
    gammaBytes = 1;
    scan = ScanScript{};
    bundles_.clear();
    replies_.clear();
    trace_.clear();
    rootObjects_.clear();
    freeSpaceAnswers_.clear();
    overlapped_ = false;
    for (std::atomic<int>& count : entered_) count = 0;
    openDevice_ = -1;
    source_ = 0;
    scanning_ = false;
    ended_ = false;
    linesDone_ = 0;
    notAnswering_ = false;
    passes_ = 0;
    givenUp_ = 0;
}

// A missing bundle starts as a copy of defaults, so later changes to defaults do not reach bundles
// already created. The returned reference stays valid until reset clears bundles_, but it is used
// after the lock is released.
BundleScript& FakeDriver::bundle(const std::string& name)
{
    std::lock_guard lock(mutex_);
    auto found = bundles_.find(name);
    if (found == bundles_.end()) found = bundles_.emplace(name, defaults).first;
    return found->second;
}

// Replaces any earlier reply for the same code and verb. A scripted reply is checked before all
// built-in handling in command, so it also bypasses the open-device checks and the state changes
// those commands would make; the root check in dispatch still applies.
void FakeDriver::reply(int16_t code, uint16_t verb, int16_t answer, std::vector<uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    replies_[{code, verb}] = Reply{answer, std::move(bytes)};
}

std::vector<Call> FakeDriver::trace() const
{
    std::lock_guard lock(mutex_);
    return trace_;
}

std::vector<std::string> FakeDriver::compactTrace(std::size_t from) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // A `from` at or past the end yields an empty list.
    for (std::size_t i = from; i < trace_.size(); i++) out.push_back(trace_[i].compact());
    return out;
}

std::size_t FakeDriver::traceSize() const
{
    std::lock_guard lock(mutex_);
    return trace_.size();
}

void FakeDriver::clearTrace()
{
    std::lock_guard lock(mutex_);
    trace_.clear();
}

std::vector<Call> FakeDriver::calls(int16_t code) const
{
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    for (const Call& call : trace_)
        if (call.op == SE_OP_COMMAND && call.code == code) out.push_back(call);
    return out;
}

uint16_t FakeDriver::currentSource() const
{
    std::lock_guard lock(mutex_);
    return source_;
}

std::vector<int32_t> FakeDriver::freeSpaceAnswers() const
{
    std::lock_guard lock(mutex_);
    return freeSpaceAnswers_;
}

SourceArea FakeDriver::area(uint16_t source) const
{
    // Negative film shares the positive film's area; a source with no entry, such as 0 before any
    // set, gives a zero SourceArea.
    const uint16_t key = source == SE_SOURCE_NEGATIVE_FILM ? SE_SOURCE_POSITIVE_FILM : source;
    const auto found = areas.find(key);
    return found != areas.end() ? found->second : SourceArea{};
}

int16_t FakeDriver::dispatch(const char* module, int16_t op, ECDB* block)
{
    // A real driver has no lock: two callers inside at once is a fault of the host.
    struct Inside {
        std::atomic<int>& count;
        explicit Inside(std::atomic<int>& c, std::atomic<bool>& overlapped) : count(c)
        {
            // fetch_add returns the previous count, so a nonzero value means another caller was
            // already inside or waiting for the mutex, which the guard counts before locking.
            if (count.fetch_add(1) != 0) overlapped = true;
        }
        ~Inside() { count.fetch_sub(1); }
    } inside(inside_, overlapped_);
    // Counted before taking the mutex, so a test sees a second call arrive while the first still
    // holds the lock; codes are masked to their low byte, so e.g. 256 and 0 share a slot.
    if (op == SE_OP_COMMAND && block != nullptr) entered_[std::size_t(block->code) & 0xFF]++;
    // Recursive because command calls bundle(), which locks the same mutex again.
    std::lock_guard lock(mutex_);
    Call call;
    call.bundle = bundleOf(module);
    call.op = op;
    call.thread = std::this_thread::get_id();
    if (block != nullptr) {
        call.code = block->code;
        call.verb = block->verb;
        call.value = block->value;
        call.record = block->record;
        // The record is snapshotted before the command runs, so the trace keeps the host's input
        // even when the command overwrites the record.
        const std::size_t size = op == SE_OP_COMMAND ? recordSize(block->code, block->verb) : 0;
        if (size != 0 && block->record != 0) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(block->record);
            call.bytes.assign(bytes, bytes + size);
        }
    }
    // operator[] inserts false for a bundle not seen before, so an unseen bundle has no root.
    bool& root = rootObjects_[call.bundle];
    int16_t answer = 0;
    switch (op) {
    case SE_OP_OPEN:
        // A second open without a close answers busy but leaves the root open.
        answer = root ? SE_ERR_BUSY : SE_OK;
        root = true;
        break;
    case SE_OP_CLOSE:
        root = false;
        // Device and scan state is shared by all bundles, so closing any bundle's root also drops
        // the opened device.
        openDevice_ = -1;
        scanning_ = false;
        notAnswering_ = false;
        answer = SE_OK;
        break;
    case SE_OP_COMMAND:
        if (block == nullptr)
            answer = SE_ERR_RANGE;
        else
            answer = root ? command(call.bundle, *block, call) : SE_ERR_NO_ROOT;
        break;
    default: break;
    }
    // A busy answer leaves the host's result field as it was; every other answer is written back.
    if (block != nullptr && answer != SE_ERR_BUSY) block->result = answer;
    call.answer = answer;
    // Appended only after the command finishes, so a call blocked waiting on a silent scanner is
    // not yet in the trace.
    trace_.push_back(std::move(call));
    return answer;
}

int16_t FakeDriver::command(const std::string& bundleName, ECDB& block, Call& call)
{
    // Order: scripted replies, then commands that need no opened device, then the open-device and
    // answering gates, then the device commands.
    const auto scripted = replies_.find({block.code, block.verb});
    if (scripted != replies_.end()) {
        // With no record or no bytes only the answer is given; otherwise the full byte vector is
        // copied, whatever its length.
        if (block.record != 0 && !scripted->second.bytes.empty())
            std::memcpy(reinterpret_cast<void*>(block.record), scripted->second.bytes.data(),
                        scripted->second.bytes.size());
        return scripted->second.answer;
    }
    const BundleScript& script = bundle(bundleName);
    // Compares only the low 32 bits of the value against each device number.
    const auto findDevice = [&](uint64_t number) -> const Device* {
        for (const Device& device : script.devices)
            if (device.number == static_cast<uint32_t>(number)) return &device;
        return nullptr;
    };
    switch (block.code) {
    case SE_CMD_DEVICE_LIST:
    case SE_CMD_DEVICE_LIST_2: {
        // Only the first list code with a nonzero value treats the value as the address of a
        // callback block and calls its free-space function with the block's reference, recording
        // the result.
        if (block.code == SE_CMD_DEVICE_LIST && block.value != 0) {
            SECallbackBlock callbacks{};
            std::memcpy(&callbacks, reinterpret_cast<const void*>(block.value), sizeof callbacks);
            if (auto* freeSpace = reinterpret_cast<SECallbackFreeSpace*>(callbacks.function[SE_CALLBACK_FREE_SPACE]))
                freeSpaceAnswers_.push_back(freeSpace(callbacks.reference));
        }
        // A bundle in the single form answers 0 to the list codes; the slot codes answer for it
        // instead.
        if (!script.chainForm) return 0;
        SEChainReply reply{};
        std::memcpy(reply.name, script.deviceName.data(), std::min(script.deviceName.size(), sizeof reply.name));
        reply.kind = script.kind;
        reply.version = script.version;
        // At most 16 devices are written into the reply.
        for (std::size_t i = 0; i < script.devices.size() && i < 16; i++) {
            reply.ids[i] = script.devices[i].id;
            reply.numbers[i] = script.devices[i].number;
        }
        // reportedCount lets the count disagree with the ids written, e.g. three devices with
        // reportedCount 5 write 5 while only three slots are filled.
        reply.count = script.reportedCount.value_or(static_cast<uint16_t>(script.devices.size()));
        write(block.record, reply);
        return SE_OK;
    }
    case SE_CMD_SLOT_INFO:
    case SE_CMD_SLOT_INFO_2: {
        if (script.chainForm) return 0;
        SESingleReply reply{};
        std::memcpy(reply.name, script.deviceName.data(), std::min(script.deviceName.size(), sizeof reply.name));
        reply.version = script.version;
        reply.id = script.devices.empty() ? 0 : script.devices[0].id;
        reply.slotMask = script.slotMask;
        // The port mask is echoed from the record the host sent.
        reply.portMask = call.as<SESingleReply>().portMask;
        write(block.record, reply);
        return SE_OK;
    }
    case SE_CMD_DEVICE_INFO: {
        const Device* device = findDevice(block.value);
        if (device == nullptr) return 0;
        // With deliverSubRecord off the command still answers SE_OK but leaves the record
        // untouched.
        if (script.deliverSubRecord)
            write(block.record, SESubDevice{device->firmware, 2, device->number, 0, device->number, 0});
        return SE_OK;
    }
    case SE_CMD_OPEN_DEVICE:
        // An unknown device is refused before any silence wait, and a given-up silent open returns
        // before openDevice_ is set, so the device stays closed.
        if (findDevice(block.value) == nullptr) return SE_ERR_NO_ROOT;
        if (scan.silentOpen && !waitWhileSilent()) return SE_ERR_TRANSFER;
        if (openDevice_ >= 0) return SE_ERR_BUSY;
        openDevice_ = static_cast<int64_t>(static_cast<uint32_t>(block.value));
        return SE_OK;
    case SE_CMD_OPEN_SLOT:
        if (openDevice_ >= 0) return SE_ERR_BUSY;
        // The slot is taken from the record field, not from value, and must share a bit with
        // slotMask; e.g. slotMask 0x2 with record 0x4 answers SE_ERR_NO_ROOT.
        if ((script.slotMask & block.record) == 0) return SE_ERR_NO_ROOT;
        openDevice_ = static_cast<int64_t>(block.record);
        return SE_OK;
    case SE_CMD_CLOSE_DEVICE:
        openDevice_ = -1;
        scanning_ = false;
        notAnswering_ = false;
        return SE_OK;
    default: break;
    }
    if (openDevice_ < 0) return SE_ERR_NO_DEVICE;
    // Set when a silence wait was given up; it lasts until the device or root is closed.
    if (notAnswering_) return SE_ERR_NOT_ANSWERING;

    switch (block.code) {
    case SE_CMD_SCANNER_INFO: {
        // After a slot open, openDevice_ holds slot bits rather than a device number, so the
        // lookup can fail and the firmware falls back to the first device.
        const Device* device = findDevice(static_cast<uint64_t>(openDevice_));
        const uint16_t firmware =
            device != nullptr ? device->firmware : (script.devices.empty() ? 0 : script.devices[0].firmware);
        write(block.record, SEScannerInfo{firmware, 2, 0, subModel, 0});
        return SE_OK;
    }
    case SE_CMD_DEPTH:
        if (block.verb == SE_VERB_CAPABILITY) write(block.record, uint16_t{0x8081});
        return block.verb <= SE_VERB_SET ? SE_OK : 0;
    case SE_CMD_SOURCE:
        if (block.verb == SE_VERB_CAPABILITY || block.verb == SE_VERB_DEFAULT) {
            write(block.record, sourceMask);
            return SE_OK;
        }
        if (block.verb == SE_VERB_CURRENT) {
            const uint16_t both[2] = {sourceMask, sourceMask};
            write(block.record, both);
            return SE_OK;
        }
        if (block.verb == SE_VERB_SET) {
            // Any value with bit 2 set becomes SE_SOURCE_OTHER; the result must share a bit with
            // sourceMask. E.g. with mask 0x105, value 4 gives 4 & 0x105 = 4 and is accepted, while
            // 0x10 gives 0, so the source is cleared and SE_ERR_RANGE answered.
            source_ = (block.value & 2) != 0 ? SE_SOURCE_OTHER : static_cast<uint16_t>(block.value);
            if ((source_ & sourceMask) != 0) return SE_OK;
            source_ = 0;
            return SE_ERR_RANGE;
        }
        return 0;
    case SE_CMD_OPTICAL_RESOLUTION:
        if (block.verb != SE_VERB_CAPABILITY) return 0;
        // Uses the current source, so before a source is set the optical resolution is 0.
        write(block.record, SEOpticalResolution{area(source_).optical});
        return SE_OK;
    case SE_CMD_SCAN_FRAME: {
        const SEFrameCap largest = area(source_).frame;
        if (block.verb == SE_VERB_CAPABILITY) {
            write(block.record, largest);
            return SE_OK;
        }
        if (block.verb != SE_VERB_SET) return 0;
        const auto frame = call.as<SEFrame>();
        // A frame starting past the largest frame's bottom or right edge answers 0 rather than an
        // error code.
        return frame.top > largest.bottom || frame.left > largest.right ? 0 : SE_OK;
    }
    case SE_CMD_IMAGE_TYPE:
        if (block.verb == SE_VERB_CAPABILITY) write(block.record, SEImageType{71, 0, {}});
        return SE_OK;
    case SE_CMD_CALIBRATION:
        // The capability query reports smart calibration support through SE_OK versus 0.
        if (block.verb == SE_VERB_CAPABILITY) return smartCalibration ? SE_OK : 0;
        return SE_OK;
    case SE_CMD_RESOLUTION:
        if (block.verb == SE_VERB_CAPABILITY) write(block.record, SERange{15, 9600, 9586});
        return SE_OK;
    case SE_CMD_EXPOSURE_RATIO:
        if (block.verb == SE_VERB_CAPABILITY) {
            if (!exposureRatio) return 0;
            write(block.record, exposureRange);
        }
        return SE_OK;
    case SE_CMD_SCAN_QUALITY: return SE_OK;
    case SE_CMD_GAMMA: {
        if (block.record == 0) return 0;
        auto gamma = call.as<SEGammaDescriptor>();
        if (block.verb == SE_VERB_DEFAULT) {
            // When the host already passes any table address, the default query answers SE_OK
            // without filling in entries and bytes per entry.
            if (gamma.table[0] != 0 || gamma.table[1] != 0 || gamma.table[2] != 0) return SE_OK;
            gamma.entries = gammaEntries;
            gamma.bytesPerEntry = gammaBytes;
            write(block.record, gamma);
            return SE_OK;
        }
        if (block.verb != SE_VERB_SET) return 0;
        // Reads every table whole, as a driver copies them: a short table shows under ASan.
        const std::size_t bytes = std::size_t{gamma.entries} * gamma.bytesPerEntry;
        for (uint64_t table : gamma.table) {
            // A null table stops with SE_ERR_NO_TABLE; tables before it stay in call.tables.
            if (table == 0) return SE_ERR_NO_TABLE;
            const auto* data = reinterpret_cast<const uint8_t*>(table);
            call.tables.emplace_back(data, data + bytes);
        }
        return SE_OK;
    }
    case SE_CMD_IMAGE_INFO:
        if (block.verb == SE_VERB_CAPABILITY) return SE_OK;
        if (block.verb != SE_VERB_CURRENT) return 0;
        write(block.record, scan.infoGeometry.value_or(scan.geometry));
        return SE_OK;
    case SE_CMD_START_SCAN:
        // The delay is spent holding the mutex, so other calls wait behind it.
        if (scan.startDelay.count() > 0) std::this_thread::sleep_for(scan.startDelay);
        if (scan.silentStart && !waitWhileSilent()) return SE_ERR_TRANSFER;
        // Starting resets the line count and end flag; reads before a start answer SE_ERR_STAGE.
        write(block.record, scan.geometry);
        scanning_ = true;
        ended_ = false;
        linesDone_ = 0;
        return SE_OK;
    case SE_CMD_READ_LINES: {
        if (block.record == 0) return SE_ERR_RANGE;
        // The transfer request is read from the host's snapshot, and the updated one is written
        // back so the host sees `delivered`.
        auto transfer = call.as<SELineTransfer>();
        const int16_t answer = readLines(transfer);
        write(block.record, transfer);
        return answer;
    }
    case SE_CMD_STOP_SCAN:
        if (scan.silentStop && !waitWhileSilent()) return SE_ERR_TRANSFER;
        scanning_ = false;
        return SE_OK;
    default: return 0;
    }
}

int16_t FakeDriver::readLines(SELineTransfer& transfer)
{
    // Zeroed first, so every early return reports no lines delivered.
    transfer.delivered = 0;
    if (scan.delay.count() > 0) std::this_thread::sleep_for(scan.delay);
    if (!scanning_) return SE_ERR_STAGE;
    // Once the image has ended, every further read answers endCode again.
    if (ended_) return scan.endCode;
    // The condition holds for every read from that line on, so after one pass the next read waits
    // again.
    if (scan.silentAtLine && linesDone_ >= *scan.silentAtLine && !waitWhileSilent()) return SE_ERR_TRANSFER;
    if (transfer.wanted == 0) return SE_OK;
    const uint32_t height = scan.geometry.height;
    // E.g. height 40 with 30 lines done, 100 wanted and 256 per read delivers min(100, 256, 10) =
    // 10 lines.
    uint32_t lines = std::min({transfer.wanted, scan.linesPerRead, height - linesDone_});
    bool failing = false;
    // E.g. errorAtLine 25 with 20 done and 10 due delivers 5 lines and then answers errorCode;
    // already at or past it, no lines are delivered.
    if (scan.errorAtLine && linesDone_ + lines > *scan.errorAtLine) {
        lines = *scan.errorAtLine > linesDone_ ? *scan.errorAtLine - linesDone_ : 0;
        failing = true;
    }
    // Each line is filled with the low byte of its number.
    auto* buffer = reinterpret_cast<uint8_t*>(transfer.buffer);
    for (uint32_t i = 0; i < lines; i++)
        std::memset(buffer + std::size_t{i} * scan.geometry.bytesPerLine, int((linesDone_ + i) & 0xFF),
                    scan.geometry.bytesPerLine);
    linesDone_ += lines;
    transfer.delivered = lines;
    // The error answer takes precedence over the end of the image in the same read.
    if (failing) return scan.errorCode;
    if (linesDone_ >= height) {
        ended_ = true;
        return scan.endCode;
    }
    return SE_OK;
}

// Runs with the mutex held, polling every millisecond for up to 60 seconds. A time-out also leaves
// the device not answering but does not count in givenUp_.
bool FakeDriver::waitWhileSilent()
{
    silent_ = true;
    const auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < std::chrono::seconds(60)) {
        int passes = passes_.load();
        // The compare-exchange consumes exactly one pass, so two waiters cannot both take the same
        // pass.
        if (passes > 0 && passes_.compare_exchange_strong(passes, passes - 1)) {
            silent_ = false;
            return true;
        }
        SECallbackYieldService* yield = yield_.load();
        // A yield service answering 0 gives the wait up, which is counted in givenUp_.
        if (yield != nullptr && yield(0, nullptr) == 0) {
            givenUp_++;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    notAnswering_ = true;
    silent_ = false;
    return false;
}

int32_t FakeDriver::setService(void* address, int16_t index)
{
    // Any other index answers 0 and keeps the earlier yield service.
    if (index != SE_SERVICE_YIELD) return 0;
    yield_ = reinterpret_cast<SECallbackYieldService*>(address);
    return 1;
}

DriverFolder::DriverFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills in the XXXXXX in the writable
    // string.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/drivers.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

DriverFolder::~DriverFolder()
{
    std::error_code error;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, error);
}

DriverFolder& DriverFolder::add(const std::string& bundle, const std::string& as)
{
    // An empty `as` keeps the bundle's own name for the copy.
    const std::filesystem::path from = std::filesystem::path(FAKE_BUNDLE_STORE) / (bundle + ".bundle");
    const std::filesystem::path to = path_ / ((as.empty() ? bundle : as) + ".bundle");
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    return *this;
}

DriverFolder& DriverFolder::copy(const std::filesystem::path& bundle)
{
    std::filesystem::copy(bundle, path_ / bundle.filename(), std::filesystem::copy_options::recursive);
    return *this;
}

std::filesystem::path DriverFolder::code(const std::string& bundleName, const std::string& executable) const
{
    // Builds the layout bundleOf takes apart, so a module loaded from this path is traced under
    // bundleName.
    return path_ / (bundleName + ".bundle") / "Contents" / "Linux" / (executable + ".so");
}

bool moduleMapped(const std::filesystem::path& path)
{
    // RTLD_NOLOAD returns a handle only when the library is already loaded and raises its
    // reference count, hence the immediate dlclose.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    dlclose(module);
    return true;
}

} // namespace fake
