// The driver over a scripted USB function: configuration, pipes, segmented transfers,
// and plug and play with requests in flight.
#include <atomic>
#include <thread>

#include "fixture.h"
#include "test_function.h"

namespace drv {
namespace {

using ut::TestFunction;

// Fills n bytes counting up from seed and wrapping modulo 256, so bytes(3, 250) is {250, 251, 252}
// and bytes(300) passes 255 and starts again at 0. Each test gets data in which a dropped or
// reordered segment shows up in a comparison.
std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i);
    return v;
}

TEST_F(DriverTest, StartReadsTheDescriptorsAndSelectsTheFirstMatchingInterface) {
    TestFunction fn(64);
    fn.configurationLength(600);
    fn.interfaceClass(8, 2);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    std::vector<std::pair<std::uint8_t, std::uint32_t>> reads;
    for (auto& e : bus->urbLog())
        if (e.function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE) reads.emplace_back(e.descriptorType, e.length);
    // The device descriptor is read at its 18 bytes. The configuration descriptor is then read
    // twice: first at 521 bytes, which is shorter than its 600-byte total, and then at the full
    // 600.
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{1, 18}, {2, 521}, {2, 600}}));
    EXPECT_EQ(fn.configuration(), 1);
    // Only the first interface's pipes are in the table, so a name from the second interface gives
    // an invalid handle.
    EXPECT_TRUE(devices::open(path + "\\PIPE01").valid());
    EXPECT_FALSE(devices::open(path + "\\PIPE02").valid()) << "the second interface's pipes are not in the table";
    EXPECT_EQ(devices::lastError(), devices::errorInvalidHandle);
}

TEST_F(DriverTest, ASmallConfigurationIsReadOnce) {
    TestFunction fn(64);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    int reads = 0;
    // The bool adds 0 or 1, so this counts configuration-descriptor reads (type 2).
    for (auto& e : bus->urbLog()) reads += e.function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE && e.descriptorType == 2;
    EXPECT_EQ(reads, 1);
}

TEST_F(DriverTest, NoMatchingInterfaceFailsTheStart) {
    // The function offers class 8 while the registry asks for 255. The start fails, and no reader
    // interface is left to enumerate.
    registry::set(hardwareId, "TargetInterfaceClass", registry::dword(255));
    TestFunction fn(64);
    fn.interfaceClass(8);
    EXPECT_EQ(plug(fn), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(devices::enumerateInterfaces(devices::ReaderInterfaceClass).empty());
}

// The interface is registered and enabled last, so a failure there leaves no device
// object attached and no interface behind.
TEST_F(DriverTest, AnInterfaceThatCannotBeRegisteredLeavesNothingBehind) {
    // Allocations under the "IoSl" tag are made to fail, so registering the interface runs out of
    // memory. The failures are cleared before the checks, so later allocations behave normally.
    pool::failAllocations(makeTag("IoSl"), 0, 1);
    TestFunction fn(64);
    EXPECT_EQ(plug(fn), STATUS_INSUFFICIENT_RESOURCES);
    pool::clearFailures();
    EXPECT_TRUE(devices::enumerateInterfaces(devices::ReaderInterfaceClass).empty());
    EXPECT_EQ(driver->DeviceObject, nullptr);
    // The bus's device being the top of the stack again shows the driver's device was detached.
    EXPECT_EQ(pnp::topOfStack(pdo()), pdo()) << "detached from the bus's device";
}

// Writes `length` bytes on PIPE00 with these registry values and gives the OUT
// segment lengths that reached the bus.
struct SegmentCase {
    // Message printed when the expected segments differ from what reached the bus.
    const char* what;
    // Registry name and value pairs set under hardwareId before the function is plugged in.
    std::vector<std::pair<std::string, registry::Value>> values;
    std::size_t length;
    // Expected lengths of the OUT transfers to endpoint 0x01, in the order they reached the bus.
    std::vector<std::uint32_t> segments;
};

class OutSegments : public DriverTest, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(OutSegments, FollowTheRegistryValues) {
    const SegmentCase& c = GetParam();
    for (auto& [name, value] : c.values) registry::set(hardwareId, name, value);
    TestFunction fn(64);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    devices::Handle out = devices::open(path + "\\PIPE00");
    // The log is cleared after plugging, so only the write's transfers are counted.
    bus->clearUrbLog();
    auto data = bytes(c.length);
    EXPECT_EQ(devices::write(out, data.data(), data.size()), static_cast<long>(c.length));
    std::vector<std::uint32_t> segments;
    for (auto& e : transfers(0x01)) segments.push_back(e.length);
    EXPECT_EQ(segments, c.segments) << c.what;
    // The function must receive every byte in order, so however the write is split, nothing is
    // lost or duplicated.
    EXPECT_EQ(fn.outBytes(), data);
}

// Worked cases with 64-byte packets. With the defaults, 8192 bytes go as 4096 + 4096. A maximum of
// 0 still moves 100 bytes as 64 + 36. A segment size of 100 becomes 128, the next multiple of 64
// above it, so 300 bytes go as 128 + 128 + 44. An exact multiple adds no trailing empty transfer.
INSTANTIATE_TEST_SUITE_P(
    Registry, OutSegments,
    ::testing::Values(
        SegmentCase{"defaults", {}, 8192, {4096, 4096}},
        // "4096" in UTF-16: the bytes '4', 0, '0', 0 make 3,145,780.
        SegmentCase{"a text value gives its first four bytes", {{"MaximumTransferSize", registry::text("4096")}}, 8192, {8192}},
        SegmentCase{"a short value is not a number", {{"MaximumTransferSize", registry::binary({0, 1})}}, 8192, {4096, 4096}},
        SegmentCase{"data beyond the reader's buffer are not read",
                    {{"MaximumTransferSize", registry::binary(std::vector<std::uint8_t>(40, 1))}}, 8192, {4096, 4096}},
        SegmentCase{"a maximum of 0 still moves data", {{"MaximumTransferSize", registry::dword(0)}}, 100, {64, 36}},
        SegmentCase{"segment size value", {{"EP1_SegmentSize", registry::dword(100)}}, 300, {128, 128, 44}},
        SegmentCase{"binary data give their first four bytes", {{"EP1_SegmentSize", registry::binary({100, 0, 0, 0, 9})}}, 300, {128, 128, 44}},
        SegmentCase{"an exact multiple sends nothing more", {{"EP1_SegmentSize", registry::dword(64)}}, 128, {64, 64}},
        SegmentCase{"an empty write is one empty transfer", {}, 0, {0}}));

TEST_F(DriverTest, InSegmentsAreOnePacketAtFullAndHighSpeed) {
    for (std::uint16_t packet : {64, 512}) {
        // The block written on PIPE00 is read back whole on PIPE01, so the read's segment count
        // can be checked against the packet size.
        TestFunction fn(packet, true);
        ASSERT_EQ(plug(fn), STATUS_SUCCESS);
        devices::Handle in = devices::open(path + "\\PIPE01");
        devices::Handle out = devices::open(path + "\\PIPE00");
        auto block = bytes(16384, 3);
        ASSERT_EQ(devices::write(out, block.data(), block.size()), 16384);
        bus->clearUrbLog();
        std::vector<std::uint8_t> got(16384);
        EXPECT_EQ(devices::read(in, got.data(), got.size(), 10000), 16384);
        EXPECT_EQ(got, block);
        // With one packet per IN transfer, 16384 bytes take 256 transfers at 64-byte packets and
        // 32 at 512-byte packets.
        EXPECT_EQ(transfers(0x81).size(), 16384u / packet) << packet;
        in.close();
        out.close();
        // Handles are closed before the unplug, so the next iteration plugs a fresh function into
        // the same port.
        bus->pull(port);
    }
}

TEST_F(DriverTest, ReadsEndOnAShortSegmentAndZeroLengthReadsStayHome) {
    TestFunction fn(64);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    devices::Handle in = devices::open(path + "\\PIPE01");
    bus->clearUrbLog();
    std::vector<std::uint8_t> got(129);
    // A zero-length read returns 0 without sending any transfer to the bus.
    EXPECT_EQ(devices::read(in, got.data(), 0, 1000), 0);
    EXPECT_TRUE(transfers(0x81).empty());
    fn.queueIn(bytes(64));
    fn.queueIn(bytes(64));
    fn.queueIn(bytes(1));
    // 64 + 64 + 1 = 129 fills the buffer exactly, so the read ends after the third segment.
    EXPECT_EQ(devices::read(in, got.data(), 129, 1000), 129);
    EXPECT_EQ(transfers(0x81).size(), 3u) << "two full segments and one byte";
    fn.queueIn(bytes(64));
    fn.queueIn(bytes(10));
    // 64 + 10 = 74. The 10-byte segment is shorter than a packet, so the read stops there even
    // though 55 bytes of room remain.
    EXPECT_EQ(devices::read(in, got.data(), 129, 1000), 74) << "a short second segment ends the read";
}

TEST_F(DriverTest, AFailedSegmentResetsThePipeBeforeTheRequestCompletes) {
    TestFunction fn(64);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    devices::Handle in = devices::open(path + "\\PIPE01");
    std::vector<std::uint8_t> got(64);
    fn.stallIn(true);
    // A stalled IN endpoint fails the read. The halt on 0x81 must already be cleared when the
    // caller sees the failure.
    EXPECT_EQ(devices::read(in, got.data(), 64, 1000), -1);
    EXPECT_EQ(devices::lastStatus(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(fn.clearedHalts(), (std::vector<std::uint8_t>{0x81})) << "reset before the caller saw the failure";
    fn.queueIn(bytes(100));  // more than the room left: an overrun
    EXPECT_EQ(devices::read(in, got.data(), 64, 1000), -1);
    EXPECT_EQ(devices::lastStatus(), STATUS_DATA_OVERRUN);
    fn.queueIn(bytes(5));
    EXPECT_EQ(devices::read(in, got.data(), 64, 1000), 5) << "the reset pipe works again";
}

TEST_F(DriverTest, AnIsochronousReadIsOneTransferStartedAsSoonAsPossible) {
    TestFunction fn(64);
    fn.isochronous(true);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    // Only the isochronous setup provides PIPE02.
    devices::Handle iso = devices::open(path + "\\PIPE02");
    ASSERT_TRUE(iso.valid());
    fn.queueIn(bytes(64));
    fn.queueIn(bytes(30));
    bus->clearUrbLog();
    std::vector<std::uint8_t> got(150);
    // 64 + 30 = 94 bytes come back from a single isochronous transfer, not from segments.
    EXPECT_EQ(devices::read(iso, got.data(), got.size(), 1000), 94);
    std::vector<std::uint16_t> functions;
    for (auto& e : bus->urbLog()) functions.push_back(e.function);
    EXPECT_EQ(functions, (std::vector<std::uint16_t>{URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL,
                                                    URB_FUNCTION_ISOCH_TRANSFER}));
    EXPECT_EQ(bus->urbLog().back().flags, USBD_START_ISO_TRANSFER_ASAP | USBD_TRANSFER_DIRECTION_IN);
    // Unlike the bulk pipe, which returns 0 for an empty read, a zero-length isochronous read
    // fails.
    EXPECT_EQ(devices::read(iso, got.data(), 0, 1000), -1) << "nothing to move";
}

TEST_F(DriverTest, OneHandlePerPipeAndNoTransfersOnTheDeviceHandle) {
    TestFunction fn(64);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    devices::Handle first = devices::open(path + "\\PIPE00");
    ASSERT_TRUE(first.valid());
    // While PIPE00 is open, opening it under the name pipe00 is refused.
    EXPECT_FALSE(devices::open(path + "\\pipe00").valid());
    EXPECT_EQ(devices::lastError(), devices::errorInvalidHandle);
    first.close();
    // After the close, the same endpoint opens under the name EP01.
    EXPECT_TRUE(devices::open(path + "\\EP01").valid());
    devices::Handle device = devices::open(path);
    ASSERT_TRUE(device.valid());
    std::uint8_t b[4];
    // A handle to the device itself cannot move data. The read fails with STATUS_INVALID_HANDLE.
    EXPECT_EQ(devices::read(device, b, 4, 1000), -1);
    EXPECT_EQ(devices::lastStatus(), STATUS_INVALID_HANDLE);
}

TEST_F(DriverTest, CapabilitiesOfAnOldVersionAreRefused) {
    TestFunction fn(64);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    DeviceCapabilities caps;
    EXPECT_EQ(pnp::sendPnp(pdo(), IRP_MN_QUERY_CAPABILITIES, &caps), STATUS_SUCCESS);
    EXPECT_TRUE(caps.SurpriseRemovalOK);
    // The same query with Version set to 0 is refused, while the filled-in version from the first
    // query succeeds.
    caps.Version = 0;
    EXPECT_EQ(pnp::sendPnp(pdo(), IRP_MN_QUERY_CAPABILITIES, &caps), STATUS_UNSUCCESSFUL);
}

// A read that the bus has finished but holds back, on a thread of its own.
class HeldRead {
public:
    // Holds the bus's completions, queues three bytes and starts the read. It then spins until the
    // bus holds a completion, so when the constructor returns, the read is done on the bus but
    // still inside the driver.
    HeldRead(EmulatedBus& bus, TestFunction& fn, devices::Handle& in) : bus_(bus) {
        bus_.holdCompletions();
        fn.queueIn({1, 2, 3});
        thread_ = std::thread([&] { result_ = devices::read(in, buffer_, sizeof buffer_, 10000); });
        while (bus_.heldCompletions() == 0) std::this_thread::yield();
    }
    // Must be called before destruction, since destroying a joinable std::thread terminates the
    // program. Returns the read's byte count, 3 here.
    long finish() {
        bus_.releaseCompletions();
        thread_.join();
        return result_;
    }

private:
    EmulatedBus& bus_;
    std::thread thread_;
    std::uint8_t buffer_[8] = {};
    long result_ = 0;
};

// A plug-and-play request on a thread of its own, so that a test can see it wait.
class PnpCall {
public:
    // The thread starts inside the initializer. done_ and status_ are declared before thread_, so
    // they are already set up when it runs.
    PnpCall(DeviceObject* pdo, std::uint8_t minor)
        : thread_([this, pdo, minor] {
              status_ = pnp::sendPnp(pdo, minor);
              done_ = true;
          }) {}
    // Polled without blocking, so a test can see that the request is still waiting.
    bool done() const { return done_; }
    Status finish() {
        thread_.join();
        return status_;
    }

private:
    std::atomic<bool> done_{false};
    Status status_ = STATUS_PENDING;
    std::thread thread_;
};

TEST_F(DriverTest, QueryRemoveAndQueryStopWaitForTheTransferInFlight) {
    for (std::uint8_t minor : {IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_QUERY_STOP_DEVICE}) {
        TestFunction fn(64);
        ASSERT_EQ(plug(fn), STATUS_SUCCESS);
        auto* ext = pipedrv::extension_of(pnp::topOfStack(pdo()));
        devices::Handle in = devices::open(path + "\\PIPE01");
        HeldRead read(*bus, fn, in);
        // An idle device counts 1, and the held read adds one.
        EXPECT_EQ(ext->io_count, 2);
        PnpCall query(pdo(), minor);
        // Yielding gives the query thread time to reach its wait. A query that did not wait would
        // be done by the check.
        for (int i = 0; i < 100; ++i) std::this_thread::yield();
        EXPECT_FALSE(query.done()) << "it waits while a transfer is inside the driver";
        EXPECT_EQ(read.finish(), 3);
        EXPECT_EQ(query.finish(), STATUS_SUCCESS);
        // After the query, the count is back to its idle 1, so the read's reference was released.
        EXPECT_EQ(ext->io_count, 1);
        std::uint8_t b[4];
        EXPECT_EQ(devices::read(in, b, 4, 1000), -1) << "the gate is closed";
        EXPECT_EQ(devices::lastStatus(), STATUS_DELETE_PENDING);
        // Each query is undone by its matching cancel.
        std::uint8_t cancel = minor == IRP_MN_QUERY_REMOVE_DEVICE ? IRP_MN_CANCEL_REMOVE_DEVICE : IRP_MN_CANCEL_STOP_DEVICE;
        EXPECT_EQ(pnp::sendPnp(pdo(), cancel), STATUS_SUCCESS);
        fn.queueIn({9});
        EXPECT_EQ(devices::read(in, b, 4, 1000), 1) << "open again after the cancel";
        // The completed read left the count at its idle value, so nothing leaked across the
        // cancel.
        EXPECT_EQ(ext->io_count, 1);
        in.close();
        bus->pull(port);
    }
}

TEST_F(DriverTest, HandlesFromBeforeAStopAreInvalidAfterTheRestart) {
    TestFunction fn(64);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    devices::Handle old = devices::open(path + "\\PIPE01");
    // The rebalance stops and restarts the device, building a new pipe table.
    ASSERT_TRUE(pnp::rebalance(pdo()));
    std::uint8_t b[4];
    EXPECT_EQ(devices::read(old, b, 4, 1000), -1);
    EXPECT_EQ(devices::lastStatus(), STATUS_INVALID_HANDLE);
    devices::Handle fresh = devices::open(path + "\\PIPE01");
    ASSERT_TRUE(fresh.valid()) << "the new table's pipe is free";
    old.close();  // must not free the new handle's pipe
    // PIPE01 is still refused after the old close, so the fresh handle kept its pipe.
    EXPECT_FALSE(devices::open(path + "\\PIPE01").valid());
    fn.queueIn({4, 5});
    EXPECT_EQ(devices::read(fresh, b, 4, 1000), 2);
}

TEST_F(DriverTest, ACloseDuringAPendingStopStillFreesThePipe) {
    TestFunction fn(64);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    devices::Handle out = devices::open(path + "\\PIPE00");
    // While the stop is pending, creates are refused. Only after the cancel does the reopen show
    // that the close freed the pipe.
    ASSERT_EQ(pnp::queryStop(pdo()), STATUS_SUCCESS);
    out.close();
    EXPECT_FALSE(devices::open(path + "\\PIPE00").valid()) << "no creates while the stop is pending";
    ASSERT_EQ(pnp::cancelStop(pdo()), STATUS_SUCCESS);
    EXPECT_TRUE(devices::open(path + "\\PIPE00").valid());
}

TEST_F(DriverTest, SurpriseRemovalDuringAReadFailsItAndFreesEverythingAtTheLastClose) {
    TestFunction fn(64);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    devices::Handle in = devices::open(path + "\\PIPE01");
    long result = 0;
    std::thread reader([&] {
        std::uint8_t b[8];
        result = devices::read(in, b, 8, 10000);
    });
    while (transfers(0x81).empty()) std::this_thread::yield();
    // An empty task is run on the controller before the unplug.
    bus->runOnController([] {});
    bus->pull(port);
    reader.join();
    EXPECT_EQ(result, -1);
    std::uint8_t b[8];
    EXPECT_EQ(devices::read(in, b, 8, 1000), -1);
    EXPECT_EQ(devices::lastStatus(), STATUS_DELETE_PENDING);
    // Until the last handle closes, the driver's allocations stay above the fixture's baseline in
    // leaksBefore.
    EXPECT_GT(pool::usage(pipedrv::PDRV_TAG).allocations, leaksBefore);
    in.close();
    EXPECT_EQ(pool::usage(pipedrv::PDRV_TAG).allocations, leaksBefore) << "remove freed the driver's memory";
}

// The reader unplugged while the program closes a pipe: the removal walks the pipes'
// open marks on the bus's side while the close clears one on the program's. The close is
// held at its completion until the unplug is over, so the two always overlap: a thread
// checker sees them race unless they share a lock. Whatever the order, the close stands
// and the last handle frees the device.
TEST_F(DriverTest, AnUnplugMeetingACloseSeesTheCloseWhole) {
    TestFunction fn(64);
    ASSERT_EQ(plug(fn), STATUS_SUCCESS);
    FileObject* file = nullptr;
    ASSERT_EQ(fileOpen(path + "\\PIPE00", &file), STATUS_SUCCESS);
    bus->clearUrbLog();

    // Plain flags, never a lock or a fence: the test must not order the two sides itself.
    std::atomic<bool> closed{false}, unplugged{false};
    DeviceObject* target = fileTarget(file);
    // The request needs as many stack locations as the pipe's target device.
    Irp* irp = IoAllocateIrp(target->StackSize, false);
    irp->origin = Irp::Origin::Host;
    // Marks the close as finished and then blocks this thread until the unplug thread has pulled
    // the function, so the removal runs while the close is still held at its completion.
    irp->onFinished = [&](Irp*) {
        closed.store(true, std::memory_order_relaxed);
        while (!unplugged.load(std::memory_order_relaxed)) std::this_thread::yield();
    };
    IoStackLocation* s = IoGetNextIrpStackLocation(irp);
    s->MajorFunction = IRP_MJ_CLOSE;
    s->FileObject = file;
    std::thread unplug([&] {
        while (!closed.load(std::memory_order_relaxed)) std::this_thread::yield();
        bus->pull(port);
        unplugged.store(true, std::memory_order_relaxed);
    });
    // Returns only after onFinished lets go, which happens after the unplug.
    IoCallDriver(target, irp);
    unplug.join();
    EXPECT_EQ(irp->IoStatus.Status, STATUS_SUCCESS);
    IoFreeIrp(irp);
    // The close cleared the pipe's open mark before the removal walked the marks, so the removal
    // sends no abort for it.
    for (auto& e : bus->urbLog()) EXPECT_NE(e.function, URB_FUNCTION_ABORT_PIPE) << "the closed pipe is not aborted";

    fileClose(file);  // the program lets go of the handle: now the device goes
    // With the program's handle released, the removal can free all of the driver's memory,
    // bringing allocations back to the baseline.
    EXPECT_EQ(pool::usage(pipedrv::PDRV_TAG).allocations, leaksBefore);
}

}  // namespace
}  // namespace drv
