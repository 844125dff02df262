// UsbHost over libusb 1.0: one context, one event thread for transfer callbacks and
// hot-plug notices, one handle per opened device.
//
// libusb runs the callbacks with its own locks held (the event lock, and while it reaps
// transfers the open-devices lock), and the callbacks take ours. So no libusb call that
// takes those locks (open, close, the device list) is made while ours are held. Submit
// and cancel are: they take only a transfer's own lock and the in-flight list's, which
// libusb never holds while it runs a callback.
#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "usb/usb_host.h"

namespace usb {

namespace {

// Adapts libusb 1.0 to the UsbHost interface: a background thread keeps pumping libusb's events,
// so transfer completions and hot-plug notices arrive as callbacks on that thread. Devices are
// named by numbered references held in two maps under one mutex, each holding a libusb reference
// from the device's first sighting until its departure; opened handles sit in a third map keyed by
// the same references. submit turns a Transfer into a libusb transfer and records it as pending;
// transferDone removes it, copies control-IN data back, gathers isochronous packet results and
// calls the caller's Done without the mutex held. The destructor cancels every pending transfer
// and waits for their callbacks before it stops the event thread and frees handles, devices and
// the context.
UsbHost::Result resultOf(int error) {
    switch (error) {
    case LIBUSB_SUCCESS: return UsbHost::Result::Ok;
    case LIBUSB_ERROR_PIPE: return UsbHost::Result::Stall;
    case LIBUSB_ERROR_NO_DEVICE: return UsbHost::Result::Gone;
    case LIBUSB_ERROR_OVERFLOW: return UsbHost::Result::Overflow;
    case LIBUSB_ERROR_BUSY: return UsbHost::Result::Busy;
    case LIBUSB_ERROR_NOT_FOUND: return UsbHost::Result::NotFound;
    case LIBUSB_ERROR_ACCESS: return UsbHost::Result::Access;
    default: return UsbHost::Result::Error;
    }
}

// Transfer statuses not listed here, such as a timeout or a generic error, all become Error.
UsbHost::Result resultOf(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return UsbHost::Result::Ok;
    case LIBUSB_TRANSFER_STALL: return UsbHost::Result::Stall;
    case LIBUSB_TRANSFER_CANCELLED: return UsbHost::Result::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE: return UsbHost::Result::Gone;
    case LIBUSB_TRANSFER_OVERFLOW: return UsbHost::Result::Overflow;
    default: return UsbHost::Result::Error;
    }
}

// Appends n raw bytes from data to out; used to rebuild the descriptor set byte by byte.
void append(std::vector<std::uint8_t>& out, const void* data, std::size_t n) {
    auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

// A reference on a libusb device, so that it outlives a call even if it leaves meanwhile.
struct Unref {
    void operator()(libusb_device* device) const { libusb_unref_device(device); }
};
using DevicePin = std::unique_ptr<libusb_device, Unref>;

class LibusbHost final : public UsbHost {
public:
    explicit LibusbHost(libusb_context* context) : context_(context) {
        // With no enumerate flag, libusb reports only later arrivals and departures, so devices()
        // is how the present ones become known; without hot-plug support hotplug_ stays 0 and the
        // destructor skips deregistering.
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
            libusb_hotplug_register_callback(
                context_,
                static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                LIBUSB_HOTPLUG_MATCH_ANY, &LibusbHost::hotplug, this, &hotplug_);
        // Sleeps until an event comes; the stop wakes it.
        events_ = std::thread([this] {
            while (!stopping_.load()) libusb_handle_events_completed(context_, nullptr);
        });
    }

    ~LibusbHost() override {
        {
            std::unique_lock lock(mutex_);
            // Cleared first, under the mutex, so a hot-plug notice during teardown calls nothing.
            onChange_ = nullptr;
            for (auto& [id, t] : transfers_) libusb_cancel_transfer(t.transfer);
            // The callbacks of cancelled transfers still come.
            transfersEnded_.wait(lock, [&] { return transfers_.empty(); });
        }
        // Deregistered before the event thread stops, so no hot-plug callback starts after it.
        if (hotplug_) libusb_hotplug_deregister_callback(context_, hotplug_);
        // The flag is set before the interrupt: the woken loop then sees it and returns instead of
        // sleeping again.
        stopping_ = true;
        libusb_interrupt_event_handler(context_);
        events_.join();
        // Handles close only once the event thread has ended; each known device then gives back
        // the reference that known() took.
        for (auto& [ref, handle] : handles_) libusb_close(handle);
        for (auto& [ref, device] : devices_) libusb_unref_device(device);
        libusb_exit(context_);
    }

    std::vector<DeviceRef> devices() override {
        libusb_device** list = nullptr;
        // A negative n means the listing failed: nothing is returned and there is no list to free.
        ssize_t n = libusb_get_device_list(context_, &list);
        std::vector<DeviceRef> refs;
        // Each listed device gets or keeps its numbered reference; known() takes its own libusb
        // reference on first sight, so freeing the list with unref set drops only the list's
        // references.
        for (ssize_t i = 0; i < n; ++i) refs.push_back(known(list[i]));
        if (n >= 0) libusb_free_device_list(list, 1);
        return refs;
    }

    std::optional<DeviceDescriptor> deviceDescriptor(DeviceRef ref) override {
        // The pin keeps the device alive for this call even if it leaves meanwhile; an unknown
        // reference gives an empty pin and nullopt.
        DevicePin device = pin(ref);
        libusb_device_descriptor d;
        if (!device || libusb_get_device_descriptor(device.get(), &d) != LIBUSB_SUCCESS) return std::nullopt;
        DeviceDescriptor out;
        out.bLength = d.bLength;
        out.bDescriptorType = d.bDescriptorType;
        out.bcdUSB = d.bcdUSB;
        out.bDeviceClass = d.bDeviceClass;
        out.bDeviceSubClass = d.bDeviceSubClass;
        out.bDeviceProtocol = d.bDeviceProtocol;
        out.bMaxPacketSize0 = d.bMaxPacketSize0;
        out.idVendor = d.idVendor;
        out.idProduct = d.idProduct;
        out.bcdDevice = d.bcdDevice;
        out.iManufacturer = d.iManufacturer;
        out.iProduct = d.iProduct;
        out.iSerialNumber = d.iSerialNumber;
        out.bNumConfigurations = d.bNumConfigurations;
        return out;
    }

    // The descriptor set again as it lies on the wire, from libusb's parsed copy.
    std::vector<std::uint8_t> configuration(DeviceRef ref, std::uint8_t index) override {
        DevicePin device = pin(ref);
        libusb_config_descriptor* c = nullptr;
        if (!device || libusb_get_config_descriptor(device.get(), index, &c) != LIBUSB_SUCCESS) return {};
        // Bytes 2 and 3 (wTotalLength) stay zero until the whole set is built.
        std::vector<std::uint8_t> out(9);
        out[0] = 9;
        out[1] = USB_CONFIGURATION_DESCRIPTOR_TYPE;
        out[4] = c->bNumInterfaces;
        out[5] = c->bConfigurationValue;
        out[6] = c->iConfiguration;
        out[7] = c->bmAttributes;
        out[8] = c->MaxPower;
        append(out, c->extra, static_cast<std::size_t>(c->extra_length));
        // Each alternate setting gets its interface descriptor and extra bytes, then each
        // endpoint's descriptor and extra bytes, in libusb's order.
        for (int i = 0; i < c->bNumInterfaces; ++i) {
            for (int a = 0; a < c->interface[i].num_altsetting; ++a) {
                const libusb_interface_descriptor& d = c->interface[i].altsetting[a];
                std::uint8_t id[9] = {9, USB_INTERFACE_DESCRIPTOR_TYPE, d.bInterfaceNumber, d.bAlternateSetting,
                                      d.bNumEndpoints, d.bInterfaceClass, d.bInterfaceSubClass,
                                      d.bInterfaceProtocol, d.iInterface};
                append(out, id, sizeof id);
                append(out, d.extra, static_cast<std::size_t>(d.extra_length));
                for (int e = 0; e < d.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor& ep = d.endpoint[e];
                    // wMaxPacketSize is split little-endian, as on the wire: 0x0200 becomes bytes
                    // 0x00, 0x02.
                    std::uint8_t ed[7] = {7, USB_ENDPOINT_DESCRIPTOR_TYPE, ep.bEndpointAddress, ep.bmAttributes,
                                          static_cast<std::uint8_t>(ep.wMaxPacketSize & 0xFF),
                                          static_cast<std::uint8_t>(ep.wMaxPacketSize >> 8), ep.bInterval};
                    append(out, ed, sizeof ed);
                    append(out, ep.extra, static_cast<std::size_t>(ep.extra_length));
                }
            }
        }
        libusb_free_config_descriptor(c);
        // The total length, little-endian: one interface with two endpoints and no extras gives
        // 9+9+7+7 = 32, so bytes 32 and 0.
        out[2] = static_cast<std::uint8_t>(out.size() & 0xFF);
        out[3] = static_cast<std::uint8_t>(out.size() >> 8);
        return out;
    }

    std::string location(DeviceRef ref) override {
        DevicePin device = pin(ref);
        // A bus number, then the port path: bus 3 behind ports 1 and 4 gives "3-1.4"; an unknown
        // reference gives "0", and a failed port query leaves only the bus number.
        if (!device) return "0";
        std::string s = std::to_string(libusb_get_bus_number(device.get()));
        std::uint8_t ports[8];
        int n = libusb_get_port_numbers(device.get(), ports, sizeof ports);
        for (int i = 0; i < n; ++i) s += (i ? "." : "-") + std::to_string(ports[i]);
        return s;
    }

    // Opened outside the mutex, kept under it.
    Result open(DeviceRef ref) override {
        DevicePin device = pin(ref);
        if (!device) return Result::Gone;
        {
            std::lock_guard lock(mutex_);
            // An already opened device reports Ok without a second libusb_open.
            if (handles_.count(ref)) return Result::Ok;
        }
        libusb_device_handle* handle = nullptr;
        int r = libusb_open(device.get(), &handle);
        if (r != LIBUSB_SUCCESS) return resultOf(r);
        // libusb detaches a kernel driver bound to an interface when that interface is claimed.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        {
            std::lock_guard lock(mutex_);
            if (handles_.emplace(ref, handle).second) return Result::Ok;
        }
        libusb_close(handle);  // opened twice at once: the first handle stays
        return Result::Ok;
    }

    // Taken out under the mutex, closed outside it.
    void close(DeviceRef ref) override {
        libusb_device_handle* handle = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = handles_.find(ref);
            // Closing a reference that was never opened does nothing.
            if (it == handles_.end()) return;
            handle = it->second;
            handles_.erase(it);
        }
        libusb_close(handle);
    }

    // Each of these needs an opened handle; a device not opened, or already closed, reports Gone.
    Result setConfiguration(DeviceRef ref, int value) override {
        libusb_device_handle* h = handleOf(ref);
        return h ? resultOf(libusb_set_configuration(h, value)) : Result::Gone;
    }
    Result claimInterface(DeviceRef ref, int number) override {
        libusb_device_handle* h = handleOf(ref);
        return h ? resultOf(libusb_claim_interface(h, number)) : Result::Gone;
    }
    Result releaseInterface(DeviceRef ref, int number) override {
        libusb_device_handle* h = handleOf(ref);
        return h ? resultOf(libusb_release_interface(h, number)) : Result::Gone;
    }
    Result setAlternateSetting(DeviceRef ref, int number, int alternate) override {
        libusb_device_handle* h = handleOf(ref);
        return h ? resultOf(libusb_set_interface_alt_setting(h, number, alternate)) : Result::Gone;
    }
    Result clearHalt(DeviceRef ref, std::uint8_t endpoint) override {
        libusb_device_handle* h = handleOf(ref);
        return h ? resultOf(libusb_clear_halt(h, endpoint)) : Result::Gone;
    }
    Result resetDevice(DeviceRef ref) override {
        libusb_device_handle* h = handleOf(ref);
        return h ? resultOf(libusb_reset_device(h)) : Result::Gone;
    }

    std::optional<TransferId> submit(DeviceRef ref, const Transfer& t, Done done, Result* failure) override;
    // An id not in the map has already completed and is ignored; a cancelled transfer still ends
    // through transferDone, with status Cancelled.
    void cancel(TransferId id) override {
        std::lock_guard lock(mutex_);
        auto it = transfers_.find(id);
        if (it != transfers_.end()) libusb_cancel_transfer(it->second.transfer);
    }

    void watch(std::function<void(DeviceRef, bool)> onChange) override {
        std::lock_guard lock(mutex_);
        // Passing an empty function stops further notices; hotplug reads this copy under the same
        // mutex.
        onChange_ = std::move(onChange);
    }

private:
    struct Pending {
        libusb_transfer* transfer = nullptr;
        Done done;
        // Set only for control IN, where the data land in controlBuffer after the setup packet and
        // are copied here on completion.
        std::uint8_t* callerBuffer = nullptr;       // control IN: where the data go
        std::vector<std::uint8_t> controlBuffer;     // setup packet and data
    };

    static void LIBUSB_CALL transferDone(libusb_transfer* transfer);
    // Runs on the event thread; returning 0 keeps the callback registered. A departing device that
    // was never known yields reference 0 and no notice, and the callback is called outside the
    // mutex.
    static int LIBUSB_CALL hotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
        auto* host = static_cast<LibusbHost*>(self);
        const bool arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
        DeviceRef ref = arrived ? host->known(device) : host->forget(device);
        std::function<void(DeviceRef, bool)> onChange;
        {
            std::lock_guard lock(host->mutex_);
            onChange = host->onChange_;
        }
        if (ref && onChange) onChange(ref, arrived);
        return 0;
    }

    // A device is known, and referenced, from its arrival until its departure. References
    // are numbered, so that none is ever given twice, even where libusb reuses the memory
    // of a device that left.
    DeviceRef known(libusb_device* device) {
        std::lock_guard lock(mutex_);
        // A device seen before keeps its first number: try_emplace returns the existing entry.
        auto [it, added] = refs_.try_emplace(device, nextRef_);
        if (added) devices_[nextRef_++] = libusb_ref_device(device);  // counts; takes no lock
        return it->second;
    }
    // The reference of a device that left (0 when it was never known), given up.
    DeviceRef forget(libusb_device* device) {
        DeviceRef ref = 0;
        {
            std::lock_guard lock(mutex_);
            auto it = refs_.find(device);
            if (it == refs_.end()) return 0;
            ref = it->second;
            // The handle of a departed device stays in handles_ until close() takes it out.
            devices_.erase(ref);
            refs_.erase(it);
        }
        // The reference known() took is dropped outside the mutex.
        libusb_unref_device(device);
        return ref;
    }
    DevicePin pin(DeviceRef ref) {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(ref);
        // The extra reference is released by the DevicePin's deleter when the caller's pin goes
        // out of scope.
        return DevicePin(it == devices_.end() ? nullptr : libusb_ref_device(it->second));
    }
    libusb_device_handle* handleOf(DeviceRef ref) {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(ref);
        return it == handles_.end() ? nullptr : it->second;
    }

    libusb_context* context_;
    std::thread events_;
    std::atomic<bool> stopping_{false};
    libusb_hotplug_callback_handle hotplug_ = 0;
    std::mutex mutex_;
    std::map<DeviceRef, libusb_device*> devices_;
    std::map<libusb_device*, DeviceRef> refs_;
    DeviceRef nextRef_ = 1;
    std::map<DeviceRef, libusb_device_handle*> handles_;
    std::map<TransferId, Pending> transfers_;
    std::condition_variable transfersEnded_;
    TransferId nextId_ = 1;
    std::function<void(DeviceRef, bool)> onChange_;
};

struct CallbackTag {
    LibusbHost* host;
    UsbHost::TransferId id;
};

std::optional<UsbHost::TransferId> LibusbHost::submit(DeviceRef ref, const Transfer& t, Done done, Result* failure) {
    // The whole submission runs under the mutex; per the file's lock rules, submitting takes no
    // lock that libusb holds during a callback.
    std::lock_guard lock(mutex_);
    auto h = handles_.find(ref);
    if (h == handles_.end()) {
        *failure = Result::Gone;
        return std::nullopt;
    }
    int packets = static_cast<int>(t.isoPackets.size());
    libusb_transfer* tr = libusb_alloc_transfer(packets);
    if (!tr) {
        *failure = Result::Error;
        return std::nullopt;
    }
    // Ids only grow, so a finished transfer's id never names a later one.
    TransferId id = nextId_++;
    Pending& p = transfers_[id];
    p.transfer = tr;
    p.done = std::move(done);
    // The tag carries host and id to transferDone, which owns and deletes it; a failed submit
    // deletes it here.
    auto* tag = new CallbackTag{this, id};
    int length = static_cast<int>(t.length);
    switch (t.kind) {
    case Kind::Control:
        // libusb expects the 8-byte setup packet at the head of the buffer: 18 data bytes need a
        // 26-byte buffer.
        p.controlBuffer.resize(LIBUSB_CONTROL_SETUP_SIZE + t.length);
        libusb_fill_control_setup(p.controlBuffer.data(), t.setup.bmRequestType, t.setup.bRequest, t.setup.wValue,
                                  t.setup.wIndex, t.setup.wLength);
        // Bit 7 of bmRequestType marks device-to-host; host-to-device data are copied behind the
        // setup packet now.
        if (t.setup.bmRequestType & 0x80)
            p.callerBuffer = t.buffer;
        else if (t.length)
            std::memcpy(p.controlBuffer.data() + LIBUSB_CONTROL_SETUP_SIZE, t.buffer, t.length);
        // The data length comes from the setup packet's wLength; a timeout of 0 means none.
        libusb_fill_control_transfer(tr, h->second, p.controlBuffer.data(), &LibusbHost::transferDone, tag, 0);
        break;
    case Kind::Bulk:
        libusb_fill_bulk_transfer(tr, h->second, t.endpoint, t.buffer, length, &LibusbHost::transferDone, tag, 0);
        break;
    case Kind::Interrupt:
        libusb_fill_interrupt_transfer(tr, h->second, t.endpoint, t.buffer, length, &LibusbHost::transferDone, tag, 0);
        break;
    case Kind::Isochronous:
        libusb_fill_iso_transfer(tr, h->second, t.endpoint, t.buffer, length, packets, &LibusbHost::transferDone, tag, 0);
        // Each isochronous packet gets its own requested length from the Transfer.
        for (int i = 0; i < packets; ++i) tr->iso_packet_desc[i].length = t.isoPackets[static_cast<std::size_t>(i)];
        break;
    }
    int r = libusb_submit_transfer(tr);
    // On a refused submit the pending entry, the libusb transfer and the tag are all undone before
    // the failure is reported.
    if (r != LIBUSB_SUCCESS) {
        transfers_.erase(id);
        libusb_free_transfer(tr);
        delete tag;
        *failure = resultOf(r);
        return std::nullopt;
    }
    return id;
}

void LIBUSB_CALL LibusbHost::transferDone(libusb_transfer* tr) {
    // The unique_ptr deletes the tag on every path out of the callback.
    std::unique_ptr<CallbackTag> tag(static_cast<CallbackTag*>(tr->user_data));
    LibusbHost* host = tag->host;
    Pending p;
    {
        std::lock_guard lock(host->mutex_);
        auto it = host->transfers_.find(tag->id);
        // A transfer no longer in the map is not reported again.
        if (it == host->transfers_.end()) return;
        p = std::move(it->second);
        host->transfers_.erase(it);
        // Wakes the destructor, which waits for the map to empty.
        if (host->transfers_.empty()) host->transfersEnded_.notify_all();
    }
    Outcome o;
    o.result = resultOf(tr->status);
    // A negative actual length counts as nothing transferred.
    o.actual = tr->actual_length > 0 ? static_cast<std::uint32_t>(tr->actual_length) : 0;
    if (p.callerBuffer && o.actual)
        std::memcpy(p.callerBuffer, p.controlBuffer.data() + LIBUSB_CONTROL_SETUP_SIZE, o.actual);
    // For isochronous transfers the total is rebuilt as the sum of the per-packet actual lengths,
    // alongside each packet's own result.
    if (tr->type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) {
        o.actual = 0;
        for (int i = 0; i < tr->num_iso_packets; ++i) {
            o.isoActual.push_back(tr->iso_packet_desc[i].actual_length);
            o.isoResults.push_back(resultOf(tr->iso_packet_desc[i].status));
            o.actual += tr->iso_packet_desc[i].actual_length;
        }
    }
    // The transfer is freed before Done runs, and Done runs without the mutex, so it may submit or
    // cancel again.
    libusb_free_transfer(tr);
    p.done(o);
}

}  // namespace

std::unique_ptr<UsbHost> UsbHost::libusb(std::string* error) {
    libusb_context* context = nullptr;
    // An error string is written only when the caller passes somewhere to put it.
    int r = libusb_init(&context);
    if (r != LIBUSB_SUCCESS) {
        if (error) *error = std::string("libusb cannot start: ") + libusb_error_name(r);
        return nullptr;
    }
    return std::make_unique<LibusbHost>(context);
}

}  // namespace usb
