// The emulated bus's transport: URBs become packets on the controller thread.
#include "emulated_transport.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstring>

#include "kernel/sync.h"

namespace usb {

using namespace kernel;

namespace {

// The cast relies on every port of this bus being an EmulatedPort.
EmulatedPort& emulated(BusPort& port) { return static_cast<EmulatedPort&>(port); }

}  // namespace

// ---------- completion ----------

void EmulatedBus::State::end(Irp* irp, Status status, Lock&) {
    // The caller holds the bus lock. Only the completion is recorded here; the controller thread
    // calls IoCompleteRequest later, outside the lock.
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    completions.push_back({irp, status});
}

void EmulatedBus::State::complete(Irp* irp, Status status) {
    {
        // The controller is woken only after the lock is released, so it does not wake into a held
        // mutex.
        Lock lock(bus.mutex());
        end(irp, status, lock);
    }
    wake.notify_one();
}

// Ends a queued transfer unless its cancel routine owns it now.
bool EmulatedBus::State::finish(EmulatedTransfer& t, UsbdStatus usbd, Status status) {
    // IoSetCancelRoutine returns the previous routine. Null means cancelQueued already owns the
    // IRP, so the transfer stays queued and marked for it to remove. Otherwise the URB reports the
    // bytes moved so far.
    if (IoSetCancelRoutine(t.irp, nullptr) == nullptr) {
        t.claimedByCancel = true;
        return false;
    }
    t.urb->TransferBufferLength = t.done;
    t.urb->Hdr.Status = usbd;
    t.irp->IoStatus.Status = status;
    t.irp->IoStatus.Information = 0;
    completions.push_back({t.irp, status});
    return true;
}

void EmulatedBus::State::flushEndpoint(EmulatedEndpoint& ep, UsbdStatus usbd) {
    // Transfers that the cancel routine owns are left in the queue for cancelQueued to erase. Only
    // those that finish ended are erased here.
    for (auto it = ep.queue.begin(); it != ep.queue.end();) {
        if (!it->claimedByCancel && finish(*it, usbd, statusOfUsbd(usbd)))
            it = ep.queue.erase(it);
        else
            ++it;
    }
}

void EmulatedBus::State::flushPort(EmulatedPort& port, UsbdStatus usbd) {
    for (auto& [address, ep] : port.endpoints) flushEndpoint(ep, usbd);
}

void EmulatedBus::State::unplugged(BusPort& port, Lock& lock) {
    flushPort(emulated(port), USBD_STATUS_DEVICE_GONE);
    // This function returns with the caller's lock released.
    lock.unlock();
    wake.notify_one();
}

void EmulatedBus::State::removed(BusPort& port, Lock& lock) {
    // A port that is still present reports cancellation; one that is already gone reports the
    // device as gone.
    flushPort(emulated(port), port.present ? USBD_STATUS_CANCELED : USBD_STATUS_DEVICE_GONE);
    lock.unlock();
    wake.notify_one();
}

// ---------- the controller thread ----------

std::uint32_t EmulatedBus::State::frame() const {
    using namespace std::chrono;
    // The frame is the number of milliseconds since `epoch`, cut to 32 bits. It wraps after 2^32
    // ms, about 49.7 days.
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now() - epoch).count());
}

// Works packet by packet until a Nak, a Stall, a short packet or a full buffer. With maxPacket 64
// and length 100, a first packet of 64 leaves 36. A second packet of 20 ends the transfer at 84. A
// second packet of 64 is more than 36, so it overruns and halts the endpoint.
EmulatedBus::State::Step EmulatedBus::State::stepIn(EmulatedPort& port, EmulatedEndpoint& ep, EmulatedTransfer& t) {
    for (;;) {
        std::vector<std::uint8_t> packet;
        Handshake h = port.function->in(ep.address, packet);
        if (h == Handshake::Nak) return Step::Waiting;
        if (h == Handshake::Stall) {
            ep.halted = true;
            return finish(t, USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL) ? Step::Finished : Step::Kept;
        }
        if (packet.size() > ep.maxPacket || packet.size() > t.length - t.done) {
            ep.halted = true;  // babble: the endpoint halts until its pipe is reset
            return finish(t, USBD_STATUS_DATA_OVERRUN, STATUS_DATA_OVERRUN) ? Step::Finished : Step::Kept;
        }
        if (!packet.empty()) std::memcpy(t.buffer + t.done, packet.data(), packet.size());
        t.done += static_cast<std::uint32_t>(packet.size());
        // An empty packet is also short, so it ends the transfer.
        if (packet.size() < ep.maxPacket || t.done == t.length)
            return finish(t, USBD_STATUS_SUCCESS, STATUS_SUCCESS) ? Step::Finished : Step::Kept;
    }
}

EmulatedBus::State::Step EmulatedBus::State::stepOut(EmulatedPort& port, EmulatedEndpoint& ep, EmulatedTransfer& t) {
    for (;;) {
        // A zero-length OUT transfer sends one empty packet: n is 0, the span may be null, and
        // done==length then finishes it.
        std::uint32_t n = std::min<std::uint32_t>(ep.maxPacket, t.length - t.done);
        Handshake h = port.function->out(ep.address, {t.buffer ? t.buffer + t.done : nullptr, n});
        // On a Nak `done` is unchanged, so the same packet is offered again on the next service.
        if (h == Handshake::Nak) return Step::Waiting;
        if (h == Handshake::Stall) {
            ep.halted = true;
            return finish(t, USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL) ? Step::Finished : Step::Kept;
        }
        t.done += n;
        if (t.done == t.length) return finish(t, USBD_STATUS_SUCCESS, STATUS_SUCCESS) ? Step::Finished : Step::Kept;
    }
}

// Moves packets on every endpoint until nothing more can move, and notes when a refused
// endpoint is next worth asking.
void EmulatedBus::State::service() {
    // The whole sweep repeats while any transfer finished, because one finishing may let a
    // function accept on another endpoint. retryAt is rebuilt on each sweep, so only the Naks of
    // the last sweep set it.
    for (bool progress = true; progress;) {
        progress = false;
        retryAt.reset();
        for (auto& [number, p] : bus.ports()) {
            EmulatedPort& port = emulated(*p);
            if (!port.present) continue;
            for (auto& [address, ep] : port.endpoints) {
                // A halted endpoint waits for resetPipe. A front transfer that the cancel routine
                // owns blocks its endpoint until cancelQueued erases it.
                if (ep.halted || ep.queue.empty() || ep.queue.front().claimedByCancel) continue;
                EmulatedTransfer& t = ep.queue.front();
                Step s = (address & USB_ENDPOINT_DIRECTION_IN) ? stepIn(port, ep, t) : stepOut(port, ep, t);
                if (s == Step::Finished) {
                    ep.queue.pop_front();
                    progress = true;
                } else if (s == Step::Waiting) {
                    // Kept counts as neither progress nor a retry; the wake from cancelQueued runs
                    // service again.
                    retryAfter(port.function->nakFor(address));
                }
            }
        }
    }
}

void EmulatedBus::State::run() {
    // A refused endpoint is due at a frame's end: the kernel's default timer slack would add
    // its 50 µs to every such wait.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    Lock lock(bus.mutex());
    while (!stopping) {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job(lock);
        }
        service();
        if (!completions.empty()) {
            std::vector<Completion> ready;
            ready.swap(completions);
            // While `holding` is set, completions collect in `held` instead of being completed
            // here.
            if (holding) {
                held.insert(held.end(), ready.begin(), ready.end());
            } else {
                // IoCompleteRequest runs without the bus lock because a completion routine can
                // submit a new request. accept then takes the bus mutex.
                lock.unlock();
                IrqlScope dispatch(DISPATCH_LEVEL);
                for (auto& c : ready) IoCompleteRequest(c.irp, IO_NO_INCREMENT);
                lock.lock();
            }
            continue;  // completions may have sent new requests
        }
        if (!jobs.empty()) continue;
        // Before sleeping, the thread spins briefly for the next job.
        if (spinForWork(lock)) continue;
        auto ready = [this] { return !jobs.empty() || !completions.empty() || stopping; };
        // With a due Nak, the wait ends at retryAt so service asks that endpoint again. Without
        // one, only a job, a completion or stopping wakes the thread.
        if (retryAt)
            wake.wait_until(lock, *retryAt, ready);
        else
            wake.wait(lock, ready);
    }
}

// Keeps the earliest due time. Naks of 1 ms and 250 µs give now+250 µs. kUntilTheHostMoves adds no
// time, so such an endpoint is asked again only after the next job.
void EmulatedBus::State::retryAfter(std::chrono::nanoseconds wait) {
    if (wait == Function::kUntilTheHostMoves) return;
    const auto at = std::chrono::steady_clock::now() + wait;
    if (!retryAt || at < *retryAt) retryAt = at;
}

// A host controller's next request usually follows within microseconds (the caller
// reads right after it wrote); a short spin saves the sleep and wake of a thread. It
// ends early when a refused endpoint is due.
bool EmulatedBus::State::spinForWork(Lock& lock) {
    // The spin lasts at most 50 µs, or less when a retry is due sooner. The lock is released for
    // each pause so other threads can post.
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    if (retryAt && *retryAt < until) until = *retryAt;
    while (std::chrono::steady_clock::now() < until) {
        lock.unlock();
        kernel::spinPause();
        lock.lock();
        if (!jobs.empty() || !completions.empty() || stopping) return true;
    }
    return false;
}

void EmulatedBus::State::post(std::function<void(Lock&)> job) {
    {
        Lock lock(bus.mutex());
        jobs.push_back(std::move(job));
    }
    // The controller is woken after the lock is released.
    wake.notify_one();
}

// Blocks the caller until `job` has run on the controller thread with the bus lock held. The
// locals it captures by reference stay alive because the caller waits. Called from a job on the
// controller thread, it would wait forever.
void EmulatedBus::State::runOnController(const std::function<void()>& job) {
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    post([&](Lock&) {
        job();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

// ---------- requests ----------

void EmulatedBus::State::accept(int number, Irp* irp, std::uint32_t code, void* argument) {
    // The URB is logged at submission, on the caller's thread, so the log follows submit order
    // before the controller serves the request.
    if (code == IOCTL_INTERNAL_USB_SUBMIT_URB) {
        Lock lock(bus.mutex());
        if (BusPort* port = bus.port(number)) logUrb(*port, static_cast<Urb*>(argument));
    }
    // Requests are served on the controller thread in the order they were posted.
    post([this, number, irp, code, argument](Lock& lock) { bus.serve(number, irp, code, argument, lock); });
}

// A handle names the port, its configuration and the endpoint; in 32 bits the port's
// and the configuration's numbers are shorter.
namespace {
// Handle layout on 64-bit: uid in bits 32–63, generation in bits 8–31, endpoint address in bits
// 0–7. On 32-bit: an 8-bit uid in bits 24–31 and a 16-bit generation in bits 8–23. For uid 3,
// generation 5 and address 0x81 on 64-bit, the handle is 0x0000000300000581.
constexpr unsigned uidShift = sizeof(std::uintptr_t) == 8 ? 32 : 24;
constexpr std::uintptr_t generationMask = (std::uintptr_t(1) << (uidShift - 8)) - 1;
constexpr std::uintptr_t uidMask = sizeof(std::uintptr_t) == 8 ? 0xFFFFFFFF : 0xFF;

void* handleOf(const EmulatedPort& port, std::uintptr_t low) {
    // `low` holds either the generation and endpoint, 0x100 plus an interface number, or 0x200 for
    // the configuration.
    return reinterpret_cast<void*>((std::uintptr_t(port.uid) & uidMask) << uidShift | low);
}
}  // namespace

void* EmulatedBus::State::pipeHandle(const EmulatedPort& port, std::uint8_t address) {
    // selectConfiguration increments the generation, so a pipe handle from an earlier selection no
    // longer matches.
    return handleOf(port, (port.generation & generationMask) << 8 | address);
}

EmulatedEndpoint* EmulatedBus::State::endpointOf(EmulatedPort& port, void* handle) {
    auto v = reinterpret_cast<std::uintptr_t>(handle);
    // The handle must carry this port's uid and its current generation; otherwise there is no
    // endpoint.
    if ((v >> uidShift) != (port.uid & uidMask) || ((v >> 8) & generationMask) != (port.generation & generationMask))
        return nullptr;
    // The low byte selects the endpoint; an address outside the current configuration gives
    // nullptr.
    auto it = port.endpoints.find(static_cast<std::uint8_t>(v & 0xFF));
    return it == port.endpoints.end() ? nullptr : &it->second;
}

// Uses the first injected failure for the endpoint. A count of 3 fails the next three transfers; a
// count of 1 or less fails one.
bool EmulatedBus::State::takeFailure(std::uint8_t endpoint, Status* status, UsbdStatus* usbd) {
    for (auto it = failures.begin(); it != failures.end(); ++it) {
        if (it->endpoint != endpoint) continue;
        *status = it->status;
        *usbd = it->usbd;
        if (--it->count <= 0) failures.erase(it);
        return true;
    }
    return false;
}

void EmulatedBus::State::logUrb(const BusPort& port, const Urb* urb) {
    UrbLogEntry e;
    e.function = urb->UrbHeader.Function;
    // Only the low byte is read, with no check of port or generation, so a stale handle still logs
    // its address.
    auto endpointOfHandle = [](void* handle) {
        return static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(handle) & 0xFF);
    };
    switch (e.function) {
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
    case URB_FUNCTION_ISOCH_TRANSFER:
        e.endpoint = endpointOfHandle(urb->UrbTransfer.PipeHandle);
        e.length = urb->UrbTransfer.TransferBufferLength;
        e.flags = urb->UrbTransfer.TransferFlags;
        break;
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
        e.endpoint = endpointOfHandle(urb->UrbPipeRequest.PipeHandle);
        break;
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        e.length = urb->UrbControlDescriptorRequest.TransferBufferLength;
        e.descriptorType = urb->UrbControlDescriptorRequest.DescriptorType;
        break;
    default:
        if (e.function >= URB_FUNCTION_VENDOR_DEVICE && e.function <= URB_FUNCTION_VENDOR_OTHER) {
            e.length = urb->UrbControlVendorClassRequest.TransferBufferLength;
            e.flags = urb->UrbControlVendorClassRequest.TransferFlags;
        }
    }
    e.power = port.power;
    // At the limit, the oldest half is dropped. With logLimit 1000, 500 entries go before the new
    // one is added.
    if (log.size() >= logLimit) log.erase(log.begin(), log.begin() + static_cast<long>(log.size() / 2));
    log.push_back(e);
}

namespace {

// Ends a queued transfer whose request was cancelled before it moved.
void cancelQueued(DeviceObject* pdo, Irp* cancelled) {
    // Searches every port for the cancelled IRP under the bus lock. If the transfer is no longer
    // queued, nothing is completed here.
    BusDriver& bus = BusDriver::of(pdo);
    auto& state = static_cast<EmulatedBus::State&>(bus.transport());
    {
        Lock lock(bus.mutex());
        for (auto& [number, p] : bus.ports())
            for (auto& [address, e] : static_cast<EmulatedPort&>(*p).endpoints)
                for (auto it = e.queue.begin(); it != e.queue.end(); ++it) {
                    if (it->irp != cancelled) continue;
                    it->urb->TransferBufferLength = it->done;
                    it->urb->Hdr.Status = USBD_STATUS_CANCELED;
                    state.end(cancelled, STATUS_CANCELLED, lock);
                    e.queue.erase(it);
                    // The iterator is invalid after the erase, so the goto leaves all three loops
                    // at once.
                    goto found;
                }
    found:;
    }
    state.wake.notify_one();
}

}  // namespace

void EmulatedBus::State::transfer(BusPort& p, Irp* irp, Urb* urb, Lock& lock) {
    EmulatedPort& port = emulated(p);
    UrbTransfer* u = &urb->UrbTransfer;
    EmulatedEndpoint* ep = endpointOf(port, u->PipeHandle);
    // Checks run in this order: handle, injected failure, halt, buffer, zero-length IN,
    // cancellation.
    if (!ep) return bus.endUrb(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE, lock);
    Status injected;
    UsbdStatus usbd;
    if (takeFailure(ep->address, &injected, &usbd)) {
        u->TransferBufferLength = 0;
        urb->UrbHeader.Status = usbd;
        // An injected failure is ended through end, which sets the IRP to the injected status
        // rather than through endUrb.
        return end(irp, injected, lock);
    }
    if (ep->halted) {
        u->TransferBufferLength = 0;
        return bus.endUrb(irp, urb, USBD_STATUS_ENDPOINT_HALTED, lock);
    }
    EmulatedTransfer t;
    t.irp = irp;
    t.urb = u;
    t.length = u->TransferBufferLength;
    t.buffer = transferBuffer(urb);
    if (t.length && !t.buffer) return bus.endUrb(irp, urb, USBD_STATUS_INVALID_PARAMETER, lock);
    // A zero-length IN transfer succeeds at once with nothing moved; a zero-length OUT transfer is
    // queued.
    if (t.length == 0 && (ep->address & USB_ENDPOINT_DIRECTION_IN))
        return bus.endUrb(irp, urb, USBD_STATUS_SUCCESS, lock);
    // The routine is set before Cancel is read. If the IRP was already cancelled and clearing the
    // routine succeeds, it ends here. If the cancel routine took it first, it waits on the bus
    // lock held here and then finds the transfer queued.
    IoSetCancelRoutine(irp, cancelQueued);
    if (irp->Cancel.load() && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        u->TransferBufferLength = 0;
        return bus.endUrb(irp, urb, USBD_STATUS_CANCELED, lock);
    }
    ep->queue.push_back(t);
}

void EmulatedBus::State::selectConfiguration(BusPort& p, Irp* irp, Urb* urb, Lock& lock) {
    EmulatedPort& port = emulated(p);
    auto& r = urb->UrbSelectConfiguration;
    // Transfers are cancelled, endpoints dropped and the generation raised before anything else. A
    // selection that fails afterwards leaves the port without endpoints, while `configuration`
    // keeps its old value.
    flushPort(port, USBD_STATUS_CANCELED);
    port.endpoints.clear();
    ++port.generation;
    if (!r.ConfigurationDescriptor) {
        port.configuration = 0;
        port.function->setConfiguration(0);
        r.ConfigurationHandle = nullptr;
        return bus.endUrb(irp, urb, USBD_STATUS_SUCCESS, lock);
    }
    // Configuration descriptor index 0 is used whatever the request names.
    std::vector<std::uint8_t> config = port.function->descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0);
    if (config.size() < sizeof(ConfigurationDescriptor)) return bus.endUrb(irp, urb, USBD_STATUS_STALL_PID, lock);
    std::map<std::uint8_t, EmulatedEndpoint> endpoints;
    InterfaceSelection how;
    how.interfaceHandle = [&](InterfaceDescriptor& d) { return handleOf(port, 0x100u | d.bInterfaceNumber); };
    how.pipeHandle = [&](EndpointDescriptor& e) {
        // Endpoints are built as selectInterfaces walks the descriptors. The type is the low two
        // bits of bmAttributes. The packet size is the low 11 bits of wMaxPacketSize: 0x1400 gives
        // 0x400, or 1024.
        EmulatedEndpoint& ep = endpoints[e.bEndpointAddress];
        ep.address = e.bEndpointAddress;
        ep.type = e.bmAttributes & 3;
        ep.maxPacket = static_cast<std::uint16_t>(e.wMaxPacketSize & 0x7FF);
        return pipeHandle(port, ep.address);
    };
    UsbdStatus status = selectInterfaces(urb, config, how);
    if (status != USBD_STATUS_SUCCESS) return bus.endUrb(irp, urb, status, lock);
    port.endpoints = std::move(endpoints);
    port.configuration = reinterpret_cast<ConfigurationDescriptor*>(config.data())->bConfigurationValue;
    port.function->setConfiguration(port.configuration);
    r.ConfigurationHandle = handleOf(port, 0x200u);
    bus.endUrb(irp, urb, USBD_STATUS_SUCCESS, lock);
}

void EmulatedBus::State::descriptor(BusPort& p, Irp* irp, Urb* urb, Lock& lock) {
    auto& r = urb->UrbControlDescriptorRequest;
    std::vector<std::uint8_t> d = emulated(p).function->descriptor(r.DescriptorType, r.Index, r.LanguageId);
    // A function with no such descriptor answers with a stall.
    bus.endUrb(irp, urb, d.empty() ? USBD_STATUS_STALL_PID : copyToUrb(urb, d), lock);
}

void EmulatedBus::State::abortPipe(BusPort& p, Irp* irp, Urb* urb, Lock& lock) {
    EmulatedEndpoint* ep = endpointOf(emulated(p), urb->UrbPipeRequest.PipeHandle);
    if (!ep) return bus.endUrb(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE, lock);
    // Aborting cancels queued transfers but keeps the halt; resetPipe clears the halt without
    // cancelling anything.
    flushEndpoint(*ep, USBD_STATUS_CANCELED);
    bus.endUrb(irp, urb, USBD_STATUS_SUCCESS, lock);
}

void EmulatedBus::State::resetPipe(BusPort& p, Irp* irp, Urb* urb, Lock& lock) {
    EmulatedEndpoint* ep = endpointOf(emulated(p), urb->UrbPipeRequest.PipeHandle);
    if (!ep) return bus.endUrb(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE, lock);
    ep->halted = false;
    emulated(p).function->clearHalt(ep->address);
    bus.endUrb(irp, urb, USBD_STATUS_SUCCESS, lock);
}

void EmulatedBus::State::frameNumber(BusPort&, Irp* irp, Urb* urb, Lock& lock) {
    urb->UrbGetCurrentFrameNumber.FrameNumber = frame();
    bus.endUrb(irp, urb, USBD_STATUS_SUCCESS, lock);
}

void EmulatedBus::State::control(BusPort& p, Irp* irp, Urb* urb, const SetupPacket& setup, Lock& lock) {
    auto& r = urb->UrbControlVendorClassRequest;
    // Bit 7 of bmRequestType gives the direction. OUT data is copied to the function; IN data
    // comes back from it.
    bool in = (setup.bmRequestType & 0x80) != 0;
    std::uint8_t* buffer = transferBuffer(urb);
    std::vector<std::uint8_t> data;
    if (!in && buffer) data.assign(buffer, buffer + r.TransferBufferLength);
    if (emulated(p).function->control(setup, data) != Handshake::Ack) {
        r.TransferBufferLength = 0;
        return bus.endUrb(irp, urb, USBD_STATUS_STALL_PID, lock);
    }
    bus.endUrb(irp, urb, in ? copyToUrb(urb, data) : USBD_STATUS_SUCCESS, lock);
}

void EmulatedBus::State::isochronous(BusPort& p, Irp* irp, Urb* urb, Lock& lock) {
    EmulatedPort& port = emulated(p);
    auto& r = urb->UrbIsochronousTransfer;
    EmulatedEndpoint* ep = endpointOf(port, r.PipeHandle);
    if (!ep || ep->type != USB_ENDPOINT_TYPE_ISOCHRONOUS)
        return bus.endUrb(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE, lock);
    std::uint32_t now = frame();
    // Without ASAP the start must lie within 1024 frames of now. At now=5000, StartFrame 3976
    // through 6024 is accepted and 3975 is refused.
    if (r.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) {
        r.StartFrame = now;
    } else if (r.StartFrame + 1024 < now || r.StartFrame > now + 1024) {
        return bus.endUrb(irp, urb, USBD_STATUS_BAD_START_FRAME, lock);
    }
    std::uint8_t* buffer = transferBuffer(urb);
    std::uint32_t total = 0;
    r.ErrorCount = 0;
    // All packets are moved in one pass with no Nak wait. An IN Nak gives a packet of length 0, a
    // longer IN packet is cut to its room, and the OUT handshake is ignored.
    for (std::uint32_t i = 0; i < r.NumberOfPackets; ++i) {
        IsoPacketDescriptor* packetAt = isoPacketAt(&r, i);
        std::uint32_t next = i + 1 < r.NumberOfPackets ? isoPacketAt(&r, i + 1)->Offset : r.TransferBufferLength;
        // Room is the gap to the next offset, or to the buffer's end for the last packet. Offsets
        // 0 and 192 with length 400 give 192 and 208.
        std::uint32_t room = next - packetAt->Offset;
        packetAt->Status = USBD_STATUS_SUCCESS;
        if (ep->address & USB_ENDPOINT_DIRECTION_IN) {
            std::vector<std::uint8_t> packet;
            std::uint32_t n = 0;
            if (port.function->in(ep->address, packet) == Handshake::Ack) {
                n = std::min<std::uint32_t>(room, static_cast<std::uint32_t>(packet.size()));
                if (n) std::memcpy(buffer + packetAt->Offset, packet.data(), n);
            }
            packetAt->Length = n;
            total += n;
        } else {
            port.function->out(ep->address, {buffer + packetAt->Offset, room});
            total += room;
        }
    }
    r.TransferBufferLength = total;
    bus.endUrb(irp, urb, USBD_STATUS_SUCCESS, lock);
}

void EmulatedBus::State::resetPort(BusPort& p, Irp* irp, Lock& lock) {
    EmulatedPort& port = emulated(p);
    // Transfers are cancelled and halts cleared, but endpoints and the generation are kept, so
    // pipe handles stay valid across the reset.
    flushPort(port, USBD_STATUS_CANCELED);
    port.function->reset();
    port.function->setConfiguration(port.configuration);  // the bus restores it
    for (auto& [address, ep] : port.endpoints) ep.halted = false;
    end(irp, STATUS_SUCCESS, lock);
}

void EmulatedBus::State::cyclePort(BusPort& port) {
    // The cycle runs on a helper thread that is not waited for here.
    helpers.emplace_back([this, number = port.number] { cycle(number); });
}

}  // namespace usb
