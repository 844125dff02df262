// Wire timing on a manual clock: full-speed frames and the chip's own times, the same on the
// byte-stream face and on the USB face.
#include "packets.h"

#include <gtest/gtest.h>

#include <functional>

namespace emulator::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using usb::Handshake;

// The host's side of a conversation, on either face.
class Host {
public:
    virtual ~Host() = default;
    virtual void write(const Bytes& bytes) = 0;
    virtual Bytes read(std::size_t room) = 0;
};

class ByteStreamHost final : public Host {
public:
    explicit ByteStreamHost(Reader& reader) : reader_(reader) {}
    void write(const Bytes& bytes) override { ASSERT_EQ(reader_.write(bytes), bytes.size()); }
    Bytes read(std::size_t room) override { return next(reader_, room).value_or(Bytes{}); }

private:
    Reader& reader_;
};

// A bus on the USB face: one transfer at a time, packet by packet, as the emulated bus moves
// them. After a Nak it asks again when the reader said, `late` after that; before each
// transfer it spends `cost` of its own.
class UsbHost final : public Host {
public:
    UsbHost(Reader& reader, ManualClock& clock, Clock::duration late = {}, Clock::duration cost = {})
        : reader_(reader), clock_(clock), late_(late), cost_(cost) {}

    void write(const Bytes& bytes) override {
        clock_.advance(cost_);
        const std::size_t size = reader_.maxPacketSize();
        for (std::size_t at = 0; at < bytes.size();) {
            const auto packet = std::span(bytes).subspan(at, std::min(size, bytes.size() - at));
            if (reader_.out(kOutEndpoint, packet) == Handshake::Nak) {
                waitOn(kOutEndpoint);
                continue;
            }
            at += packet.size();
        }
    }
    Bytes read(std::size_t room) override {
        clock_.advance(cost_);
        Bytes got, packet;
        for (;;) {
            if (reader_.in(kInEndpoint, packet) == Handshake::Nak) {
                waitOn(kInEndpoint);
                continue;
            }
            got.insert(got.end(), packet.begin(), packet.end());
            if (packet.size() < reader_.maxPacketSize() || got.size() == room) return got;
        }
    }

private:
    void waitOn(std::uint8_t endpoint) {
        const auto wait = reader_.nakFor(endpoint);
        ASSERT_NE(wait, usb::Function::kUntilTheHostMoves);
        ASSERT_GT(wait, 0ns);
        clock_.advance(wait + late_);
    }

    Reader& reader_;
    ManualClock& clock_;
    Clock::duration late_, cost_;
};

Bytes bytesOf(const Packet& p) { return {p.begin(), p.end()}; }

// A conversation, its time on the wire's model, the transfers it makes and the replies among
// them that wait for the chip (the host's own time before those is hidden behind the chip's).
struct Conversation {
    const char* what;
    std::function<void(Host&)> run;
    Clock::duration took;
    int transfers;
    int chipWaits;
};

const std::vector<Conversation>& conversations() {
    static const std::vector<Conversation> all = {
        {"status: command and reply, a frame each", [](Host& h) { h.write(bytesOf(packet(0x04))); h.read(8); }, 2ms, 2, 0},
        {"sector read: 8 packets fit in a frame",
         [](Host& h) {
             h.write(bytesOf(packet(0x02, 1, 0)));
             h.read(8);
             EXPECT_EQ(h.read(512).size(), 512u);
         },
         3ms, 3, 0},
        {"erase: the reply waits for the chip", [](Host& h) { h.write(bytesOf(packet(0x01, 1, 0))); h.read(8); }, 4ms, 2, 1},
        {"whole block read: the chip reads it within the reply's frame, 256 packets in 14 frames",
         [](Host& h) {
             h.write(bytesOf(packet(0x12, 1, 31)));
             h.read(8);
             EXPECT_EQ(h.read(16384).size(), 16384u);
         },
         2ms + 14ms, 3, 0},
        {"whole block write: 256 packets in 14 frames, then 32 sectors programmed",
         [](Host& h) {
             h.write(bytesOf(packet(0x13, 1, 31)));
             h.read(8);
             h.write(filled(16384, 0));
             h.read(8);
         },
         2ms + 14ms + 8ms + 1ms, 4, 1},
    };
    return all;
}

struct WireTimingTest : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Card> card = std::make_shared<Card>(0x73);
    ReaderOptions options(std::uint16_t packetSize = 64) {
        ReaderOptions o;
        o.timing = Timing::Wire;
        o.clock = clock;
        o.maxPacketSize = packetSize;
        return o;
    }
    std::unique_ptr<Reader> reader(std::uint16_t packetSize = 64) {
        auto r = std::make_unique<Reader>(options(packetSize));
        r->insert(card);
        return r;
    }
    Clock::duration time(Host& host, const Conversation& c) {
        const auto start = clock->now();
        c.run(host);
        return clock->now() - start;
    }
};

TEST_F(WireTimingTest, EveryTransferTakesWholeFramesAndTheChipTakesItsTime) {
    auto r = reader();
    ByteStreamHost host(*r);
    for (const auto& c : conversations()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(time(host, c), c.took);
    }
}

TEST_F(WireTimingTest, ATransferStartsAtTheNextFrame) {
    auto r = reader();
    clock->advance(300us);
    send(*r, packet(0x04));
    EXPECT_EQ(clock->now(), 3ms);
}

// A bus that asks again when it is told ends every transfer when the byte-stream face
// does, whatever the packet size.
TEST_F(WireTimingTest, TheUsbFaceKeepsTheSameTimes) {
    for (std::uint16_t size : {64, 512}) {
        auto r = reader(size);
        UsbHost host(*r, *clock);
        for (const auto& c : conversations()) {
            SCOPED_TRACE(std::string(c.what) + ", packets of " + std::to_string(size));
            EXPECT_EQ(time(host, c), c.took);
        }
    }
}

// The host's own time between transfers is added to the wire's, never rounded up to frames;
// so is a bus that wakes a little late: it loses no frame.
TEST_F(WireTimingTest, OverTheUsbFaceAHostLosesOnlyItsOwnTime) {
    auto r = reader();
    UsbHost slow(*r, *clock, 0ns, 137us);
    UsbHost late(*r, *clock, 30us);
    for (const auto& c : conversations()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(time(slow, c), c.took + (c.transfers - c.chipWaits) * 137us);
        const auto took = time(late, c);
        EXPECT_GT(took, c.took);
        EXPECT_LT(took, c.took + 1ms);
    }
}

TEST_F(WireTimingTest, TheUsbFaceSendsAFramesPacketsAtItsEndAndSaysWhenTheNextAreDue) {
    auto r = reader();
    ASSERT_EQ(r->out(kOutEndpoint, packet(0x12, 1, 31)), Handshake::Nak);
    EXPECT_EQ(r->nakFor(kOutEndpoint), 1ms) << "the command goes in the next frame";
    clock->advance(1ms);
    ASSERT_EQ(r->out(kOutEndpoint, packet(0x12, 1, 31)), Handshake::Ack);
    Bytes packet;
    ASSERT_EQ(r->in(kInEndpoint, packet), Handshake::Nak);
    EXPECT_EQ(r->nakFor(kInEndpoint), 1ms);
    clock->advance(1ms);
    ASSERT_EQ(r->in(kInEndpoint, packet), Handshake::Ack);  // the reply
    ASSERT_EQ(r->in(kInEndpoint, packet), Handshake::Nak);
    EXPECT_EQ(r->nakFor(kInEndpoint), 1ms);
    clock->advance(1ms);
    for (int i = 0; i < 19; ++i) {
        ASSERT_EQ(r->in(kInEndpoint, packet), Handshake::Ack) << i;
        EXPECT_EQ(packet.size(), 64u);
    }
    EXPECT_EQ(r->in(kInEndpoint, packet), Handshake::Nak);
    EXPECT_EQ(r->nakFor(kInEndpoint), 1ms);
}

TEST_F(WireTimingTest, TheUsbFaceNaksUntilTheChipIsDone) {
    auto r = reader();
    UsbHost host(*r, *clock);
    host.write(bytesOf(packet(0x01, 1, 0)));
    Bytes packet;
    EXPECT_EQ(r->in(kInEndpoint, packet), Handshake::Nak);
    EXPECT_EQ(r->nakFor(kInEndpoint), 2ms);
    clock->advance(2ms);
    EXPECT_EQ(r->in(kInEndpoint, packet), Handshake::Nak);
    EXPECT_EQ(r->nakFor(kInEndpoint), 1ms) << "then the reply's frame";
    clock->advance(1ms);
    EXPECT_EQ(r->in(kInEndpoint, packet), Handshake::Ack);
    EXPECT_EQ(packet[0], 0x55);
}

TEST(FastTiming, NothingWaits) {
    auto clock = std::make_shared<ManualClock>();
    ReaderOptions o;
    o.clock = clock;
    Reader reader(o);
    reader.insert(std::make_shared<Card>(0x73));
    send(reader, packet(0x01, 1, 0));
    send(reader, packet(0x12, 1, 31));
    next(reader);
    EXPECT_EQ(clock->now(), 0ns);
}

}  // namespace
}  // namespace emulator::test
