/*
 * Keeps a fixed table of USB devices found through libusb and gives each a number for the rest of
 * the driver. usbio_init creates the libusb context and scans; each later usbio_scan_devices marks
 * every entry missing and clears the mark on each device found again. usbio_open claims the
 * entry's interface and gathers its endpoint addresses, and only then do the transfer calls work.
 * Bulk and interrupt transfers run in slices that poll driver_cancel_requested, and a bulk
 * time-out latches the entry as not answering until it is opened again. Init calls are counted,
 * and only the usbio_exit matching the last one closes everything and ends the context.
 */
#include "usbio.h"

#include "driver_sleep.h"

#include <libusb.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every entry made by a scan gets USBIO_METHOD_LIBUSB; USBIO_METHOD_NONE is only the value of a
// cleared entry.
enum usbio_method : int {
    USBIO_METHOD_NONE = 0,
    USBIO_METHOD_LIBUSB = 1
};

// A table entry; open is set only by usbio_open, endpoint fields of 0 mean no endpoint known, and
// lu_device holds a libusb reference taken at scan time.
struct usbio_device_entry {
    int open = 0;
    int method = USBIO_METHOD_NONE;
    int fd = -1;
    std::string devname;
    int vendor = 0;
    int product = 0;
    int bulk_in_ep = 0;
    int bulk_out_ep = 0;
    int iso_in_ep = 0;
    int iso_out_ep = 0;
    int int_in_ep = 0;
    int int_out_ep = 0;
    int control_in_ep = 0;
    int control_out_ep = 0;
    int interface_nr = 0;
    int alt_setting = 0;
    // Raised by each usbio_scan_devices and reset to 0 when that scan finds the device again; 0
    // means present, and a closed entry at 2 or more may be reused.
    int missing = 0;
    // A bulk transfer timed out or was given up since the open: nothing more is sent (see
    // usbio_not_answering).
    bool not_answering = false;
    libusb_device* lu_device = nullptr;
    libusb_device_handle* lu_handle = nullptr;
};

// Entries from device_number up are unused; a number handed out is an index into this table and
// stays with its device across rescans.
usbio_device_entry devices[USBIO_MAX_DEVICES];
int device_number = 0;
// Counts usbio_init calls not yet matched by usbio_exit.
int initialized = 0;
libusb_context* usbio_ctx = nullptr;
// In milliseconds; 0 means transfers wait without limit.
unsigned libusb_timeout = 60000;

// Only checks that the entry is filled, not that it is open or present.
bool in_range(int dn)
{
    return dn >= 0 && dn < device_number;
}

// An entry whose handle may be used.
usbio_device_entry* open_entry(int dn)
{
    // Both the open flag and a handle are needed.
    if (!in_range(dn) || !devices[dn].open || devices[dn].lu_handle == nullptr) return nullptr;
    return &devices[dn];
}

bool workaround_enabled()
{
    // Read on every call, so a change takes effect at the next close or halt clear; atoi makes any
    // text that is not a nonzero number count as off.
    const char* value = std::getenv("VARNOTH_USB_WORKAROUND");
    return value != nullptr && std::atoi(value) != 0;
}

int* endpoint_field(usbio_device_entry& e, int type)
{
    // The type codes combine an endpoint's direction bit 0x80 with its two transfer-type bits, as
    // take_endpoints computes them; an unknown code gives null.
    switch (type) {
    case USBIO_EP_CONTROL_OUT: return &e.control_out_ep;
    case USBIO_EP_ISO_OUT: return &e.iso_out_ep;
    case USBIO_EP_BULK_OUT: return &e.bulk_out_ep;
    case USBIO_EP_INT_OUT: return &e.int_out_ep;
    case USBIO_EP_CONTROL_IN: return &e.control_in_ep;
    case USBIO_EP_ISO_IN: return &e.iso_in_ep;
    case USBIO_EP_BULK_IN: return &e.bulk_in_ep;
    case USBIO_EP_INT_IN: return &e.int_in_ep;
    default: return nullptr;
    }
}

void drop_reference(usbio_device_entry& e)
{
    if (e.lu_device != nullptr) libusb_unref_device(e.lu_device);
    e.lu_device = nullptr;
}

// The device reference is kept, so the entry can be opened again without a rescan.
void close_handle(usbio_device_entry& e)
{
    if (e.lu_handle != nullptr) {
        libusb_release_interface(e.lu_handle, e.interface_nr);
        libusb_close(e.lu_handle);
    }
    e.lu_handle = nullptr;
    e.open = 0;
}

// Frees a configuration descriptor on every path out of a scope.
struct ConfigDescriptor {
    libusb_config_descriptor* desc = nullptr;
    ConfigDescriptor() = default;
    ConfigDescriptor(const ConfigDescriptor&) = delete;
    ConfigDescriptor& operator=(const ConfigDescriptor&) = delete;
    ~ConfigDescriptor()
    {
        if (desc != nullptr) libusb_free_config_descriptor(desc);
    }
};

bool interface_class_qualifies(int cls)
{
    return cls == 0 || cls == 6 || cls == 16 || cls == 255;
}

// The interface that makes a device one of ours, or -1.
int qualifying_interface(const libusb_device_descriptor& desc, const libusb_config_descriptor& config)
{
    // A device class of 0 takes the first interface whose first alternate setting has an accepted
    // class; a device class of 255 takes interface 0 at once; any other device class, or a device
    // with no interfaces, gives -1.
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& itf = config.interface[i];
        if (desc.bDeviceClass == 0) {
            if (itf.num_altsetting >= 1 && interface_class_qualifies(itf.altsetting[0].bInterfaceClass)) return i;
        } else if (desc.bDeviceClass == 255) {
            return i;
        }
    }
    return -1;
}

// Takes over found's device reference: it ends up in an entry or is released, never both. A match
// needs method, name, vendor and product; the name holds bus and address, so a device that comes
// back at a new address gets a new entry.
void store_entry(usbio_device_entry&& found)
{
    for (int i = 0; i < device_number; ++i) {
        usbio_device_entry& e = devices[i];
        if (e.method == found.method && e.devname == found.devname && e.vendor == found.vendor &&
            e.product == found.product) {
            // The same device again: take the new reference, keep the number (and an open handle).
            drop_reference(e);
            e.lu_device = found.lu_device;
            e.missing = 0;
            return;
        }
    }
    // Reuse an entry missing for two scans; an open one keeps its handle and its owner's number.
    for (int i = device_number - 1; i >= 0; --i) {
        usbio_device_entry& e = devices[i];
        if (e.missing >= 2 && !e.open) {
            drop_reference(e);
            e = std::move(found);
            return;
        }
    }
    // When the table is full the device is released and not listed.
    if (device_number < USBIO_MAX_DEVICES) {
        devices[device_number++] = std::move(found);
        return;
    }
    libusb_unref_device(found.lu_device);
}

void libusb_scan_devices()
{
    // Each device is opened briefly only to learn whether it is configured; devices that cannot be
    // opened, are unconfigured or have a zero vendor or product id are skipped, and only
    // configuration descriptor 0 is examined.
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(usbio_ctx, &list);
    if (count < 0) return;

    for (ssize_t n = 0; n < count; ++n) {
        libusb_device* dev = list[n];
        const int bus = libusb_get_bus_number(dev);
        const int address = libusb_get_device_address(dev);
        libusb_device_descriptor desc;
        if (libusb_get_device_descriptor(dev, &desc) != 0) continue;
        if (desc.idVendor == 0 || desc.idProduct == 0) continue;

        libusb_device_handle* handle = nullptr;
        if (libusb_open(dev, &handle) != 0) continue;
        int configuration = 0;
        const int r = libusb_get_configuration(handle, &configuration);
        libusb_close(handle);
        if (r != 0 || configuration == 0) continue;

        ConfigDescriptor config;
        if (libusb_get_config_descriptor(dev, 0, &config.desc) != 0) continue;
        const int itf = qualifying_interface(desc, *config.desc);
        if (itf < 0) continue;

        usbio_device_entry entry;
        entry.method = USBIO_METHOD_LIBUSB;
        char name[32];
        // Bus 1, address 7 gives "libusb:001:007".
        std::snprintf(name, sizeof name, "libusb:%03d:%03d", bus, address);
        entry.devname = name;
        entry.vendor = desc.idVendor;
        entry.product = desc.idProduct;
        entry.interface_nr = itf;
        // The entry's own reference, so that freeing the list with unref set below leaves the
        // stored devices alive.
        entry.lu_device = libusb_ref_device(dev);
        store_entry(std::move(entry));
    }
    libusb_free_device_list(list, 1);
}

// Takes the endpoint addresses of one alternate setting into the entry's empty fields.
void take_endpoints(usbio_device_entry& e, const libusb_interface_descriptor& alt)
{
    // Only an empty field is filled, so the first endpoint of each kind wins and an address set
    // earlier, by usbio_set_endpoint or a previous open, is kept.
    for (int k = 0; k < alt.bNumEndpoints; ++k) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[k];
        const int type = (ep.bEndpointAddress & 0x80) | (ep.bmAttributes & 3);
        int* field = endpoint_field(e, type);
        if (field != nullptr && *field == 0) *field = ep.bEndpointAddress;
    }
}

void take_all_endpoints(usbio_device_entry& e, int configurations)
{
    // In configuration 0 only the claimed interface counts; in later configurations every
    // interface and alternate setting does; a configuration whose descriptor cannot be read is
    // skipped.
    for (int c = 0; c < configurations; ++c) {
        ConfigDescriptor config;
        if (libusb_get_config_descriptor(e.lu_device, static_cast<uint8_t>(c), &config.desc) != 0) continue;
        for (int i = 0; i < config.desc->bNumInterfaces; ++i) {
            if (c == 0 && i != e.interface_nr) continue;
            const libusb_interface& itf = config.desc->interface[i];
            for (int a = 0; a < itf.num_altsetting; ++a) take_endpoints(e, itf.altsetting[a]);
        }
    }
}

// The longest a transfer waits on the device before asking whether the host has given up.
constexpr unsigned kSliceMs = 100;

// One transfer of `length` bytes within libusb_timeout, made of slices: whenever the device keeps
// it waiting for a whole slice, the probe of driver_cancel_requested is asked, so that a device
// that stops answering holds its caller no longer than the host wants. What moved before a slice
// ran out is kept (libusb loses nothing on a time-out) and the transfer goes on after it. The
// libusb result of the last slice.
int sliced_transfer(libusb_device_handle* handle, unsigned char endpoint, bool interrupt, unsigned char* buffer,
                    int length, int* moved)
{
    *moved = 0;
    uint64_t waited = 0;
    for (;;) {
        // A time-out of 0 waits for ever, in one piece.
        const auto slice =
            static_cast<unsigned>(libusb_timeout == 0 ? 0 : std::min<uint64_t>(kSliceMs, libusb_timeout - waited));
        int got = 0;
        const int r = interrupt
            ? libusb_interrupt_transfer(handle, endpoint, buffer + *moved, length - *moved, &got, slice)
            : libusb_bulk_transfer(handle, endpoint, buffer + *moved, length - *moved, &got, slice);
        *moved += got;
        // Success or any error other than a time-out ends the transfer at once, and with no limit
        // there was one unbounded wait.
        if (r != LIBUSB_ERROR_TIMEOUT || libusb_timeout == 0) return r;
        // A slice can report a time-out after the last byte moved; the transfer is then complete.
        if (*moved == length) return LIBUSB_SUCCESS;
        waited += slice;
        // The slices add up to the limit: with a limit of 250 ms they last 100, 100 and 50 ms, and
        // after the third waited is 250 and the time-out is returned.
        if (waited >= libusb_timeout) return r;
        // Cancellation is seen only between slices, so it takes effect within one slice.
        if (driver_cancel_requested()) return r;
    }
}

// *size is the number of bytes asked for on entry and the number moved on return; on failure it is
// 0, even if some bytes had moved.
int transfer(int dn, int endpoint_type, unsigned char* buffer, size_t* size)
{
    if (size == nullptr) return USBIO_STATUS_INVAL;
    usbio_device_entry* e = open_entry(dn);
    if (e == nullptr) return USBIO_STATUS_INVAL;
    if (e->not_answering) {
        *size = 0;
        return USBIO_STATUS_NOT_ANSWERING;
    }
    const int endpoint = *endpoint_field(*e, endpoint_type);
    // A kind of endpoint the device was never found to have.
    if (endpoint == 0) return USBIO_STATUS_INVAL;
    // libusb takes the length as an int.
    if (*size > static_cast<size_t>(INT_MAX)) return USBIO_STATUS_INVAL;

    // Only the interrupt IN endpoint uses interrupt transfers; every other kind goes out as a bulk
    // transfer.
    const bool interrupt = endpoint_type == USBIO_EP_INT_IN;
    int moved = 0;
    const int r = sliced_transfer(e->lu_handle, static_cast<unsigned char>(endpoint), interrupt, buffer,
                                  static_cast<int>(*size), &moved);
    if (r < 0) {
        *size = 0;
        // A device that left the bus has no endpoint to clear.
        if (r == LIBUSB_ERROR_NO_DEVICE) return USBIO_STATUS_DEVICE_GONE;
        // A bulk exchange the device let run out, or kept waiting until the host gave it up: asking
        // it anything more would only wait out another time-out. An interrupt endpoint that has
        // nothing to report is silent by design.
        if (r == LIBUSB_ERROR_TIMEOUT && !interrupt) e->not_answering = true;
        // An interrupt endpoint is only cleared after a stall; a bulk endpoint after any failure,
        // also one the host gave up, so that a reply the device still holds is dropped.
        if (!interrupt || r == LIBUSB_ERROR_PIPE) libusb_clear_halt(e->lu_handle, static_cast<unsigned char>(endpoint));
        return USBIO_STATUS_IO_ERROR;
    }
    *size = static_cast<size_t>(moved);
    // An IN transfer that succeeds with nothing moved is reported as end of data; an OUT transfer
    // never is.
    if ((endpoint_type & 0x80) && moved == 0) return USBIO_STATUS_EOF;
    return USBIO_STATUS_GOOD;
}

bool present_entry(int dn)
{
    // Present means listed by the last scan with a device reference; the entry need not be open.
    return in_range(dn) && devices[dn].missing == 0 && devices[dn].lu_device != nullptr;
}

} // namespace

int usbio_status_from_open_error(int libusb_error)
{
    switch (libusb_error) {
    case LIBUSB_SUCCESS: return USBIO_STATUS_GOOD;
    case LIBUSB_ERROR_ACCESS: return USBIO_STATUS_ACCESS_DENIED;
    case LIBUSB_ERROR_BUSY: return USBIO_STATUS_DEVICE_BUSY;
    case LIBUSB_ERROR_NO_MEM: return USBIO_STATUS_NO_MEM;
    // Any other libusb error, including a device gone, maps to USBIO_STATUS_INVAL.
    default: return USBIO_STATUS_INVAL;
    }
}

int usbio_status_from_configuration_error(int libusb_error)
{
    switch (libusb_error) {
    case LIBUSB_SUCCESS:
    // Only success and a busy device count as good; usbio_open then claims the interface with the
    // configuration as it is.
    case LIBUSB_ERROR_BUSY: // another user holds the device; its configuration stands
        return USBIO_STATUS_GOOD;
    case LIBUSB_ERROR_ACCESS: return USBIO_STATUS_ACCESS_DENIED;
    default: return USBIO_STATUS_INVAL;
    }
}

int usbio_status_from_claim_error(int libusb_error)
{
    switch (libusb_error) {
    case LIBUSB_SUCCESS: return USBIO_STATUS_GOOD;
    case LIBUSB_ERROR_ACCESS: return USBIO_STATUS_ACCESS_DENIED;
    case LIBUSB_ERROR_BUSY: return USBIO_STATUS_DEVICE_BUSY;
    default: return USBIO_STATUS_INVAL;
    }
}

int usbio_init()
{
    // The table is cleared only while empty, at the first init or after the last exit, so numbers
    // given out before stay valid across nested inits.
    if (device_number == 0) {
        for (auto& e : devices) e = usbio_device_entry{};
    }
    // The context is created once; a failed init does not count, so it needs no usbio_exit.
    if (usbio_ctx == nullptr && libusb_init(&usbio_ctx) != 0) {
        usbio_ctx = nullptr;
        return USBIO_STATUS_IO_ERROR;
    }
    ++initialized;
    usbio_scan_devices();
    return USBIO_STATUS_GOOD;
}

void usbio_scan_devices()
{
    if (initialized == 0) return;
    // Every entry is marked missing before the scan, which clears the mark for each device it
    // finds; one absent from this scan is hidden from open, find and the vendor queries but keeps
    // its number.
    for (int i = 0; i < device_number; ++i) ++devices[i].missing;
    libusb_scan_devices();
}

void usbio_exit()
{
    if (initialized == 0) return;
    // Only the exit matching the last init tears down; device_number 0 lets the next init clear
    // the table.
    if (--initialized > 0) return;
    for (int i = 0; i < device_number; ++i) {
        usbio_device_entry& e = devices[i];
        // Whatever is still open is released and closed before the context ends.
        if (e.open) close_handle(e);
        drop_reference(e);
        e.devname.clear();
    }
    libusb_exit(usbio_ctx);
    usbio_ctx = nullptr;
    device_number = 0;
}

bool usbio_has_context()
{
    return usbio_ctx != nullptr;
}

int usbio_find_devices(int vendor, int product, usbio_attach_fn attach)
{
    // The walk stops at the first entry without a name; attach gets the name of each present entry
    // with both ids matching, and the answer is always good.
    for (int i = 0; i < device_number && !devices[i].devname.empty(); ++i) {
        const usbio_device_entry& e = devices[i];
        if (e.vendor == vendor && e.product == product && e.missing == 0 && attach != nullptr)
            attach(e.devname.c_str());
    }
    return USBIO_STATUS_GOOD;
}

const char* config_skip_whitespace(const char* text)
{
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
    return text;
}

// Reads one word, quoted or not. For ` "a b" c` out is "a b" and the result points at " c"; an
// unclosed quote leaves out empty and returns the text's end; at the text's end an unquoted read
// gives an empty word.
const char* config_get_string(const char* text, std::optional<std::string>& out)
{
    out.reset();
    text = config_skip_whitespace(text);
    if (*text == '"') {
        const char* start = text + 1;
        const char* end = std::strchr(start, '"');
        if (end == nullptr) return start + std::strlen(start);
        out.emplace(start, end);
        return end + 1;
    }
    const char* end = text;
    while (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))) ++end;
    out.emplace(text, end);
    return end;
}

int usbio_attach_matching_devices(const char* line, usbio_attach_fn attach)
{
    if (line == nullptr) return USBIO_STATUS_INVAL;
    // "usb" must stand alone as the first word, so "usbx 1 2" goes to attach as a device name.
    if (std::strncmp(line, "usb", 3) == 0 && (line[3] == '\0' || std::isspace(static_cast<unsigned char>(line[3])))) {
        long ids[2] = {0, 0};
        const char* pos = line + 3;
        for (long& id : ids) {
            std::optional<std::string> word;
            pos = config_get_string(pos, word);
            // strtol with base 0 takes hex, octal or decimal; a missing word is read as an empty
            // text and gives 0.
            if (word) id = std::strtol(word->c_str(), nullptr, 0);
        }
        return usbio_find_devices(static_cast<int>(ids[0]), static_cast<int>(ids[1]), attach);
    }
    // Any other line is passed to attach as it is, as a device name.
    if (attach != nullptr) attach(line);
    return USBIO_STATUS_GOOD;
}

int usbio_open(const char* devname, int* dn)
{
    if (dn == nullptr || devname == nullptr) return USBIO_STATUS_INVAL;
    int index = -1;
    for (int i = 0; i < device_number; ++i) {
        if (devices[i].missing == 0 && devices[i].devname == devname) {
            index = i;
            break;
        }
    }
    if (index < 0) return USBIO_STATUS_INVAL;
    usbio_device_entry& e = devices[index];
    // A missing entry is not found above, and an entry already open cannot be opened twice.
    if (e.open || e.method != USBIO_METHOD_LIBUSB) return USBIO_STATUS_INVAL;

    libusb_device_handle* handle = nullptr;
    const int r = libusb_open(e.lu_device, &handle);
    if (r != 0) return usbio_status_from_open_error(r);

    // From here on, every failure closes the handle again.
    auto fail = [&](int status) {
        libusb_close(handle);
        return status;
    };
    int active = 0;
    if (libusb_get_configuration(handle, &active) != 0 || active == 0) return fail(USBIO_STATUS_INVAL);
    libusb_device_descriptor desc;
    if (libusb_get_device_descriptor(e.lu_device, &desc) != 0) return fail(USBIO_STATUS_INVAL);
    int first_value = 0;
    {
        ConfigDescriptor config;
        if (libusb_get_config_descriptor(e.lu_device, 0, &config.desc) != 0) return fail(USBIO_STATUS_INVAL);
        first_value = config.desc->bConfigurationValue;
    }
    // A device with one configuration is left as it is; one with several is moved to its first
    // configuration unless that one is active.
    if (desc.bNumConfigurations > 1 && active != first_value) {
        const int status = usbio_status_from_configuration_error(libusb_set_configuration(handle, first_value));
        if (status != USBIO_STATUS_GOOD) return fail(status);
    }
    const int claimed = libusb_claim_interface(handle, e.interface_nr);
    if (claimed != 0) return fail(usbio_status_from_claim_error(claimed));

    take_all_endpoints(e, desc.bNumConfigurations);
    e.lu_handle = handle;
    e.open = 1;
    // Reopening is the only way to clear the not-answering latch.
    e.not_answering = false;
    *dn = index;
    return USBIO_STATUS_GOOD;
}

void usbio_close(int dn)
{
    const bool workaround = workaround_enabled();
    usbio_device_entry* e = open_entry(dn);
    if (e == nullptr) return;
    // The alternate setting is a request to the device; releasing and closing are not.
    if (workaround && !e->not_answering)
        libusb_set_interface_alt_setting(e->lu_handle, e->interface_nr, e->alt_setting);
    close_handle(*e);
}

bool usbio_not_answering(int dn)
{
    const usbio_device_entry* e = open_entry(dn);
    return e != nullptr && e->not_answering;
}

int usbio_read_bulk(int dn, unsigned char* buffer, size_t* size)
{
    return transfer(dn, USBIO_EP_BULK_IN, buffer, size);
}

int usbio_write_bulk(int dn, const unsigned char* buffer, size_t* size)
{
    // libusb's buffer is not const, but an OUT transfer only reads it.
    return transfer(dn, USBIO_EP_BULK_OUT, const_cast<unsigned char*>(buffer), size);
}

int usbio_read_int(int dn, unsigned char* buffer, size_t* size)
{
    return transfer(dn, USBIO_EP_INT_IN, buffer, size);
}

int usbio_control_msg(int dn, int requesttype, int request, int value, int index, int length, unsigned char* data)
{
    usbio_device_entry* e = open_entry(dn);
    // The length must fit the 16-bit wLength field.
    if (e == nullptr || length < 0 || length > 0xFFFF) return USBIO_STATUS_INVAL;
    // Control transfers respect the latch but never set it; they use the whole time-out in one
    // wait with no cancellation check, and report only good or invalid, dropping the byte count.
    if (e->not_answering) return USBIO_STATUS_NOT_ANSWERING;
    const int r = libusb_control_transfer(
        e->lu_handle, static_cast<uint8_t>(requesttype), static_cast<uint8_t>(request), static_cast<uint16_t>(value),
        static_cast<uint16_t>(index), data, static_cast<uint16_t>(length), libusb_timeout);
    return r < 0 ? USBIO_STATUS_INVAL : USBIO_STATUS_GOOD;
}

void usbio_set_endpoint(int dn, int type, int address)
{
    // Works on any listed entry, open or not; an unknown type is ignored, and a value set here
    // survives the next open since only empty fields are filled then.
    if (!in_range(dn)) return;
    if (int* field = endpoint_field(devices[dn], type)) *field = address;
}

int usbio_get_interface(int dn)
{
    return in_range(dn) ? devices[dn].interface_nr : -1;
}

int usbio_get_endpoint(int dn, int type)
{
    if (!in_range(dn)) return 0;
    const int* field = endpoint_field(devices[dn], type);
    return field != nullptr ? *field : 0;
}

int usbio_set_altinterface(int dn, int alternate)
{
    if (!in_range(dn)) return USBIO_STATUS_INVAL;
    if (devices[dn].method != USBIO_METHOD_LIBUSB) return USBIO_STATUS_UNSUPPORTED;
    usbio_device_entry* e = open_entry(dn);
    if (e == nullptr) return USBIO_STATUS_INVAL;
    if (e->not_answering) return USBIO_STATUS_NOT_ANSWERING;
    // Stored before the request, so it is kept even when the request fails; close and halt
    // clearing resend it when the workaround is on.
    e->alt_setting = alternate;
    return libusb_set_interface_alt_setting(e->lu_handle, e->interface_nr, alternate) == 0 ? USBIO_STATUS_GOOD
                                                                                           : USBIO_STATUS_INVAL;
}

int usbio_set_configuration(int dn, int configuration)
{
    usbio_device_entry* e = open_entry(dn);
    if (e == nullptr) return USBIO_STATUS_INVAL;
    if (e->not_answering) return USBIO_STATUS_NOT_ANSWERING;
    return libusb_set_configuration(e->lu_handle, configuration) == 0 ? USBIO_STATUS_GOOD : USBIO_STATUS_INVAL;
}

int usbio_claim_interface(int dn, int interface_number)
{
    usbio_device_entry* e = open_entry(dn);
    // Unlike most calls on an open entry, this also requires the device to have been found by the
    // last scan.
    if (e == nullptr || e->missing != 0) return USBIO_STATUS_INVAL;
    return libusb_claim_interface(e->lu_handle, interface_number) == 0 ? USBIO_STATUS_GOOD : USBIO_STATUS_INVAL;
}

int usbio_release_interface(int dn, int interface_number)
{
    usbio_device_entry* e = open_entry(dn);
    if (e == nullptr || e->missing != 0) return USBIO_STATUS_INVAL;
    return libusb_release_interface(e->lu_handle, interface_number) == 0 ? USBIO_STATUS_GOOD : USBIO_STATUS_INVAL;
}

int usbio_clear_halt(int dn)
{
    const bool workaround = workaround_enabled();
    usbio_device_entry* e = open_entry(dn);
    if (e == nullptr) return USBIO_STATUS_INVAL;
    if (e->not_answering) return USBIO_STATUS_NOT_ANSWERING;
    if (workaround) libusb_set_interface_alt_setting(e->lu_handle, e->interface_nr, e->alt_setting);
    // Both bulk endpoints are cleared even when the first clear fails; the answer is good only
    // when both succeed.
    const int in = libusb_clear_halt(e->lu_handle, static_cast<unsigned char>(e->bulk_in_ep));
    const int out = libusb_clear_halt(e->lu_handle, static_cast<unsigned char>(e->bulk_out_ep));
    return in == 0 && out == 0 ? USBIO_STATUS_GOOD : USBIO_STATUS_INVAL;
}

int usbio_reset(int dn)
{
    usbio_device_entry* e = open_entry(dn);
    if (e == nullptr) return USBIO_STATUS_INVAL;
    if (e->not_answering) return USBIO_STATUS_NOT_ANSWERING;
    return libusb_reset_device(e->lu_handle) == 0 ? USBIO_STATUS_GOOD : USBIO_STATUS_INVAL;
}

int usbio_get_descriptor(int dn, usbio_descriptor* desc)
{
    // Works on a closed or missing entry as long as it still holds a device reference.
    if (!in_range(dn) || desc == nullptr || devices[dn].lu_device == nullptr) return USBIO_STATUS_INVAL;
    libusb_device_descriptor d;
    if (libusb_get_device_descriptor(devices[dn].lu_device, &d) != 0) return USBIO_STATUS_INVAL;
    desc->desc_type = d.bDescriptorType;
    desc->bcd_usb = d.bcdUSB;
    desc->bcd_dev = d.bcdDevice;
    desc->dev_class = d.bDeviceClass;
    desc->dev_sub_class = d.bDeviceSubClass;
    desc->dev_protocol = d.bDeviceProtocol;
    desc->max_packet_size = d.bMaxPacketSize0;
    return USBIO_STATUS_GOOD;
}

int usbio_get_vendor_product(int dn, int* vendor, int* product)
{
    if (!present_entry(dn)) return USBIO_STATUS_INVAL;
    const usbio_device_entry& e = devices[dn];
    if (vendor != nullptr) *vendor = e.vendor;
    if (product != nullptr) *product = e.product;
    // The ids are written even when either is 0, which answers USBIO_STATUS_UNSUPPORTED.
    return e.vendor == 0 || e.product == 0 ? USBIO_STATUS_UNSUPPORTED : USBIO_STATUS_GOOD;
}

int usbio_get_vendor_product_byname(const char* devname, int* vendor, int* product)
{
    if (devname == nullptr) return USBIO_STATUS_INVAL;
    for (int i = 0; i < device_number; ++i) {
        const usbio_device_entry& e = devices[i];
        if (e.missing != 0 || e.devname != devname) continue;
        // Unlike usbio_get_vendor_product, only both ids being 0 is unsupported, and nothing is
        // written then.
        if (e.vendor == 0 && e.product == 0) return USBIO_STATUS_UNSUPPORTED;
        if (vendor != nullptr) *vendor = e.vendor;
        if (product != nullptr) *product = e.product;
        return USBIO_STATUS_GOOD;
    }
    return USBIO_STATUS_INVAL;
}

void usbio_set_timeout(unsigned ms)
{
    // Applies to every later transfer on every device; 0 removes the limit and the slicing with
    // it.
    libusb_timeout = ms;
}
