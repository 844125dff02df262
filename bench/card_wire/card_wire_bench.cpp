// What the card operations cost on the wire: a 16 MiB card in the emulated reader with its
// full-speed wire timing on a virtual clock, so nothing really waits. Each run reports the
// modelled wire time (wire_ms) and the reader commands (commands) of one operation, and its
// bound (bound_ms, bound_commands, ratio = wire_ms / bound_ms); the label says how the bound
// is counted. The wall time is only the emulator's own work.
//
// The bound of an operation is the fewest commands that the calls it makes need for what the
// card layout orders them to do, each group of sectors moved in sector commands or in one
// whole-block command, whichever costs less, at the cost of each command measured on the
// same reader. The control's own journal (its mark, the copies and the commit record, the
// journal read before a change and the status after the reads) is not in it, so the ratio
// shows what that safety costs:
// - identification: the status command and the header's three sectors;
// - the full check (which GetCardError, ReadCardInfo, ReadCardData and WriteCardData each
//   make): the status command, the header, the journal's first sector and the four typed
//   blocks, each read once;
// - a change of typed blocks: the check, then each block whose content changes erased and
//   written (a header that stays as it is is not written);
// - a message written or erased: identification, the journal's state byte set (one sector
//   written into the idle, erased journal block) and set idle again (one erase), the
//   channel's old blocks erased, its new blocks written whole, the header erased and
//   written; erasing a channel that holds nothing needs identification only;
// - a message read: identification and the channel's blocks read whole;
// - a format: identification, every block that holds data erased, the header erased and
//   written.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card_files.h"
#include "control/errors.h"
#include "control/link.h"
#include "control/methods.h"
#include "control/reader_port.h"
#include "emulated_port.h"
#include "emulator/clock.h"
#include "emulator/fixtures.h"
#include "emulator/reader.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kMinuteOfSound = 480000;
constexpr std::size_t kShortMessage = 80000;  // ten seconds
constexpr std::size_t kBlockBytes = 16384;
constexpr std::size_t kSectorsPerBlock = kBlockBytes / 512;
constexpr std::uint8_t kChip = 0x73;

using bench_support::EmulatedPort;

using bench_support::cardDataFile;
using bench_support::sound;
using bench_support::writeBytes;

std::size_t blocksOf(std::size_t bytes) { return (bytes + kBlockBytes - 1) / kBlockBytes; }

// A formatted 16 MiB card holding card data and two ten-second messages; a second card
// with other card data and one message is the target of a copy.
struct Rig {
    Rig() {
        clock = std::make_shared<emulator::ManualClock>();
        emulator::ReaderOptions options;
        options.timing = emulator::Timing::Wire;
        options.clock = clock;
        reader = std::make_shared<emulator::Reader>(options);
        reader->setLogLimit(0);
        control::setReaderPort(std::make_unique<EmulatedPort>(reader));
        dir = fs::temp_directory_path() / ("kv_card_wire_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        writeBytes(file("minute.dat"), sound(kMinuteOfSound, 13));
        writeBytes(file("one.dat"), sound(kShortMessage, 7));
        writeBytes(file("two.dat"), sound(kShortMessage, 11));
        writeBytes(file("CardData.crd"), cardDataFile(1));
        writeBytes(file("Other.crd"), cardDataFile(2));
        reader->insert(target);
        ok = control::Format() == 0 && control::WriteCardData(file("Other.crd")) == 0 &&
             control::WriteMessage(5, file("two.dat")) == 0;
        reader->insert(source);
        ok = ok && control::Format() == 0 && control::WriteCardData(file("CardData.crd")) == 0 &&
             control::WriteMessage(1, file("one.dat")) == 0 && control::WriteMessage(2, file("two.dat")) == 0;
    }
    ~Rig() {
        control::setReaderPort(nullptr);
        fs::remove_all(dir);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    double now() const { return std::chrono::duration<double, std::milli>(clock->now()).count(); }

    std::shared_ptr<emulator::ManualClock> clock;
    std::shared_ptr<emulator::Reader> reader;
    std::shared_ptr<emulator::Card> source = std::make_shared<emulator::Card>(kChip);
    std::shared_ptr<emulator::Card> target = std::make_shared<emulator::Card>(kChip);
    fs::path dir;
    bool ok = false;
};

// What one command of each kind costs on this reader, measured on a scratch card.
struct Costs {
    double status = 0, sectorRead = 0, blockRead = 0, sectorWrite = 0, blockWrite = 0, erase = 0;

    explicit Costs(Rig& rig) {
        auto scratch = std::make_shared<emulator::Card>(kChip);
        rig.reader->insert(scratch);
        control::LinkSession session;
        std::size_t bytes = 0;
        std::vector<std::uint8_t> block(kBlockBytes, 0x11);
        const auto time = [&](const std::function<void()>& command) {
            const double start = rig.now();
            command();
            return rig.now() - start;
        };
        status = time([&] { control::rdxCardStatus(bytes); });
        sectorRead = time([&] { control::rdxReadSectors(0, 1, block); });
        blockRead = time([&] { control::rdxReadBlock(0, block); });
        sectorWrite = time([&] { control::rdxWriteSectors(2 * kSectorsPerBlock, 1, block); });
        blockWrite = time([&] { control::rdxWriteBlock(3, block); });
        erase = time([&] { control::rdxEraseBlock(3); });
    }
};

// A bound: commands and their time, with the words that count them.
struct Bound {
    double ms = 0;
    int commands = 0;
    std::string how;

    void add(double cost, int count, const std::string& what) {
        ms += cost * count;
        commands += count;
        if (!what.empty()) how += (how.empty() ? "" : " + ") + what;
    }
    void add(const Bound& b) {
        ms += b.ms;
        commands += b.commands;
        how += (how.empty() ? "" : " + ") + b.how;
    }
    Bound named(const std::string& name) const {
        Bound b = *this;
        b.how = name;
        return b;
    }
};

// `sectors` of one block, read or written in the fewest commands its time allows.
void read(Bound& b, const Costs& c, std::size_t sectors, const std::string& what) {
    if (c.blockRead < c.sectorRead * static_cast<double>(sectors))
        b.add(c.blockRead, 1, what + " (1 block read)");
    else
        b.add(c.sectorRead, static_cast<int>(sectors), what + " (" + std::to_string(sectors) + " sector reads)");
}
void write(Bound& b, const Costs& c, std::size_t sectors, const std::string& what) {
    if (c.blockWrite < c.sectorWrite * static_cast<double>(sectors))
        b.add(c.blockWrite, 1, what + " (1 block write)");
    else
        b.add(c.sectorWrite, static_cast<int>(sectors), what + " (" + std::to_string(sectors) + " sector writes)");
}

Bound identification(const Costs& c) {
    Bound b;
    b.add(c.status, 1, "status");
    read(b, c, 3, "header");
    return b;
}

Bound fullCheck(const Costs& c) {
    Bound b = identification(c);
    read(b, c, 1, "journal");
    read(b, c, 1, "settings");
    read(b, c, 4, "day patterns");
    read(b, c, 8, "calendar");
    read(b, c, 8, "names");
    b.how = "check[" + b.how + "]";
    return b;
}

// The header erased and written.
void header(Bound& b, const Costs& c) {
    b.add(c.erase, 1, "");
    write(b, c, 3, "erase + header");
}

// A card write whose file changes all four typed blocks and leaves the header as it is.
Bound cardWrite(const Costs& c) {
    Bound b = fullCheck(c);
    for (const auto& [what, sectors] : {std::pair<const char*, std::size_t>{"settings", 1}, {"day patterns", 4},
                                        {"calendar", 8}, {"names", 8}}) {
        b.add(c.erase, 1, "");
        write(b, c, sectors, std::string("erase + ") + what);
    }
    b.how += " (the header stays as it is)";
    return b;
}

// A message of `blocks` written to a channel that holds `old` blocks; with no new blocks the
// channel is erased.
Bound messageWrite(const Costs& c, std::size_t blocks, std::size_t old) {
    Bound b = identification(c);
    if (blocks == 0 && old == 0) return b;
    b.add(c.sectorWrite, 1, "journal state set (1 sector write)");
    if (old > 0) b.add(c.erase, static_cast<int>(old), std::to_string(old) + " old blocks erased");
    if (blocks > 0) b.add(c.blockWrite, static_cast<int>(blocks), std::to_string(blocks) + " block writes");
    header(b, c);
    b.add(c.erase, 1, "journal state idle (1 erase)");
    return b;
}

Bound messageRead(const Costs& c, std::size_t blocks) {
    Bound b = identification(c);
    b.add(c.blockRead, static_cast<int>(blocks), std::to_string(blocks) + " block reads");
    return b;
}

Bound initialise(const Costs& c) {
    Bound b = identification(c);
    const std::size_t used = 5 + 2 * blocksOf(kShortMessage);
    b.add(c.erase, static_cast<int>(used), std::to_string(used) + " blocks that hold data erased");
    header(b, c);
    return b;
}

// The copy's calls, as the card window makes them (copyCard below).
Bound cardCopy(const Costs& c) {
    const std::size_t blocks = blocksOf(kShortMessage);
    Bound b;
    b.add(fullCheck(c).named("ReadCardData"));
    Bound messages = messageRead(c, blocks);
    messages.add(messageRead(c, blocks));
    b.add(messages.named("2 ReadMessage"));
    Bound checks = fullCheck(c);
    checks.add(fullCheck(c));
    b.add(checks.named("GetCardError, ReadCardInfo"));
    b.add(cardWrite(c).named("WriteCardData"));
    Bound erases;
    for (int i = 0; i < 12; ++i) erases.add(messageWrite(c, 0, 0));
    erases.add(messageWrite(c, 0, blocks));
    b.add(erases.named("13 WriteMessage \"\" (12 of empty channels: identification only)"));
    Bound writes = messageWrite(c, blocks, 0);
    writes.add(messageWrite(c, blocks, 0));
    b.add(writes.named("2 WriteMessage"));
    return b;
}

// The check of a card that is not formatted: the status and the header that says so.
Bound blankCheck(const Costs& c) {
    Bound b = identification(c);
    b.how = "check[" + b.how + "]";
    return b;
}

// A card copy as the card window runs it: the source read, then one target written.
int copyCard(const Rig& rig) {
    if (const int e = control::ReadCardData(rig.file("copy.crd"))) return e;
    for (int ch : {1, 2})
        if (const int e = control::ReadMessage(ch, rig.file("copy" + std::to_string(ch) + ".wav"))) return e;
    rig.reader->insert(rig.target);
    if (const int e = control::GetCardError()) return e;
    control::ReadCardInfo();
    if (const int e = control::WriteCardData(rig.file("CardData.crd"))) return e;
    for (int ch : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24})
        if (const int e = control::WriteMessage(ch, "")) return e;
    for (int ch : {1, 2})
        if (const int e = control::WriteMessage(ch, rig.file("copy" + std::to_string(ch) + ".wav"))) return e;
    rig.reader->insert(rig.source);
    return 0;
}

// The check of a card in the reader, which gives `expected`.
std::function<int(const Rig&)> checkOf(std::shared_ptr<emulator::Card> card, int expected) {
    return [card, expected](const Rig& rig) {
        rig.reader->insert(card);
        return control::GetCardError() == expected ? 0 : 1;
    };
}

void measure(benchmark::State& state, const std::function<int(const Rig&)>& operation,
             const std::function<Bound(const Costs&)>& bound) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("the card could not be prepared");
        return;
    }
    const auto card = rig.reader->card();
    const Bound b = bound(Costs(rig));
    rig.reader->insert(card);
    double wireMs = 0;
    double commands = 0;
    for (auto _ : state) {
        rig.reader->setLogLimit(1 << 20);
        rig.reader->clearLog();
        const double start = rig.now();
        if (operation(rig) != 0) state.SkipWithError("the operation failed");
        wireMs = rig.now() - start;
        commands = static_cast<double>(rig.reader->log().size());
    }
    state.counters["wire_ms"] = wireMs;
    state.counters["commands"] = commands;
    state.counters["bound_ms"] = b.ms;
    state.counters["bound_commands"] = b.commands;
    state.counters["ratio"] = b.ms > 0 ? wireMs / b.ms : 0;
    state.SetLabel("bound: " + b.how);
}

void Initialise(benchmark::State& state) {
    measure(state, [](const Rig&) { return control::Format(); }, initialise);
}
void CardWrite(benchmark::State& state) {
    measure(state, [](const Rig& rig) { return control::WriteCardData(rig.file("Other.crd")); }, cardWrite);
}
void CardRead(benchmark::State& state) {
    measure(state, [](const Rig& rig) { return control::ReadCardData(rig.file("read.crd")); }, fullCheck);
}
void CardInfo(benchmark::State& state) {
    measure(state, [](const Rig&) { return control::ReadCardInfo(); }, fullCheck);
}
void CardCopy(benchmark::State& state) { measure(state, copyCard, cardCopy); }
void MinuteMessageWrite(benchmark::State& state) {
    measure(state, [](const Rig& rig) { return control::WriteMessage(3, rig.file("minute.dat")); },
            [](const Costs& c) { return messageWrite(c, blocksOf(kMinuteOfSound), 0); });
}
// What the status check of a card costs: a freshly formatted one, whose typed blocks are
// blank, and a blank one, which is not formatted yet.
void FreshCardCheck(benchmark::State& state) {
    measure(state, checkOf(emulator::fixtures::formatted(kChip), 0), fullCheck);
}
void BlankCardCheck(benchmark::State& state) {
    measure(state, checkOf(emulator::fixtures::blank(kChip), control::cardError::Unformatted), blankCheck);
}

BENCHMARK(Initialise)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CardWrite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CardRead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CardInfo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CardCopy)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MinuteMessageWrite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FreshCardCheck)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BlankCardCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
