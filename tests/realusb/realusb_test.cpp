// The road a user with a real RDX-700 takes, on a machine without one: the program's device
// stack starts its libusb bus from pipedrv.conf as the program does, and real libusb finds,
// opens and drives the emulated reader through usbfs requests that a umockdev testbed hands
// to the reader's model. The card operations must give what they give over the emulated bus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "control/card.h"
#include "control/errors.h"
#include "control/host.h"
#include "control/methods.h"
#include "control/reader_port.h"
#include "devices/devices.h"
#include "devices/system.h"
#include "emulator/card.h"
#include "emulator/environment.h"
#include "emulator/fixtures.h"
#include "emulator/reader.h"
#include "pipedrv/pipedrv.h"
#include "test_files.h"
#include "usb/usb_host.h"
#include "usbfs_testbed.h"

namespace realusb {
namespace {

namespace fs = std::filesystem;
namespace cardError = control::cardError;
using namespace std::chrono_literals;

// The ids the README's pipedrv.conf names; the emulated reader takes them on.
constexpr std::uint16_t kVendorId = 0x0a5c;
constexpr std::uint16_t kProductId = 0x0700;
constexpr char kReaderConf[] = "VendorId=0x0a5c\nProductId=0x0700\nTargetInterfaceClass=255\n";
// The other device's vendor, which pipedrv.conf does not name.
constexpr std::uint16_t kOtherVendorId = 0x1209;

using test_support::readFile;
using test_support::writeFile;

std::vector<std::uint8_t> sound(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return bytes;
}

// Where two cards first differ, for a failure message that does not print 16 MiB.
::testing::AssertionResult sameCard(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin());
    if (x == a.end()) return ::testing::AssertionSuccess();
    const auto at = x - a.begin();
    return ::testing::AssertionFailure() << "first difference at byte " << at << ": " << int(*x) << " and " << int(*y);
}

bool waitFor(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

bool readerPresent() { return !devices::enumerateInterfaces(devices::ReaderInterfaceClass).empty(); }

// Ends the process with a message when what it watches has not ended in time, so that a
// hang fails the run (the tests also run outside CTest, which has no time limit).
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : thread_([this, limit, what = std::move(what)] {
              std::unique_lock lock(mutex_);
              if (done_.wait_for(lock, limit, [&] { return disarmed_; })) return;
              std::fprintf(stderr, "hang: %s has not ended after %lld s\n", what.c_str(),
                           static_cast<long long>(limit.count()));
              std::_Exit(1);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool disarmed_ = false;
    std::thread thread_;
};

// Another device, which nothing here serves, plugged in and pulled out every few
// milliseconds on a thread of its own while the object lives (the testbed sends each uevent
// once libusb has read the ones before it).
class ComingAndGoing {
public:
    ComingAndGoing(UsbfsTestbed& bed, usb::Function& device) : thread_([this, &bed, &device] { run(bed, device); }) {}
    ~ComingAndGoing() { stop(); }
    ComingAndGoing(const ComingAndGoing&) = delete;
    ComingAndGoing& operator=(const ComingAndGoing&) = delete;

    // Ends the round under way, the device pulled; returns how many rounds there were.
    int stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        return rounds_;
    }
    int rounds() {
        std::lock_guard lock(mutex_);
        return rounds_;
    }

    // Runs `step` with the device pulled and resting. umockdev's preload library keeps the
    // descriptors it serves in a table without a lock: a descriptor closed on one thread
    // while libusb opens a node on another can drop the node from that table, and the node
    // then answers no request. So the reader is opened while the other device rests.
    void whileResting(const std::function<void()>& step) {
        {
            std::unique_lock lock(mutex_);
            resting_ = true;
            changed_.wait(lock, [&] { return parked_; });
        }
        step();
        {
            std::lock_guard lock(mutex_);
            resting_ = false;
        }
        changed_.notify_all();
    }

private:
    void run(UsbfsTestbed& bed, usb::Function& device) {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (resting_) {
                parked_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return !resting_ || stop_; });
                parked_ = false;
                continue;
            }
            lock.unlock();
            bed.plugAnother(device);
            std::this_thread::sleep_for(2ms);
            bed.pullAnother();
            std::this_thread::sleep_for(2ms);
            lock.lock();
            ++rounds_;
        }
        parked_ = true;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false, resting_ = false, parked_ = false;
    int rounds_ = 0;
    std::thread thread_;  // last: it starts with the members above in place
};

// The other device: a reader's model under ids that pipedrv.conf does not name.
std::unique_ptr<emulator::Reader> unrelatedDevice() {
    emulator::ReaderOptions options;
    options.vendorId = kOtherVendorId;
    options.productId = 0x0001;
    return std::make_unique<emulator::Reader>(options);
}

class RealUsb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(UsbfsTestbed::preloaded()) << "run this test under umockdev-wrapper";
        ::unsetenv(emulator::kCardVariable);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("kv_realusb_" + std::string(test->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::create_directory_symlink(fs::path(PROGRAM_FOLDER) / "Drivers", folder / "Drivers");
        control::setHost({});
        control::setReaderPort(nullptr);
    }
    void TearDown() override {
        if (bed) {
            EXPECT_EQ(bed->unserved(), std::vector<unsigned long>{}) << "usbfs requests nothing served";
        }
        stop();
        watchdog.reset();
        fs::remove_all(folder);
    }

    // The reader, plugged into a testbed of its own.
    void plugReader(std::shared_ptr<emulator::Card> inserted, std::uint16_t maxPacketSize = 64) {
        emulator::ReaderOptions options;
        options.maxPacketSize = maxPacketSize;
        options.vendorId = kVendorId;
        options.productId = kProductId;
        reader = std::make_unique<emulator::Reader>(options);
        card = std::move(inserted);
        reader->insert(card);
        bed = std::make_unique<UsbfsTestbed>();
        bed->plug(*reader);
    }
    // The program's device stack, started from its folder, with the reader plugged into the
    // testbed under the ids `conf` names.
    void startOverLibusb(std::shared_ptr<emulator::Card> inserted, const std::string& conf = kReaderConf,
                         std::uint16_t maxPacketSize = 64) {
        plugReader(std::move(inserted), maxPacketSize);
        std::ofstream(folder / "pipedrv.conf") << conf;
        system = std::make_unique<devices::System>(folder.string(), devices::libusbBus(folder.string()));
        EXPECT_TRUE(system->busStarted()) << system->error();
    }
    // The same stack over the emulated bus, as the run command starts it, with a blank card
    // of `chip` in the card file.
    void startOverEmulatedBus(std::uint8_t chip) {
        const fs::path cardFile = folder / "emulated-card.img";
        emulator::Card(chip).save(cardFile);
        test_support::ScopedEnvironment file(emulator::kCardVariable, cardFile.string());
        test_support::ScopedEnvironment timing(emulator::kTimingVariable, "fast");
        emulated = emulator::readerFromEnvironment();
        ASSERT_NE(emulated, nullptr);
        system = std::make_unique<devices::System>(folder.string(), devices::emulatedBus(*emulated));
        ASSERT_TRUE(system->busStarted()) << system->error();
    }
    void stop() {
        system.reset();
        emulated.reset();
        bed.reset();
        reader.reset();
        another.reset();
    }
    void pull() {
        bed->pull();
        EXPECT_TRUE(waitFor([] { return !readerPresent(); })) << "the reader's interface stays";
    }
    // Plugged in again, the reader's interface shows once its stack has started, and
    // serves from then on.
    void plugBackIn() {
        bed->plug(*reader);
        ASSERT_TRUE(waitFor(readerPresent)) << "the reader is not found again";
        EXPECT_EQ(control::CardExists(), 0);
    }
    fs::path path(const std::string& file) const { return folder / file; }
    int readsSubmitted() const {
        int n = 0;
        for (const auto& urb : bed->submitted()) n += urb.endpoint == emulator::kInEndpoint;
        return n;
    }
    std::uint16_t freeBlocks() const {
        const auto bytes = card->peek(12, 2);
        return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    }
    void cardAndMessage();

    fs::path folder;
    std::unique_ptr<emulator::Reader> reader;
    std::shared_ptr<emulator::Card> card;
    std::unique_ptr<UsbfsTestbed> bed;
    std::unique_ptr<emulator::Reader> emulated;  // the emulated bus's reader outlives the bus
    std::unique_ptr<devices::System> system;
    std::unique_ptr<emulator::Reader> another;  // a device beside the reader; outlives the testbed
    std::optional<Watchdog> watchdog;           // armed by a test, for the test and its stop
};

TEST_F(RealUsb, TheReaderIsServedOnlyUnderTheIdsOfPipedrvConf) {
    struct Case {
        const char* what;
        std::string conf;
        int exists;
    };
    const Case cases[] = {
        {"its ids", kReaderConf, 0},
        {"another product", "VendorId=0x0a5c\nProductId=0x0701\n", cardError::NoDriver},
        {"another vendor", "VendorId=0x1209\nProductId=0x0700\n", cardError::NoDriver},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOverLibusb(emulator::fixtures::formatted(0xA4), c.conf);
        EXPECT_EQ(control::CardExists(), c.exists);
        EXPECT_EQ(control::GetCardError(), c.exists);
        stop();
    }
    EXPECT_TRUE(bed == nullptr);
}

// What the driver's device controls give, one line each, with the card status after them.
struct ControlOutcome {
    bool ok = false;
    std::vector<std::uint8_t> out;
    int error = 0;
    bool operator==(const ControlOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& o, const ControlOutcome& c) {
    o << (c.ok ? "ok" : "failed") << " error " << c.error << " bytes";
    for (std::uint8_t b : c.out) o << ' ' << int(b);
    return o;
}

// Control transfers (the reader refuses class and vendor requests), descriptors, a pipe
// reset and a port reset, then a command on the pipes.
std::vector<ControlOutcome> deviceControls() {
    std::vector<ControlOutcome> outcomes;
    const auto found = devices::enumerateInterfaces(devices::ReaderInterfaceClass);
    if (found.empty()) return outcomes;
    devices::Handle device = devices::open(found.front());
    devices::Handle pipe = devices::open(found.front() + "\\PIPE01");
    struct Call {
        devices::Handle* handle;
        std::uint32_t code;
        std::vector<std::uint8_t> in;
        std::size_t out;
    };
    const Call calls[] = {
        {&device, pipedrv::IOCTL_PIPEDRV_GET_CONFIG_DESCRIPTOR, {}, 64},
        {&device, pipedrv::IOCTL_PIPEDRV_CONTROL_TRANSFER, {0xC0, 1, 0, 0, 0, 0, 8, 0}, 8},
        {&device, pipedrv::IOCTL_PIPEDRV_CONTROL_TRANSFER, {0x21, 9, 0, 0, 0, 0, 2, 0, 1, 2}, 0},
        {&device, pipedrv::IOCTL_PIPEDRV_VENDOR_INTERFACE_OUT, {1, 2, 3}, 0},
        {&pipe, pipedrv::IOCTL_PIPEDRV_GET_MAX_PACKET, {}, 4},
        {&pipe, pipedrv::IOCTL_PIPEDRV_RESET_PIPE, {}, 0},
        {&device, pipedrv::IOCTL_PIPEDRV_RESET_PORT, {}, 0},
    };
    for (const auto& c : calls) {
        ControlOutcome o;
        std::vector<std::uint8_t> out(c.out);
        std::size_t returned = 0;
        o.ok = devices::deviceControl(*c.handle, c.code, c.in.data(), c.in.size(), out.data(), out.size(), &returned);
        o.error = o.ok ? 0 : devices::lastError();
        o.out.assign(out.begin(), out.begin() + static_cast<long>(std::min(returned, out.size())));
        outcomes.push_back(o);
    }
    pipe.close();
    device.close();
    outcomes.push_back({control::CardExists() == 0, {}, 0});
    return outcomes;
}

// A blank card initialised, a card image written and read back, a 60-second message (8,000
// bytes a second) written and read back.
void RealUsb::cardAndMessage() {
    EXPECT_EQ(control::CardExists(), 0);
    EXPECT_EQ(control::GetCardError(), cardError::Unformatted);
    ASSERT_EQ(control::Format(), 0);
    ASSERT_EQ(control::GetCardError(), 0);

    const fs::path image = path("card.crd"), back = path("back.crd");
    ASSERT_EQ(control::ReadCardData(image.string()), 0);
    auto bytes = readFile(image);
    ASSERT_EQ(bytes.size(), 0x7000u);
    // Bytes of their own for the settings the file hands over and each typed block but its sum.
    const std::pair<std::size_t, std::size_t> taken[] = {
        {0x2000, 48},
        {0x3000, control::typedBlockBytes(control::kBlockPatterns) - 2},
        {0x4000, control::typedBlockBytes(control::kBlockCalendar) - 2},
        {0x5000, control::typedBlockBytes(control::kBlockNames) - 2}};
    for (const auto& [at, size] : taken)
        for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<std::uint8_t>(i * 13 + at / 0x1000);
    bytes[0x2000 + 44] = 1;  // the settings go to the card
    writeFile(image, bytes);
    ASSERT_EQ(control::WriteCardFile(image.string()), 0);
    ASSERT_EQ(control::ReadCardData(back.string()), 0);
    const auto again = readFile(back);
    ASSERT_EQ(again.size(), bytes.size());
    for (const auto& [at, size] : taken)
        EXPECT_TRUE(std::equal(bytes.begin() + at, bytes.begin() + at + size, again.begin() + at)) << at;

    const auto message = sound(60 * 8000);
    writeFile(path("message.dat"), message);
    ASSERT_EQ(control::WriteMessage(1, path("message.dat").string()), 0);
    ASSERT_EQ(control::ReadMessage(1, path("back.dat").string()), 0);
    const auto raw = readFile(path("back.dat"));
    ASSERT_GE(raw.size(), message.size());
    EXPECT_TRUE(std::equal(message.begin(), message.end(), raw.begin()));
    EXPECT_TRUE(std::all_of(raw.begin() + static_cast<long>(message.size()), raw.end(),
                            [](std::uint8_t b) { return b == 0xFF; })) << "the last block is padded";
    EXPECT_EQ(control::GetCardError(), 0);
}

// A high-speed reader (512-byte packets) and a 512 KiB card, which the message nearly fills:
// the usbfs round trips of one-packet reads over 64-byte packets would take long.
TEST_F(RealUsb, CardAndSixtySecondMessageComeBackEqualAndLeaveTheCardAsTheEmulatedBusDoes) {
    startOverLibusb(std::make_shared<emulator::Card>(0xA4), kReaderConf, 512);
    ASSERT_NO_FATAL_FAILURE(cardAndMessage());
    const auto overLibusb = card->image();
    EXPECT_EQ(bed->unserved(), std::vector<unsigned long>{});
    stop();

    startOverEmulatedBus(0xA4);
    ASSERT_NO_FATAL_FAILURE(cardAndMessage());
    EXPECT_TRUE(sameCard(overLibusb, emulated->card()->image()));
}

TEST_F(RealUsb, DeviceControlsGiveWhatTheyGiveOverTheEmulatedBus) {
    startOverLibusb(std::make_shared<emulator::Card>(0xA4));
    const auto overLibusb = deviceControls();
    EXPECT_EQ(bed->unserved(), std::vector<unsigned long>{});
    stop();
    startOverEmulatedBus(0xA4);
    const auto overEmulatedBus = deviceControls();
    ASSERT_EQ(overLibusb.size(), 8u);
    EXPECT_EQ(overLibusb, overEmulatedBus);
    EXPECT_TRUE(overLibusb.front().ok) << "the configuration descriptor";
    EXPECT_FALSE(overLibusb[1].ok) << "a refused request fails";
    EXPECT_TRUE(overLibusb.back().ok) << "the reader answers after the resets";
}

// Faults that USB carries differently from a byte stream (empty transfers, short packets, a
// silent reader whose read the control gives up), with the results the emulated bus gives.
TEST_F(RealUsb, ReaderFaultsGiveTheResultsOfTheEmulatedBus) {
    struct Case {
        const char* what;
        emulator::Fault fault;
        std::function<int()> operation;
        int result;
    };
    const auto status = [] { return control::CardExists(); };
    const auto check = [] { return control::GetCardError(); };
    const Case cases[] = {
        {"an empty transfer before the reply", emulator::Fault::ZeroLengthReply, status, 0},
        {"an empty transfer before the data", emulator::Fault::ZeroLengthInData, check, 0},
        {"a reply again before the data", emulator::Fault::StrayPacketInData, check, 0},
        {"data 8 bytes short", emulator::Fault::ShortData, check, cardError::ReceiveFailed},
        {"no reply at all", emulator::Fault::Silence, status, cardError::ReplyTimeout},
    };
    startOverLibusb(emulator::fixtures::formatted(0xA4));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reader->inject(c.fault);
        EXPECT_EQ(c.operation(), c.result);
        reader->clearFaults();
        EXPECT_EQ(control::GetCardError(), 0) << "the next operation is served";
    }
}

// The cable pulled while a message is written: between two blocks, or while the control
// waits for the reader's answer to a block it has sent (that wait ends with the pull, not
// with the time-out). The stack takes it as a surprise removal and the control says so;
// plugged in again, the journal leads the repair, which gives the card back as it was.
TEST_F(RealUsb, ReaderPulledMidWriteIsFoundAgainAndTheCardRepairs) {
    struct Case {
        const char* what;
        bool whileAwaitingAnswer;
        int result;
    };
    const Case cases[] = {
        {"between blocks", false, cardError::SendFailed},
        {"while the answer is awaited", true, cardError::ReceiveFailed},
    };
    startOverLibusb(emulator::fixtures::formatted(0xA4));
    writeFile(path("in.dat"), sound(5 * 4096));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        card = emulator::fixtures::formatted(0xA4);
        const auto before = card->image();
        reader->insert(card);
        int pumps = 0;
        std::thread puller;
        // The program's message pump runs before each block.
        control::setHost({{}, [&] {
                              if (++pumps != 3) return;
                              if (!c.whileAwaitingAnswer) return bed->pull();
                              reader->inject(emulator::Fault::SilentAfterData);
                              bed->clearSubmitted();
                              puller = std::thread([&] {
                                  // The block's command answered and its data sent, the read
                                  // for the answer after the data is under way.
                                  waitFor([&] { return readsSubmitted() >= 2; });
                                  bed->pull();
                              });
                          }});
        EXPECT_EQ(control::WriteMessage(5, path("in.dat").string()), c.result);
        if (puller.joinable()) puller.join();
        control::setHost({});
        ASSERT_TRUE(waitFor([] { return !readerPresent(); })) << "the reader is still served";
        EXPECT_EQ(control::CardExists(), cardError::NoDriver);
        EXPECT_EQ(freeBlocks(), 128 - 6) << "the header was not written";
        EXPECT_NE(card->blockData(6), nullptr) << "a block was written";

        ASSERT_NO_FATAL_FAILURE(plugBackIn());
        EXPECT_EQ(control::GetCardError(), cardError::JournalSet);
        EXPECT_EQ(control::Repair(cardError::JournalSet), 0);
        EXPECT_EQ(control::GetCardError(), 0);
        EXPECT_TRUE(sameCard(card->image(), before));

        ASSERT_EQ(control::WriteMessage(5, path("in.dat").string()), 0);
        ASSERT_EQ(control::ReadMessage(5, path("out.dat").string()), 0);
        EXPECT_EQ(readFile(path("out.dat")), readFile(path("in.dat")));
    }
}

// libusb's host alone: the reader opened and closed again and again while another device
// comes and goes (at least 20 times), so that hot-plug reports meet the opens and closes.
// Every device that left is forgotten, and no reference is given twice.
TEST_F(RealUsb, HostOpensAndClosesWhileAnotherDeviceComesAndGoesAndForgetsWhatLeft) {
    using Ref = usb::UsbHost::DeviceRef;
    watchdog.emplace(60s, "the open and close loop");
    plugReader(emulator::fixtures::formatted(0xA4));
    another = unrelatedDevice();
    std::mutex mutex;
    std::vector<std::pair<Ref, bool>> reports;
    const auto reported = [&] {
        std::lock_guard lock(mutex);
        return reports;
    };
    // Every device reported to arrive is reported to leave (a device pulled before libusb
    // read it is not reported at all).
    const auto balanced = [&] {
        const auto r = reported();
        return !r.empty() && std::count_if(r.begin(), r.end(), [](auto& x) { return x.second; }) * 2 == long(r.size());
    };
    auto host = usb::UsbHost::libusb();
    ASSERT_NE(host, nullptr);
    host->watch([&](Ref ref, bool arrived) {
        std::lock_guard lock(mutex);
        reports.emplace_back(ref, arrived);
    });
    const auto present = host->devices();
    ASSERT_EQ(present.size(), 1u);
    const Ref readerRef = present.front();
    ComingAndGoing comings(*bed, *another);
    for (int i = 0; i < 300 || comings.rounds() < 20; ++i) {
        ASSERT_EQ(host->open(readerRef), usb::UsbHost::Result::Ok);
        host->close(readerRef);
    }
    comings.stop();
    ASSERT_TRUE(waitFor(balanced)) << "the other device was seen to come and go";
    host->watch(nullptr);
    std::set<Ref> arrivals;
    for (const auto& [ref, arrived] : reported()) {
        if (arrived) {
            EXPECT_TRUE(arrivals.insert(ref).second) << "a reference given twice";
        }
        EXPECT_FALSE(host->deviceDescriptor(ref)) << "a device that left is still known";
        EXPECT_EQ(host->open(ref), usb::UsbHost::Result::Gone);
    }
    EXPECT_TRUE(host->deviceDescriptor(readerRef));
    EXPECT_EQ(arrivals.count(readerRef), 0u);
}

// The cable pulled and plugged back again and again while card operations run, at a
// different point of each, and another device comes and goes meanwhile, as on a desk with a
// hub (it rests only while libusb opens the reader again). Each pull ends the operation it
// meets as a failed transfer (or finds no reader, or one that went before its pipes opened),
// the reader is found again each time, and at the end it answers, its card checks whole and
// takes a message. A high-speed reader keeps the run short.
TEST_F(RealUsb, ReaderPulledAndPluggedBackDuringCardOperationsWhileAnotherDeviceComesAndGoes) {
    constexpr int kReplugs = 40;
    watchdog.emplace(240s, "the replug run");
    startOverLibusb(emulator::fixtures::formatted(0xA4), kReaderConf, 512);
    another = unrelatedDevice();
    writeFile(path("in.dat"), sound(5 * 4096));
    ASSERT_EQ(control::WriteMessage(5, path("in.dat").string()), 0);
    // What a pull may meet: the operation done already, no reader found, the reader found
    // but gone before its pipes opened, a transfer failed.
    const std::set<int> pulledResults = {0, cardError::NoDriver, cardError::NoResponse, cardError::SendFailed,
                                         cardError::ReceiveFailed};
    std::map<int, int> results;
    ComingAndGoing comings(*bed, *another);
    for (int i = 0; i < kReplugs; ++i) {
        SCOPED_TRACE(i);
        // The pull comes after a different number of the operation's transfers each time (a
        // message read or write makes some 60), whatever the machine's speed.
        bed->clearSubmitted();
        std::thread puller([&, urbs = std::size_t(i * 7 % 60)] {
            bed->awaitSubmitted(urbs, 10s);
            bed->pull();
        });
        const int result = i % 2 ? control::ReadMessage(5, path("out.dat").string())
                                 : control::WriteMessage(6, path("in.dat").string());
        puller.join();
        ++results[result];
        EXPECT_TRUE(pulledResults.count(result)) << result;
        ASSERT_TRUE(waitFor([] { return !readerPresent(); })) << "the reader is still served";
        ASSERT_NO_FATAL_FAILURE(comings.whileResting([&] { plugBackIn(); }));
        if (control::GetCardError() == cardError::JournalSet) {
            EXPECT_EQ(control::Repair(cardError::JournalSet), 0);
        }
        ASSERT_EQ(control::GetCardError(), 0);
    }
    EXPECT_GT(comings.stop(), kReplugs) << "the other device came and went throughout";
    EXPECT_GT(kReplugs - results[0], kReplugs / 2) << "most pulls met an operation";
    ASSERT_EQ(control::ReadMessage(5, path("out.dat").string()), 0);
    EXPECT_EQ(readFile(path("out.dat")), readFile(path("in.dat")));
    ASSERT_EQ(control::WriteMessage(6, path("in.dat").string()), 0);
    ASSERT_EQ(control::ReadMessage(6, path("out.dat").string()), 0);
    EXPECT_EQ(readFile(path("out.dat")), readFile(path("in.dat")));
    stop();
}

}  // namespace
}  // namespace realusb
