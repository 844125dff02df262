// The emulated bus, driven with URBs straight at its device object.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <thread>

#include "kernel/host.h"
#include "kernel/pool.h"
#include "test_function.h"
#include "usb/emulated_bus.h"

namespace ut {
namespace {

using namespace kernel;
using namespace usb;

// Completion record shared between the test thread and whichever thread finishes the IRP: the flag
// plus the IRQL and thread id at completion, written under the mutex and announced on cv. The
// onFinished lambda holds its own shared_ptr to it, so the record stays alive however the Async is
// copied.
struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Irql level = PASSIVE_LEVEL;
    std::thread::id thread;
};

// An IRP in flight and its completion record; wait frees the IRP and clears the pointer, so each
// Async is waited on once.
struct Async {
    Irp* irp = nullptr;
    std::shared_ptr<Done> done;
};

// Each test starts with fn plugged into a port of a fresh EmulatedBus, and sends its requests to
// pdo, that port's device object.
class Bus : public ::testing::Test {
protected:
    void SetUp() override { plugIn(); }

    void plugIn(PortOptions options = {}) {
        port = bus.plug(fn, options);
        pdo = bus.pdo(port);
    }

    // Sends an internal device control IRP to pdo the way a driver above it would: a host-origin
    // IRP sized to the device object's stack, with its code and argument in the next stack
    // location. Every request sent here is expected to pend; onFinished marks completion, and the
    // IRP stays allocated until wait frees it.
    Async post(std::uint32_t code, void* argument) {
        Async a{IoAllocateIrp(pdo->StackSize, false), std::make_shared<Done>()};
        a.irp->origin = Irp::Origin::Host;
        a.irp->onFinished = [d = a.done](Irp*) {
            std::lock_guard lock(d->mutex);
            d->done = true;
            d->level = KeGetCurrentIrql();
            d->thread = std::this_thread::get_id();
            d->cv.notify_all();
        };
        IoStackLocation* s = IoGetNextIrpStackLocation(a.irp);
        s->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        s->Parameters.DeviceIoControl.IoControlCode = code;
        s->Parameters.Others.Argument1 = argument;
        EXPECT_EQ(IoCallDriver(pdo, a.irp), STATUS_PENDING);
        return a;
    }
    Async post(Urb* urb) { return post(IOCTL_INTERNAL_USB_SUBMIT_URB, urb); }

    // Checks for completion without blocking.
    static bool finished(const Async& a) {
        std::lock_guard lock(a.done->mutex);
        return a.done->done;
    }
    // Blocks until onFinished has run, reads the status while still holding the lock, then frees
    // the IRP.
    static Status wait(Async& a) {
        std::unique_lock lock(a.done->mutex);
        a.done->cv.wait(lock, [&] { return a.done->done; });
        Status s = a.irp->IoStatus.Status;
        lock.unlock();
        IoFreeIrp(a.irp);
        a.irp = nullptr;
        return s;
    }
    // A posted request waited on at once, so it behaves as a synchronous call.
    Status submit(Urb* urb) {
        Async a = post(urb);
        return wait(a);
    }
    // Waits until the controller has taken every request posted so far.
    void settle() { bus.runOnController([] {}); }

    // Reads the configuration descriptor into 600 bytes, builds a select request for its first
    // interface (-1 matches any number, class, subclass and protocol), sets each pipe's
    // MaximumTransferSize before the select is sent, and keeps pipe 0 as the out pipe and pipe 1
    // as the in pipe together with their information. The select URB is freed with ExFreePool once
    // its pipe data has been copied out.
    void configure(std::uint32_t maximumTransfer = 4096) {
        std::vector<std::uint8_t> config(600);
        Urb urb;
        UsbBuildGetDescriptorRequest(&urb, sizeof(UrbControlDescriptorRequest), USB_CONFIGURATION_DESCRIPTOR_TYPE,
                                     0, 0, config.data(), nullptr, static_cast<std::uint32_t>(config.size()), nullptr);
        ASSERT_EQ(submit(&urb), STATUS_SUCCESS);
        auto* cd = reinterpret_cast<ConfigurationDescriptor*>(config.data());
        // The interface list ends with an all-null entry.
        InterfaceListEntry list[2] = {{USBD_ParseConfigurationDescriptorEx(cd, cd, 0, -1, -1, -1, -1), nullptr},
                                      {nullptr, nullptr}};
        ASSERT_NE(list[0].InterfaceDescriptor, nullptr);
        Urb* select = USBD_CreateConfigurationRequestEx(cd, list);
        for (std::uint32_t i = 0; i < list[0].Interface->NumberOfPipes; ++i)
            pipeAt(list[0].Interface, i)->MaximumTransferSize = maximumTransfer;
        ASSERT_EQ(submit(select), STATUS_SUCCESS);
        info = *pipeAt(list[0].Interface, 0);
        outPipe = pipeAt(list[0].Interface, 0)->PipeHandle;
        inPipe = pipeAt(list[0].Interface, 1)->PipeHandle;
        inInfo = *pipeAt(list[0].Interface, 1);
        ExFreePool(select);
    }

    // Fills a bulk transfer URB covering the whole buffer, with the given direction and
    // short-transfer flags.
    void bulk(Urb* urb, PipeHandle pipe, std::vector<std::uint8_t>& buffer, std::uint32_t flags) {
        UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(UrbBulkOrInterruptTransfer), pipe, buffer.data(), nullptr,
                                               static_cast<std::uint32_t>(buffer.size()), flags, nullptr);
    }

    // Sends a URB that names only a pipe, such as a reset or an abort.
    Status pipeRequest(std::uint16_t function, PipeHandle pipe) {
        Urb urb{};
        urb.UrbPipeRequest.Hdr.Length = sizeof(UrbPipeRequest);
        urb.UrbPipeRequest.Hdr.Function = function;
        urb.UrbPipeRequest.PipeHandle = pipe;
        return submit(&urb);
    }

    // Constructed with 64, which the configuration test reads back as the pipes' maximum packet
    // size.
    TestFunction fn{64};
    EmulatedBus bus;
    EmulatedBus::PortId port = 0;
    DeviceObject* pdo = nullptr;
    // Filled by configure; these pipe handles no longer work once another configuration is
    // selected, as the first test shows.
    PipeHandle outPipe = nullptr, inPipe = nullptr;
    PipeInformation info{}, inInfo{};
};

// A read into 521 bytes returns 521, yet the descriptor's header already reports the full 600-byte
// total length, which tells a caller how much to read again.
TEST_F(Bus, DescriptorsAreReadUpToTheBufferAndConfigurationSelectsPipes) {
    fn.configurationLength(600);
    std::vector<std::uint8_t> small(521);
    Urb urb;
    UsbBuildGetDescriptorRequest(&urb, sizeof(UrbControlDescriptorRequest), USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0,
                                 small.data(), nullptr, 521, nullptr);
    ASSERT_EQ(submit(&urb), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 521u);
    EXPECT_EQ(reinterpret_cast<ConfigurationDescriptor*>(small.data())->wTotalLength, 600);

    configure(65536);
    EXPECT_EQ(fn.configuration(), 1);
    EXPECT_EQ(info.EndpointAddress, 0x01);
    EXPECT_EQ(info.PipeType, UsbdPipeTypeBulk);
    EXPECT_EQ(info.MaximumPacketSize, 64);
    EXPECT_EQ(info.MaximumTransferSize, 65536u) << "the requested size is echoed";
    EXPECT_EQ(inInfo.EndpointAddress, 0x81);

    // Selecting no configuration leaves the function unconfigured (configuration 0).
    Urb none;
    UsbBuildSelectConfigurationRequest(&none, sizeof(UrbSelectConfiguration), nullptr);
    EXPECT_EQ(submit(&none), STATUS_SUCCESS);
    EXPECT_EQ(fn.configuration(), 0);
    std::vector<std::uint8_t> data(8);
    Urb stale;
    bulk(&stale, inPipe, data, USBD_TRANSFER_DIRECTION_IN);
    EXPECT_EQ(submit(&stale), STATUS_INVALID_PARAMETER) << "pipes of an old configuration are gone";
}

TEST_F(Bus, InTransfersEndOnAFullBufferAShortPacketOrAZeroLengthPacket) {
    configure();
    // An IN transfer ends at the first of these: a full buffer (two 64-byte packets into 128 gives
    // 128), a short packet (64 then 10 gives 74 out of 512), or a zero-length packet (64 then
    // empty gives 64). A 64-byte packet into 32 bytes of room is an overrun that reports 0 bytes.
    struct Case {
        std::vector<std::vector<std::uint8_t>> packets;
        std::uint32_t room;
        Status status;
        std::uint32_t got;
    } cases[] = {
        {{std::vector<std::uint8_t>(64, 1), std::vector<std::uint8_t>(64, 2)}, 128, STATUS_SUCCESS, 128},
        {{std::vector<std::uint8_t>(64, 1), std::vector<std::uint8_t>(10, 2)}, 512, STATUS_SUCCESS, 74},
        {{std::vector<std::uint8_t>(64, 1), {}}, 512, STATUS_SUCCESS, 64},
        {{std::vector<std::uint8_t>(64, 1)}, 32, STATUS_DATA_OVERRUN, 0},
    };
    for (auto& c : cases) {
        for (auto& p : c.packets) fn.queueIn(p);
        std::vector<std::uint8_t> buffer(c.room);
        Urb urb;
        bulk(&urb, inPipe, buffer, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
        EXPECT_EQ(submit(&urb), c.status) << c.room;
        EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, c.got) << c.room;
    }
    EXPECT_EQ(pipeRequest(URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, inPipe), STATUS_SUCCESS)
        << "an overrun halts the endpoint until its pipe is reset";
}

// After a stall the next transfer fails as ENDPOINT_HALTED even though a byte is queued; resetting
// the pipe clears the halt on endpoint 0x81, after which that byte arrives.
TEST_F(Bus, AStallFailsTransfersUntilThePipeIsReset) {
    configure();
    fn.stallIn(true);
    std::vector<std::uint8_t> buffer(64);
    Urb urb;
    bulk(&urb, inPipe, buffer, USBD_TRANSFER_DIRECTION_IN);
    EXPECT_EQ(submit(&urb), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
    fn.queueIn({7});
    bulk(&urb, inPipe, buffer, USBD_TRANSFER_DIRECTION_IN);
    EXPECT_EQ(submit(&urb), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_ENDPOINT_HALTED);
    EXPECT_EQ(pipeRequest(URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, inPipe), STATUS_SUCCESS);
    EXPECT_EQ(fn.clearedHalts(), (std::vector<std::uint8_t>{0x81}));
    bulk(&urb, inPipe, buffer, USBD_TRANSFER_DIRECTION_IN);
    EXPECT_EQ(submit(&urb), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 1u);
}

TEST_F(Bus, OutTransfersGoAsPacketsWithNoTrailingZeroLengthPacket) {
    configure();
    // Out transfers go as packets of at most 64 bytes: 100 gives 64 and 36, 128 gives two full
    // packets with no empty one after them, and a zero-length transfer with a null buffer still
    // sends one empty packet.
    struct Case {
        std::uint32_t length;
        std::vector<std::size_t> packets;
    } cases[] = {{0, {0}}, {100, {64, 36}}, {128, {64, 64}}};
    for (auto& c : cases) {
        std::size_t before = fn.outPackets().size();
        std::vector<std::uint8_t> buffer(c.length, 0x5A);
        Urb urb;
        bulk(&urb, outPipe, buffer, USBD_SHORT_TRANSFER_OK);
        if (c.length == 0) urb.UrbBulkOrInterruptTransfer.TransferBuffer = nullptr;
        EXPECT_EQ(submit(&urb), STATUS_SUCCESS);
        EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, c.length);
        auto packets = fn.outPackets();
        std::vector<std::size_t> sizes;
        for (std::size_t i = before; i < packets.size(); ++i) sizes.push_back(packets[i].size());
        EXPECT_EQ(sizes, c.packets) << c.length;
    }
}

// With nothing to read, the request is still pending after settle; once data is queued it
// completes on a thread other than the test's, at DISPATCH_LEVEL.
TEST_F(Bus, APendingReadCompletesFromTheControllerThreadAtDispatchLevel) {
    configure();
    std::vector<std::uint8_t> buffer(64);
    Urb urb;
    bulk(&urb, inPipe, buffer, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    Async a = post(&urb);
    settle();
    EXPECT_FALSE(finished(a)) << "no data: the request waits";
    fn.queueIn({1, 2, 3});
    auto done = a.done;
    EXPECT_EQ(wait(a), STATUS_SUCCESS);
    EXPECT_EQ(done->level, DISPATCH_LEVEL);
    EXPECT_NE(done->thread, std::this_thread::get_id());
    EXPECT_EQ(buffer[2], 3);
}

// A refused endpoint is asked again when the function says it is free, not each millisecond;
// one that waits for the host only when packets move.
TEST_F(Bus, ARefusedEndpointIsAskedAgainWhenTheFunctionSays) {
    using namespace std::chrono_literals;
    configure();
    const auto start = std::chrono::steady_clock::now();
    // The function refuses IN until 30 ms after start; the read must not finish sooner, and it is
    // asked exactly twice in that time.
    fn.inBusyUntil(start + 30ms);
    fn.queueIn({1, 2, 3});
    const int asked = fn.inAsks();
    std::vector<std::uint8_t> buffer(64);
    Urb urb;
    bulk(&urb, inPipe, buffer, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    EXPECT_EQ(submit(&urb), STATUS_SUCCESS);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_EQ(fn.inAsks() - asked, 2) << "asked at the request, then when it was free";

    // A second function, built with true as its second argument, on its own port; pdo is switched
    // to it so that configure and the URBs below go to its pipes, and its pending read ends up
    // holding the bytes sent on its out pipe.
    TestFunction echo(64, true);
    const EmulatedBus::PortId echoPort = bus.plug(echo);
    pdo = bus.pdo(echoPort);
    configure();
    Urb in;
    bulk(&in, inPipe, buffer, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    Async a = post(&in);
    // Waits up to ten seconds for the pending read to be asked at least once.
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         echo.inAsks() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(echo.inAsks(), 1);
    // Each job the controller takes may ask once more (the one that settles it, too); time
    // alone asks nothing, where each millisecond would have asked some twenty times.
    settle();
    const int askedBefore = echo.inAsks();
    std::this_thread::sleep_for(20ms);
    EXPECT_LE(echo.inAsks() - askedBefore, 1) << "nothing moved: not asked again";
    // An OUT transfer moves packets, and the pending read is answered with the same three bytes.
    std::vector<std::uint8_t> sent = {4, 5, 6};
    Urb out;
    bulk(&out, outPipe, sent, USBD_SHORT_TRANSFER_OK);
    EXPECT_EQ(submit(&out), STATUS_SUCCESS);
    EXPECT_EQ(wait(a), STATUS_SUCCESS);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 3), sent);
    bus.pull(echoPort);
}

// Two reads wait on the in pipe; cancelling the first ends it as STATUS_CANCELLED with
// USBD_STATUS_CANCELED in its URB, and aborting the pipe ends the second the same way.
TEST_F(Bus, CancelAndAbortEndPendingReads) {
    configure();
    std::vector<std::uint8_t> a(64), b(64);
    Urb ua, ub;
    bulk(&ua, inPipe, a, USBD_TRANSFER_DIRECTION_IN);
    bulk(&ub, inPipe, b, USBD_TRANSFER_DIRECTION_IN);
    Async first = post(&ua);
    Async second = post(&ub);
    settle();
    EXPECT_TRUE(IoCancelIrp(first.irp));
    EXPECT_EQ(wait(first), STATUS_CANCELLED);
    EXPECT_EQ(ua.UrbHeader.Status, USBD_STATUS_CANCELED);
    EXPECT_EQ(pipeRequest(URB_FUNCTION_ABORT_PIPE, inPipe), STATUS_SUCCESS);
    EXPECT_EQ(wait(second), STATUS_CANCELLED);

    // Built by hand, without post, so that IoCallDriver's result goes unchecked; the IRP, already
    // marked cancelled, still ends as cancelled through onFinished.
    Urb uc;
    bulk(&uc, inPipe, a, USBD_TRANSFER_DIRECTION_IN);
    Irp* irp = IoAllocateIrp(pdo->StackSize, false);
    irp->Cancel = true;  // cancelled before it reaches the bus
    auto done = std::make_shared<Done>();
    irp->origin = Irp::Origin::Host;
    irp->onFinished = [done](Irp*) {
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    };
    IoStackLocation* s = IoGetNextIrpStackLocation(irp);
    s->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    s->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    s->Parameters.Others.Argument1 = &uc;
    IoCallDriver(pdo, irp);
    Async late{irp, done};
    EXPECT_EQ(wait(late), STATUS_CANCELLED);
}

// The first OUT transfer on endpoint 0x01 after injectFailure fails with STATUS_IO_TIMEOUT and
// moves 0 bytes, while the next one succeeds. After holdCompletions, a finished request is kept:
// settle shows one held and the IRP unfinished until releaseCompletions. The log, begun at
// clearUrbLog, holds both transfers with the failed one first.
TEST_F(Bus, TheLogHeldCompletionsAndInjectedFailuresServeTests) {
    configure();
    bus.clearUrbLog();
    bus.injectFailure(0x01, STATUS_IO_TIMEOUT, USBD_STATUS_STALL_PID);
    std::vector<std::uint8_t> buffer(100, 1);
    Urb urb;
    bulk(&urb, outPipe, buffer, USBD_SHORT_TRANSFER_OK);
    EXPECT_EQ(submit(&urb), STATUS_IO_TIMEOUT);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 0u);
    bus.holdCompletions();
    bulk(&urb, outPipe, buffer, USBD_SHORT_TRANSFER_OK);
    Async held = post(&urb);
    settle();
    EXPECT_EQ(bus.heldCompletions(), 1u);
    EXPECT_FALSE(finished(held));
    bus.releaseCompletions();
    EXPECT_EQ(wait(held), STATUS_SUCCESS);
    auto log = bus.urbLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].function, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    EXPECT_EQ(log[0].endpoint, 0x01);
    EXPECT_EQ(log[0].length, 100u);
    EXPECT_EQ(log[0].flags, USBD_SHORT_TRANSFER_OK);
}

// The port reads connected and enabled; a port reset reaches the function once and leaves its
// configuration as it was.
TEST_F(Bus, PortRequestsFrameNumbersAndVendorRequests) {
    configure();
    std::uint32_t status = 0;
    Async a = post(IOCTL_INTERNAL_USB_GET_PORT_STATUS, &status);
    EXPECT_EQ(wait(a), STATUS_SUCCESS);
    EXPECT_EQ(status, USBD_PORT_CONNECTED | USBD_PORT_ENABLED);
    Async r = post(IOCTL_INTERNAL_USB_RESET_PORT, nullptr);
    EXPECT_EQ(wait(r), STATUS_SUCCESS);
    EXPECT_EQ(fn.resets(), 1);
    EXPECT_EQ(fn.configuration(), 1) << "a port reset keeps the configuration";

    Urb frame{};
    frame.UrbGetCurrentFrameNumber.Hdr.Length = sizeof(UrbFrameNumber);
    frame.UrbGetCurrentFrameNumber.Hdr.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
    EXPECT_EQ(submit(&frame), STATUS_SUCCESS);
    // The URB's frame number is taken before the bus's own is read, so it can only be equal or
    // lower.
    EXPECT_LE(frame.UrbGetCurrentFrameNumber.FrameNumber, bus.frameNumber());

    // A vendor IN request to the function returns the four bytes 1, 2, 3, 4.
    std::vector<std::uint8_t> data(4);
    Urb vendor;
    UsbBuildVendorRequest(&vendor, URB_FUNCTION_VENDOR_DEVICE, sizeof(UrbControlVendorOrClassRequest),
                          USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0, 1, 0, 0, data.data(), nullptr, 4,
                          nullptr);
    EXPECT_EQ(submit(&vendor), STATUS_SUCCESS);
    EXPECT_EQ(vendor.UrbControlVendorClassRequest.TransferBufferLength, 4u);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    UsbBuildVendorRequest(&vendor, URB_FUNCTION_VENDOR_DEVICE, sizeof(UrbControlVendorOrClassRequest),
                          USBD_TRANSFER_DIRECTION_IN, 0, 1, 0, 0, nullptr, nullptr, 4, nullptr);
    EXPECT_EQ(submit(&vendor), STATUS_INVALID_PARAMETER) << "an answer with nowhere to go";
    UsbBuildVendorRequest(&vendor, URB_FUNCTION_CLASS_DEVICE, sizeof(UrbControlVendorOrClassRequest), 0, 0, 1, 0, 0,
                          nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(submit(&vendor), STATUS_UNSUCCESSFUL) << "the function stalls class requests";
}

// Pulling the port while a read waits fails that read with STATUS_DEVICE_NOT_CONNECTED and
// USBD_STATUS_DEVICE_GONE; plugIn afterwards gives a new device object.
TEST_F(Bus, PullingFailsOutstandingAndLaterRequests) {
    configure();
    std::vector<std::uint8_t> buffer(64);
    Urb urb;
    bulk(&urb, inPipe, buffer, USBD_TRANSFER_DIRECTION_IN);
    Async a = post(&urb);
    settle();
    bus.pull(port);
    EXPECT_EQ(wait(a), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(bus.pdo(port), nullptr) << "without a stack above it, the device object went at once";
    plugIn();
    EXPECT_NE(pdo, nullptr);
}

// Completion record for power IRPs, filled by wakeDone; the status stays STATUS_PENDING until
// then.
struct WakeResult {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Status status = STATUS_PENDING;
};

// Completion callback in PoRequestPowerIrp's form: context is the WakeResult, and the status is
// copied from the IRP's IoStatus.
void wakeDone(DeviceObject*, std::uint8_t, PowerState, void* context, IoStatusBlock* io) {
    auto* r = static_cast<WakeResult*>(context);
    std::lock_guard lock(r->mutex);
    r->done = true;
    r->status = io->Status;
    r->cv.notify_all();
}

// Blocks without a time limit until wakeDone has run.
Status waitFor(WakeResult& r) {
    std::unique_lock lock(r.mutex);
    r.cv.wait(lock, [&] { return r.done; });
    return r.status;
}

// Capabilities map S3 to D2, wake from S3, and give the port as Address; a query whose Version is
// 0 is refused.
TEST_F(Bus, CapabilitiesPowerAndWaitWakeWithARemoteWake) {
    DeviceCapabilities caps;
    EXPECT_EQ(pnp::sendPnp(pdo, IRP_MN_QUERY_CAPABILITIES, &caps), STATUS_SUCCESS);
    EXPECT_EQ(caps.DeviceState[PowerSystemSleeping3], PowerDeviceD2);
    EXPECT_EQ(caps.SystemWake, PowerSystemSleeping3);
    EXPECT_EQ(caps.Address, static_cast<std::uint32_t>(port));
    caps.Version = 0;
    EXPECT_EQ(pnp::sendPnp(pdo, IRP_MN_QUERY_CAPABILITIES, &caps), STATUS_UNSUCCESSFUL);

    WakeResult set;
    PowerState d2;
    d2.DeviceState = PowerDeviceD2;
    PoRequestPowerIrp(pdo, IRP_MN_SET_POWER, d2, wakeDone, &set, nullptr);
    EXPECT_EQ(waitFor(set), STATUS_SUCCESS);
    EXPECT_EQ(bus.devicePower(port), PowerDeviceD2);

    // Only one wait-wake is armed at a time: a second gets STATUS_DEVICE_BUSY, a remote wake ends
    // the first with success and leaves nothing armed, and a third, handed back through the last
    // argument, ends as cancelled once it is cancelled.
    WakeResult wake, second, cancelled;
    PowerState s3;
    s3.SystemState = PowerSystemSleeping3;
    PoRequestPowerIrp(pdo, IRP_MN_WAIT_WAKE, s3, wakeDone, &wake, nullptr);
    EXPECT_TRUE(bus.waitWakePending(port));
    PoRequestPowerIrp(pdo, IRP_MN_WAIT_WAKE, s3, wakeDone, &second, nullptr);
    EXPECT_EQ(waitFor(second), STATUS_DEVICE_BUSY);
    EXPECT_TRUE(bus.remoteWake(port));
    EXPECT_EQ(waitFor(wake), STATUS_SUCCESS);
    EXPECT_FALSE(bus.remoteWake(port)) << "nothing is armed any more";

    Irp* armed = nullptr;
    PoRequestPowerIrp(pdo, IRP_MN_WAIT_WAKE, s3, wakeDone, &cancelled, &armed);
    EXPECT_TRUE(IoCancelIrp(armed));
    EXPECT_EQ(waitFor(cancelled), STATUS_CANCELLED);
}

// A wait-wake marked cancelled before it reaches the bus ends as cancelled without being armed;
// onFinished frees the IRP itself, since nothing here waits on it through wait.
TEST_F(Bus, AWaitWakeCancelledOnItsWayEndsAtOnce) {
    WakeResult result;
    Irp* irp = IoAllocateIrp(pdo->StackSize, false);
    irp->origin = Irp::Origin::Host;
    irp->onFinished = [&result](Irp* done) {
        wakeDone(nullptr, IRP_MN_WAIT_WAKE, PowerState{}, &result, &done->IoStatus);
        IoFreeIrp(done);
    };
    IoStackLocation* s = IoGetNextIrpStackLocation(irp);
    s->MajorFunction = IRP_MJ_POWER;
    s->MinorFunction = IRP_MN_WAIT_WAKE;
    s->Parameters.WaitWake.PowerState = PowerSystemSleeping3;
    irp->Cancel = true;  // its owner cancelled it before it arrived
    IoCallDriver(pdo, irp);
    EXPECT_EQ(waitFor(result), STATUS_CANCELLED);
    EXPECT_FALSE(bus.waitWakePending(port));
}

TEST_F(Bus, RefusedDevicePowerRequestsFailAndLeaveThePowerAlone) {
    PowerState d2;
    d2.DeviceState = PowerDeviceD2;
    // For query and then set power, a refusal status fails the request with that status and leaves
    // the device at D0; setting the refusal to STATUS_SUCCESS lets the same request through. Only
    // the accepted set-power moves the device, which the check after the loop sees as D2.
    for (std::uint8_t minor : {IRP_MN_QUERY_POWER, IRP_MN_SET_POWER}) {
        bus.refuseDevicePower(port, minor, STATUS_DEVICE_NOT_READY);
        WakeResult refused, accepted;
        PoRequestPowerIrp(pdo, minor, d2, wakeDone, &refused, nullptr);
        EXPECT_EQ(waitFor(refused), STATUS_DEVICE_NOT_READY) << int(minor);
        EXPECT_EQ(bus.devicePower(port), PowerDeviceD0) << int(minor);
        bus.refuseDevicePower(port, minor, STATUS_SUCCESS);
        PoRequestPowerIrp(pdo, minor, d2, wakeDone, &accepted, nullptr);
        EXPECT_EQ(waitFor(accepted), STATUS_SUCCESS) << int(minor);
    }
    EXPECT_EQ(bus.devicePower(port), PowerDeviceD2);
}

}  // namespace
}  // namespace ut
