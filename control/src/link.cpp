/*
 * Drives a card reader through one shared, mutex-guarded port. Each command goes out as a fixed
 * packet, the reply carrying that command's echo is awaited, and after an acknowledgement reads
 * and writes run a data phase. A reply the link cannot read, or a refused write, leads to a resync
 * so that the next packet is heard as a command. The geometry decoded from a status reply sizes
 * whole-block transfers, splits sector numbers into block and offset, and feeds the cost estimates
 * that choose between block and per-sector transfers. Nested LinkSessions keep the port open until
 * the last one ends.
 */
#include "control/link.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "control/errors.h"
#include "control/host.h"
#include "control/reader_port.h"

namespace control {
namespace {

using namespace cardError;

constexpr char kHead[] = "RDX-700 ";
constexpr char kTail[] = " RDX-END";
// A busy reply is answered by sending the same packet again, at most this many sends in all.
constexpr int kMaxSends = 3;
// How long the link listens for what a reader still sends after a reply it could not read.
constexpr unsigned kDrainMs = 100;
// Caps the drain, so a reader that keeps sending cannot hold it forever.
constexpr int kDrainReads = 16;

// The state every function here shares. The mutex is recursive because block and range calls lock
// it and then call rdxTransact, which locks it again, and a LinkSession holds it across many
// transactions. The geometry stays default until a status reply is decoded.
struct Link {
    std::recursive_mutex mutex;
    std::unique_ptr<ReaderPort> port = makeDevicesReaderPort();
    bool open = false;
    int sessions = 0;
    std::uint16_t firmwareWord = 0;
    Geometry geometry;
};

// Built on first use.
Link& link() {
    static Link instance;
    return instance;
}

using Reply = std::array<std::uint8_t, kReplyBytes>;

// Only the low four bits choose the echo, so the whole-block bit does not change it. Unknown kinds
// give 0, which rdxTransact refuses before sending anything.
std::uint8_t expectedEcho(int command) {
    switch (command & 0x0F) {
    case CmdErase: return 0x33;
    case CmdReadSector: return 0x44;
    case CmdWriteSector: return 0x11;
    case CmdStatus: return 0x22;
    default: return 0;
    }
}

std::uint32_t elapsedSince(std::uint32_t start) { return tickCount() - start; }

// Never returns 0: once the limit has passed the port still gets a 1 ms read, and the caller's
// elapsed check then ends the loop.
unsigned remainingOf(std::uint32_t start) {
    const std::uint32_t spent = elapsedSince(start);
    return spent >= kReplyLimitMs ? 1u : kReplyLimitMs - spent;
}

// Reads replies until one carries `echo`. Empty reads and other echoes are skipped; a reply
// that arrives is taken even when it took long, so the limit only ends a wait that produced
// nothing usable.
int awaitReply(ReaderPort& port, std::uint8_t echo, int timeoutError, Reply& reply) {
    const std::uint32_t start = tickCount();
    for (;;) {
        reply.fill(0);
        const long got = port.read(reply, remainingOf(start));
        // A matching reply is taken before the limit is checked, and the limit is checked before a
        // read error.
        if (got > 0 && reply[5] == echo) return Done;
        if (elapsedSince(start) >= kReplyLimitMs) return timeoutError;
        if (got < 0) return ReceiveFailed;
    }
}

// The data phase of a read: one transfer of exactly `out.size()` bytes. Stray replies (8
// bytes) and empty transfers are skipped.
int receiveData(ReaderPort& port, std::span<std::uint8_t> out) {
    const std::uint32_t start = tickCount();
    for (;;) {
        const long got = port.read(out, remainingOf(start));
        // A read the size of a reply is a stray reply and is skipped; any other short read fails.
        if (got == static_cast<long>(out.size())) return Done;
        if (elapsedSince(start) >= kReplyLimitMs) return DataTimeout;
        if (got < 0) return ReceiveFailed;
        if (got != 0 && got != static_cast<long>(kReplyBytes)) return ReceiveFailed;
    }
}

int sendData(ReaderPort& port, std::span<const std::uint8_t> data) {
    if (port.write(data) != static_cast<long>(data.size())) return SendFailed;
    Reply reply{};
    if (const int e = awaitReply(port, kDataEcho, WriteReplyTimeout, reply)) return e;
    // The reader confirms the data with a reply carrying kDataEcho, and its code becomes the
    // result.
    switch (reply[0]) {
    case kAck: return Done;
    case kNck:
    case kEraseFailure: return WriteRefused;
    case kNoCard: return NoCard;
    default: return ReceiveFailed;
    }
}

void decodeStatus(const Reply& reply, Geometry& geometry) {
    const ChipInfo first = chipInfo(reply[2]);
    geometry.chipClass = first.chipClass;
    geometry.sectorsPerBlock = first.sectorsPerBlock;
    geometry.blocksFirstChip = first.blocks;
    // 0xFF in reply[4] means no second chip. Only its block count is used; the class and sectors
    // per block come from the first chip.
    geometry.blocksSecondChip = reply[4] == 0xFF ? 0 : chipInfo(reply[4]).blocks;
}

int afterAck(Link& l, int command, const Reply& reply, std::span<std::uint8_t> data) {
    // The whole-block bit selects a data phase of geometry.blockBytes(). A longer span is cut to
    // that size, and a shorter one ends with an error.
    const bool whole = (command & 0x10) != 0;
    const std::size_t size = whole ? l.geometry.blockBytes() : kSectorBytes;
    switch (command & 0x0F) {
    case CmdReadSector:
        if (data.size() < size) return ReceiveFailed;
        return receiveData(*l.port, data.first(size));
    case CmdWriteSector:
        if (data.size() < size) return SendFailed;
        return sendData(*l.port, data.first(size));
    case CmdStatus:
        decodeStatus(reply, l.geometry);
        return Done;
    default:
        return Done;
    }
}

// Reads away whatever the reader still sends.
void drain(ReaderPort& port) {
    // 32 sectors, the most sectorsPerBlock that chipInfo gives, so one whole block fits in a
    // single read.
    std::vector<std::uint8_t> buffer(32 * kSectorBytes);
    for (int i = 0; i < kDrainReads && port.read(buffer, kDrainMs) > 0; ++i) {
    }
}

// A reply the link could not read may hide a command the reader carried out. A write then
// waits for its data: it gets bytes that program nothing (0xFF), so that the next command
// is heard as a command and not taken for data. They go in two writes, the last of one byte:
// a reader that was not waiting takes each for a malformed command (a short transfer ends
// it) and refuses it. What the reader still sends is read away.
int resync(Link& l, int command, int error) {
    if ((command & 0x0F) == CmdWriteSector) {
        // The filler is as long as the data phase the reader would be waiting for.
        const std::vector<std::uint8_t> filler((command & 0x10) ? l.geometry.blockBytes() : kSectorBytes, 0xFF);
        static_cast<void>(l.port->write(std::span(filler).first(filler.size() - 1)));
        static_cast<void>(l.port->write(std::span(filler).last(1)));
    }
    drain(*l.port);
    return error;
}

// Any reply but an acknowledgement ends a write before its data phase. A reply code garbled
// on its way in may hide an acknowledgement, and a reader that took the command then waits
// for the data: the data phase is finished as after a reply the link could not read.
int refused(Link& l, int command, int error) {
    return (command & 0x0F) == CmdWriteSector ? resync(l, command, error) : error;
}

// Errors after which the reader's state is unknown. When afterAck returns one of these,
// rdxTransact resyncs with command 0 instead of the original command.
bool leavesTheLinkUnsure(int error) {
    return error == ReceiveFailed || error == ReplyTimeout || error == DataTimeout || error == WriteReplyTimeout;
}

// A port that cannot be found gives NoDriver. Any earlier handle is closed before opening, and a
// failed open is closed again. Once open, the link stays open until rdxCloseLink or setReaderPort.
int openLink(Link& l) {
    if (l.open) return Done;
    if (!l.port->find()) return NoDriver;
    l.port->close();
    if (!l.port->open()) {
        l.port->close();
        return NoResponse;
    }
    l.open = true;
    return Done;
}

}  // namespace

// Returns class, sectors per block and block count. Unknown codes give class 0, which
// rdxCardStatus reports as Unrecognised.
ChipInfo chipInfo(std::uint8_t code) {
    switch (code) {
    case 0xA4: return {1, 8, 128};
    case 0xEA: return {2, 8, 512};
    case 0xE3:
    case 0xE5: return {3, 16, 512};
    case 0xE6: return {4, 16, 1024};
    case 0x73: return {5, 32, 1024};
    case 0x75: return {6, 32, 2048};
    case 0x76: return {7, 32, 4096};
    default: return {0, 8, 128};
    }
}

Geometry rdxGeometry() {
    std::lock_guard lock(link().mutex);
    return link().geometry;
}

std::uint16_t rdxFirmwareWord() {
    std::lock_guard lock(link().mutex);
    return link().firmwareWord;
}

// The head goes at bytes 0–7, the command with its whole-block bit cleared at byte 8, and the tail
// at bytes 24–31. Status packets carry no address. For example, with 16 sectors per block, sector
// 37 gives a shift of 4, block 2 and offset 5, so bytes 9–12 are 2, 0, 5, 0. A whole-block command
// sends offset spb-1 and flag 1 instead.
std::size_t rdxMakeCommand(int command, std::uint32_t sector,
                           std::array<std::uint8_t, kPacketBytes>& packet) {
    packet.fill(0);
    std::memcpy(packet.data(), kHead, 8);
    std::memcpy(packet.data() + 24, kTail, 8);
    packet[8] = static_cast<std::uint8_t>(command & ~0x10);
    if ((command & 0x0F) == CmdStatus) return packet.size();

    const auto spb = static_cast<std::uint32_t>(link().geometry.sectorsPerBlock);
    const int shift = spb == 32 ? 5 : spb == 16 ? 4 : 3;
    const std::uint32_t block = sector >> shift;
    const bool whole = (command & 0x10) != 0;
    packet[9] = static_cast<std::uint8_t>(block & 0xFF);
    packet[10] = static_cast<std::uint8_t>((block >> 8) & 0xFF);
    packet[11] = static_cast<std::uint8_t>(whole ? spb - 1 : sector & (spb - 1));
    packet[12] = whole ? 1 : 0;
    return packet.size();
}

int rdxTransact(int command, std::uint32_t sector, std::span<std::uint8_t> data) {
    Link& l = link();
    std::lock_guard lock(l.mutex);
    // Cleared at the start, so only a status reply in this transaction leaves a firmware word.
    l.firmwareWord = 0;
    if (const int e = openLink(l)) return e;

    const std::uint8_t echo = expectedEcho(command);
    if (echo == 0) return ReceiveFailed;
    std::array<std::uint8_t, kPacketBytes> packet{};
    rdxMakeCommand(command, sector, packet);

    // The loop repeats only for a busy reply; every other case returns.
    for (int sends = 1;; ++sends) {
        if (l.port->write(packet) != static_cast<long>(packet.size())) return SendFailed;
        Reply reply{};
        // No reply with the right echo arrived in time, so the reader may still be mid-command:
        // resync.
        if (const int e = awaitReply(*l.port, echo, ReplyTimeout, reply)) return resync(l, command, e);
        if ((command & 0x0F) == CmdStatus)
            l.firmwareWord = static_cast<std::uint16_t>(reply[6] << 8 | reply[7]);
        switch (reply[0]) {
        case kAck: {
            const int e = afterAck(l, command, reply, data);
            return leavesTheLinkUnsure(e) ? resync(l, 0, e) : e;
        }
        case kNck: return refused(l, command, CommandRefused);
        case kEraseFailure: return refused(l, command, EraseFailed);
        case kNoCard: return refused(l, command, NoCard);
        case kBusy:
            if (sends == kMaxSends) return refused(l, command, ReceiveFailed);
            continue;
        default: return resync(l, command, ReceiveFailed);
        }
    }
}

int rdxCloseLink() {
    Link& l = link();
    std::lock_guard lock(l.mutex);
    const bool closed = l.port->close();
    l.open = false;
    return closed ? Done : NoResponse;
}

bool rdxLinkOpen() {
    std::lock_guard lock(link().mutex);
    return link().open;
}

int rdxCardStatus(std::size_t& blockBytes) {
    // The session keeps the port open across the transaction and closes it afterwards if it is the
    // outermost session.
    LinkSession session;
    blockBytes = 0;
    if (const int e = rdxTransact(CmdStatus, 0)) return e;
    const Geometry g = link().geometry;
    if (g.chipClass == 0) return Unrecognised;
    blockBytes = g.blockBytes();
    return Done;
}

// One transaction per sector, stopping at the first error; sectors read before that stay filled in
// `out`.
int rdxReadSectors(std::uint32_t firstSector, std::size_t count, std::span<std::uint8_t> out) {
    if (out.size() < count * kSectorBytes) return ReceiveFailed;
    for (std::size_t i = 0; i < count; ++i) {
        const auto sector = firstSector + static_cast<std::uint32_t>(i);
        if (const int e = rdxTransact(CmdReadSector, sector, out.subspan(i * kSectorBytes, kSectorBytes)))
            return e;
    }
    return Done;
}

int rdxWriteSectors(std::uint32_t firstSector, std::size_t count, std::span<const std::uint8_t> data) {
    if (data.size() < count * kSectorBytes) return SendFailed;
    // Each sector is copied into a mutable buffer because rdxTransact takes a non-const span.
    std::array<std::uint8_t, kSectorBytes> sector{};
    for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * kSectorBytes), kSectorBytes, sector.begin());
        if (const int e = rdxTransact(CmdWriteSector, firstSector + static_cast<std::uint32_t>(i), sector))
            return e;
    }
    return Done;
}

int rdxReadBlock(std::uint32_t block, std::span<std::uint8_t> out) {
    std::lock_guard lock(link().mutex);
    const auto spb = static_cast<std::uint32_t>(link().geometry.sectorsPerBlock);
    return rdxTransact(CmdReadBlock, block * spb, out);
}

int rdxWriteBlock(std::uint32_t block, std::span<const std::uint8_t> data) {
    std::lock_guard lock(link().mutex);
    const auto spb = static_cast<std::uint32_t>(link().geometry.sectorsPerBlock);
    // Copied for the same reason: rdxTransact needs a mutable span.
    std::vector<std::uint8_t> buffer(data.begin(), data.end());
    return rdxTransact(CmdWriteBlock, block * spb, buffer);
}

int rdxEraseBlock(std::uint32_t block) {
    std::lock_guard lock(link().mutex);
    const auto spb = static_cast<std::uint32_t>(link().geometry.sectorsPerBlock);
    return rdxTransact(CmdErase, block * spb);
}

namespace {

constexpr int kPacketsPerFrame = 19;
constexpr std::size_t kPacketBytes64 = 64;

// Bytes are rounded up to 64-byte packets (at least one), then to frames of 19 packets. For
// example, 16384 bytes make 256 packets and 14 frames.
int dataFrames(std::size_t bytes) {
    const std::size_t packets = std::max<std::size_t>(1, (bytes + kPacketBytes64 - 1) / kPacketBytes64);
    return static_cast<int>((packets + kPacketsPerFrame - 1) / kPacketsPerFrame);
}

// One programming frame per four sectors, rounded up.
int programFrames(std::size_t sectors) { return static_cast<int>((sectors + 3) / 4); }

std::size_t sectorsPerBlock() { return static_cast<std::size_t>(link().geometry.sectorsPerBlock); }

}  // namespace

// A whole-block read always moves the full block, whatever `sectors` is; a per-sector read pays
// the fixed overhead again for each sector.
int rdxReadCost(std::size_t sectors, bool wholeBlock) {
    if (wholeBlock) return 2 + dataFrames(sectorsPerBlock() * kSectorBytes);
    return static_cast<int>(sectors) * (2 + dataFrames(kSectorBytes));
}

int rdxWriteCost(std::size_t sectors, bool wholeBlock) {
    if (wholeBlock) return 3 + dataFrames(sectorsPerBlock() * kSectorBytes) + programFrames(sectorsPerBlock());
    return static_cast<int>(sectors) * (3 + dataFrames(kSectorBytes) + programFrames(1));
}

// Per-sector reads are used only when the block read costs more, so ties go to the block read. The
// block read then copies out just the requested slice.
int rdxReadRange(std::size_t block, std::size_t first, std::size_t count, std::span<std::uint8_t> out) {
    std::lock_guard lock(link().mutex);
    const std::size_t spb = sectorsPerBlock();
    if (count == 0) return Done;
    if (first + count > spb || out.size() < count * kSectorBytes) return ReceiveFailed;
    const auto firstSector = static_cast<std::uint32_t>(block * spb + first);
    if (rdxReadCost(count, true) > rdxReadCost(count, false)) return rdxReadSectors(firstSector, count, out);
    std::vector<std::uint8_t> whole(spb * kSectorBytes);
    if (const int e = rdxReadBlock(static_cast<std::uint32_t>(block), whole)) return e;
    std::copy_n(whole.begin() + static_cast<std::ptrdiff_t>(first * kSectorBytes), count * kSectorBytes, out.begin());
    return Done;
}

// Writes always start at sector 0 of the block. The whole-block path pads beyond `count` with
// 0xFF, and ties go to the whole-block write.
int rdxWriteRange(std::size_t block, std::size_t count, std::span<const std::uint8_t> data) {
    std::lock_guard lock(link().mutex);
    const std::size_t spb = sectorsPerBlock();
    if (count == 0) return Done;
    if (count > spb || data.size() < count * kSectorBytes) return SendFailed;
    if (rdxWriteCost(count, true) > rdxWriteCost(count, false))
        return rdxWriteSectors(static_cast<std::uint32_t>(block * spb), count, data);
    std::vector<std::uint8_t> whole(spb * kSectorBytes, 0xFF);
    std::copy_n(data.begin(), count * kSectorBytes, whole.begin());
    return rdxWriteBlock(static_cast<std::uint32_t>(block), whole);
}

// Holds the link mutex for the session's lifetime and counts nesting, so that only the outermost
// destructor closes the link.
LinkSession::LinkSession() : lock_(link().mutex) { ++link().sessions; }

LinkSession::~LinkSession() {
    if (--link().sessions == 0) rdxCloseLink();
}

// A null port restores the default port. The geometry and firmware word are reset, so a status
// command is needed again before block commands are sized correctly.
void setReaderPort(std::unique_ptr<ReaderPort> port) {
    Link& l = link();
    std::lock_guard lock(l.mutex);
    if (l.open) l.port->close();
    l.open = false;
    l.port = port ? std::move(port) : makeDevicesReaderPort();
    l.geometry = Geometry{};
    l.firmwareWord = 0;
}

}  // namespace control
