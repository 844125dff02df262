// What a card call costs through the whole stack the program uses (the control's device-API
// port, the I/O manager, the pipe driver, the emulated bus with 64-byte packets, the reader
// with its full-speed wire timing on the real clock), against what the reader's wire model
// says it costs (the same call on the same card over the reader's byte-stream face, on a
// virtual clock, so that nothing really waits). Per call:
// - stack_ms: the real time of one call through the stack, the median of the iterations (a
//   machine shared with other work stalls a call now and then); stack_mean_ms, their mean;
// - model_ms: the model's time of the same call, the floor of stack_ms;
// - ratio: stack_ms / model_ms;
// - cpu_ms: the CPU time the whole process (the caller and the bus's thread) spends on one
//   call; the CPU column says the same in the benchmark's own unit;
// - commands: reader commands of one call.
// Each iteration starts from a fresh copy of the same card, so every call does the same, after
// one call that is not counted (the first finds the reader and opens it). The initialise runs
// on a new card in a file, as `make run`'s emulated card is.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "card_files.h"
#include "control/methods.h"
#include "control/reader_port.h"
#include "emulated_port.h"
#include "emulator/clock.h"
#include "emulator/reader.h"
#include "kernel/host.h"
#include "kernel/pnp.h"
#include "usb/emulated_bus.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kTenSeconds = 80000;  // 8,000 bytes a second
constexpr std::size_t kMinute = 480000;

using bench_support::cardDataFile;
using bench_support::sound;
using bench_support::writeBytes;

std::shared_ptr<emulator::Card> copyOf(const emulator::Card& card) {
    auto copy = std::make_shared<emulator::Card>(card.firstChip(), card.secondChip());
    for (std::size_t b = 0; b < card.blockCount(); ++b)
        if (const std::uint8_t* data = card.blockData(b)) copy->poke(b * card.blockBytes(), {data, card.blockBytes()});
    return copy;
}

double processCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The files the calls use, and the card they run on: a formatted 16 MiB card that holds
// card data and a ten-second message on channel 1, written by the control itself over a
// reader without timing.
struct Files {
    Files() {
        dir = fs::temp_directory_path() / ("kv_stack_wire_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        writeBytes(file("ten.dat"), sound(kTenSeconds, 7));
        writeBytes(file("minute.dat"), sound(kMinute, 13));
        writeBytes(file("CardData.crd"), cardDataFile(1));
        auto reader = std::make_shared<emulator::Reader>();
        reader->insert(formatted);
        control::setReaderPort(std::make_unique<bench_support::EmulatedPort>(reader));
        ok = control::Format() == 0 && control::WriteCardData(file("CardData.crd")) == 0 &&
             control::WriteMessage(1, file("ten.dat")) == 0;
        control::setReaderPort(nullptr);
    }
    ~Files() { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
    std::shared_ptr<emulator::Card> formatted = std::make_shared<emulator::Card>(emulator::kDefaultChip);
    bool ok = false;
};

const Files& files() {
    static const Files f;
    return f;
}

using Call = std::function<int()>;
using NewCard = std::function<std::shared_ptr<emulator::Card>()>;

NewCard copiesOf(const emulator::Card& card) {
    return [&card] { return copyOf(card); };
}

// A new card as `make run` makes one: a missing card file becomes a blank card in that file.
std::shared_ptr<emulator::Card> newCardInAFile() {
    static int made = 0;
    const fs::path file = files().dir / ("card" + std::to_string(++made) + ".img");
    fs::remove(file);
    return emulator::Card::open(file);
}

// The model's time of a call: the byte-stream face on a virtual clock.
double modelMs(const NewCard& card, const Call& call) {
    auto clock = std::make_shared<emulator::ManualClock>();
    emulator::ReaderOptions options;
    options.timing = emulator::Timing::Wire;
    options.clock = clock;
    auto reader = std::make_shared<emulator::Reader>(options);
    reader->setLogLimit(0);
    reader->insert(card());
    control::setReaderPort(std::make_unique<bench_support::EmulatedPort>(reader));
    const int result = call();
    control::setReaderPort(nullptr);
    return result == 0 ? std::chrono::duration<double, std::milli>(clock->now()).count() : -1;
}

// The program's stack: the driver bound to the reader's ids, the emulated bus, the reader
// with its wire timing on the real clock, and the control on the device API.
struct Stack {
    Stack() {
        driver = kernel::loadDriverModule(PIPEDRV_LIBRARY, "pipedrv64");
        char id[32];
        std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", emulator::kVendorId, emulator::kProductId);
        kernel::pnp::bindDriver(id, driver);
        reader.setLogLimit(1 << 16);
        bus->plug(reader);
        control::setReaderPort(nullptr);  // the device API
    }
    ~Stack() {
        bus.reset();
        kernel::drainWorkItems();
        kernel::unloadDriver(driver);
    }
    static emulator::ReaderOptions options() {
        emulator::ReaderOptions o;
        o.timing = emulator::Timing::Wire;
        return o;
    }

    emulator::Reader reader{options()};
    std::unique_ptr<usb::EmulatedBus> bus = std::make_unique<usb::EmulatedBus>();
    kernel::DriverObject* driver = nullptr;
};

void measure(benchmark::State& state, const NewCard& card, const Call& call) {
    if (!files().ok) {
        state.SkipWithError("the card could not be prepared");
        return;
    }
    const double model = modelMs(card, call);
    if (model < 0) {
        state.SkipWithError("the call failed on the model");
        return;
    }
    Stack stack;
    stack.reader.insert(card());
    call();
    std::vector<double> stackMs;
    double cpuMs = 0, commands = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stack.reader.insert(card());
        stack.reader.clearLog();
        state.ResumeTiming();
        const double cpu = processCpuMs();
        const auto start = std::chrono::steady_clock::now();
        const int result = call();
        stackMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpuMs += processCpuMs() - cpu;
        if (result != 0) state.SkipWithError(("the call failed: " + std::to_string(result)).c_str());
        commands = static_cast<double>(stack.reader.log().size());
    }
    const auto n = static_cast<double>(state.iterations());
    const double mean = std::accumulate(stackMs.begin(), stackMs.end(), 0.0) / n;
    std::sort(stackMs.begin(), stackMs.end());
    const double median = stackMs[stackMs.size() / 2];
    state.counters["stack_ms"] = median;
    state.counters["stack_mean_ms"] = mean;
    state.counters["model_ms"] = model;
    state.counters["ratio"] = median / model;
    state.counters["cpu_ms"] = cpuMs / n;
    state.counters["commands"] = commands;
}

void ReadCardInfo(benchmark::State& state) {
    measure(state, copiesOf(*files().formatted), [] { return control::ReadCardInfo(); });
}
void ReadCardData(benchmark::State& state) {
    measure(state, copiesOf(*files().formatted), [] { return control::ReadCardData(files().file("read.crd")); });
}
void WriteMessageTenSeconds(benchmark::State& state) {
    measure(state, copiesOf(*files().formatted), [] { return control::WriteMessage(2, files().file("ten.dat")); });
}
void ReadMessageTenSeconds(benchmark::State& state) {
    measure(state, copiesOf(*files().formatted), [] { return control::ReadMessage(1, files().file("back.dat")); });
}
void WriteMessageMinute(benchmark::State& state) {
    measure(state, copiesOf(*files().formatted), [] { return control::WriteMessage(3, files().file("minute.dat")); });
}
// The card window's initialise of a new card, as `make run` offers it for its blank card.
void InitialiseBlankCard(benchmark::State& state) {
    measure(state, newCardInAFile, [] { return control::Format(); });
}

BENCHMARK(ReadCardInfo)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(ReadCardData)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(WriteMessageTenSeconds)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(ReadMessageTenSeconds)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(WriteMessageMinute)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(InitialiseBlankCard)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
