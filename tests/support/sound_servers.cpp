/*
 * Starts the sound servers a test plays to and records what reaches their null sink, all inside
 * one temporary folder made by the constructor. The constructor picks PulseAudio or a PipeWire
 * session. Each start helper launches its processes as ServerProcess children and waits on their
 * sockets with waitFor, then points ALSA and the environment at the server through
 * setInThisProcess, which the destructor undoes. ready_ turns true only when every step succeeded,
 * so any failed wait leaves it false. startRecording must come before recorded, which stops parec
 * and decodes monitor.raw; soundBytes, expandMuLaw and differences build the expected samples and
 * compare a recording with them.
 */
#include "sound_servers.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_files.h"

namespace testsupport {
namespace {

using test_support::readText;
namespace fs = std::filesystem;
using Environment = std::vector<std::pair<std::string, std::string>>;

// PipeWire's graph runs at the sink's 8000 Hz, in cycles of 128 ms: long enough that a
// client on a machine loaded to several times its cores is not late for one.
constexpr const char* kPipeWireConfiguration = R"(
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 8000
    default.clock.allowed-rates = [ 8000 ]
    default.clock.quantum = 1024
    default.clock.min-quantum = 1024
    default.clock.max-quantum = 1024
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-access }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = kv_null
            media.class      = Audio/Sink
            object.linger    = true
            audio.rate       = 8000
            audio.channels   = 1
            audio.position   = [ MONO ]
            priority.session = 1009
            priority.driver  = 1009
        }
    }
]
)";

// PipeWire's pulse server, as pipewire-pulse runs it, on a socket of the session's folder.
std::string pipeWirePulseConfiguration(const std::string& socket) {
    // The socket path is spliced in between two raw strings, so the pulse server listens at
    // exactly the socket that startPipeWire waits on and that pulseAddress_ names.
    return R"(
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse
        args = { server.address = [ "unix:)" +
           socket + R"(" ] }
    }
]
)";
}

bool acceptsConnections(const fs::path& socket) {
    // connect succeeds only once a server has bound the path and is listening on it, which makes
    // this the readiness test for each server's socket; snprintf cuts short a path too long for
    // sun_path.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

template <class Ready>
bool waitFor(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    // Polls every 20 ms until ready returns true or the limit (15 s unless given) has passed.
    // ready is checked before the first sleep, so a condition already met costs no wait, and it is
    // checked once more after the deadline is crossed before false is returned.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// PipeWire's ALSA plugin: the system's, where pipewire-alsa is installed, or the one that
// scripts/install-deps takes out of the package.
fs::path pipeWireAlsaPlugin() {
    // KV_ALSA_PLUGIN_DIRS is a colon-separated list of folders. The first folder that holds the
    // plugin wins, and an empty path means none did, which startPipeWire reports in its log.
    std::stringstream dirs(KV_ALSA_PLUGIN_DIRS);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path plugin = fs::path(dir) / "libasound_module_pcm_pipewire.so";
        if (fs::exists(plugin)) return plugin;
    }
    return {};
}

}  // namespace

// An out-of-range value gives an empty name.
std::string stackName(SoundStack stack) {
    switch (stack) {
    case SoundStack::PipeWire: return "PipeWire";
    case SoundStack::PipeWirePulse: return "PipeWirePulse";
    case SoundStack::PulseAudio: return "PulseAudio";
    }
    return {};
}

SoundServer::SoundServer(SoundStack stack) : stack_(stack) {
    // mkdtemp replaces the X's in place. If it fails, dir_ stays empty, nothing starts and ready()
    // stays false.
    char pattern[] = "/tmp/kv-sound-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    dir_ = pattern;
    if (stack == SoundStack::PulseAudio)
        startPulseAudio();
    else
        startPipeWire();
}

SoundServer::~SoundServer() {
    // Clients stop first: the recorder before the pulse server it reads from, and the session bus
    // last. Then every variable this server set is removed, so ALSA in this process no longer
    // leads to a deleted folder. remove_all takes an error code so that the destructor cannot
    // throw.
    recorder_.stop();
    pulse_.stop();
    sessionManager_.stop();
    pipewire_.stop();
    bus_.stop();
    for (const std::string& name : routed_) ::unsetenv(name.c_str());
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string SoundServer::log() const {
    std::string text;
    // The logs are joined in a fixed order, each under a "--- name" header. A process that never
    // started leaves no file and is skipped.
    for (const char* name : {"bus.log", "pipewire.log", "wireplumber.log", "pulse.log", "recorder.log"})
        if (fs::exists(dir_ / name)) text += std::string("--- ") + name + "\n" + readText(dir_ / name);
    return text;
}

void SoundServer::startPulseAudio() {
    // This address and the socket in server.pa name the same path. acceptsConnections waits on
    // that path, and PULSE_SERVER and parec both use this address.
    pulseAddress_ = "unix:" + (dir_ / "native").string();
    std::ofstream(dir_ / "server.pa") << "load-module module-null-sink sink_name=kv_null rate=8000 channels=1"
                                         // A sink that rewinds plays a new stream over what its
                                         // monitor has already given out.
                                         " norewinds=1\n"
                                         "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                      << (dir_ / "native").string() << "\nset-default-sink kv_null\n";
    // The home, runtime and state folders all point into dir_, so the server keeps its files
    // there.
    const std::string dir = dir_.string();
    // Without shared memory: a server that records and plays to clients of shared memory at
    // once can abort on it (PulseAudio's issue 824).
    pulse_.start({"pulseaudio", "-n", "-F", (dir_ / "server.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
                  "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr"},
                 (dir_ / "pulse.log").string(),
                 {{"HOME", dir}, {"XDG_RUNTIME_DIR", dir}, {"PULSE_RUNTIME_PATH", dir}, {"PULSE_STATE_PATH", dir}});
    // If the server never listens, ready_ stays false and no ALSA configuration is written; the
    // process itself is left for the destructor to stop.
    if (!waitFor([&] { return acceptsConnections(dir_ / "native"); })) return;
    writeAlsaConfiguration("pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    setInThisProcess("PULSE_SERVER", pulseAddress_);
    ready_ = true;
}

std::vector<std::pair<std::string, std::string>> SoundServer::sessionEnvironment() const {
    const std::string dir = dir_.string();
    // Every process of a PipeWire session and pw-metadata get this same environment, so they all
    // find the same runtime folder, pipewire-0 socket and session bus.
    return {{"HOME", dir},
            {"XDG_RUNTIME_DIR", dir},
            {"PIPEWIRE_RUNTIME_DIR", dir},
            {"XDG_CONFIG_HOME", dir + "/config"},
            {"XDG_STATE_HOME", dir + "/state"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir + "/bus"}};
}

void SoundServer::startPipeWire() {
    const fs::path plugin = pipeWireAlsaPlugin();
    if (plugin.empty()) {
        std::ofstream(dir_ / "pipewire.log") << "PipeWire's ALSA plugin is missing: run scripts/install-deps\n";
        return;
    }
    const Environment env = sessionEnvironment();
    // The bus starts first and is waited on, because the session's processes are given its
    // address.
    bus_.start({"dbus-daemon", "--session", "--address=unix:path=" + (dir_ / "bus").string(), "--nofork", "--nopidfile"},
               (dir_ / "bus.log").string(), env);
    if (!waitFor([&] { return acceptsConnections(dir_ / "bus"); })) return;
    std::ofstream(dir_ / "pipewire.conf") << kPipeWireConfiguration;
    pipewire_.start({"pipewire", "-c", (dir_ / "pipewire.conf").string()}, (dir_ / "pipewire.log").string(), env);
    // pipewire-0 is the socket named by core.name in kPipeWireConfiguration.
    if (!waitFor([&] { return acceptsConnections(dir_ / "pipewire-0"); })) return;
    // The session manager gets no wait of its own; its work shows up in pipeWireReady below.
    sessionManager_.start({"wireplumber"}, (dir_ / "wireplumber.log").string(), env);
    const fs::path pulseSocket = dir_ / "pulse-native";
    pulseAddress_ = "unix:" + pulseSocket.string();
    std::ofstream(dir_ / "pipewire-pulse.conf") << pipeWirePulseConfiguration(pulseSocket.string());
    pulse_.start({"pipewire", "-c", (dir_ / "pipewire-pulse.conf").string()}, (dir_ / "pulse.log").string(), env);
    // Ready means the pulse socket answers and the session manager has made kv_null the default
    // sink, so a stream opened now is linked to it.
    if (!waitFor([&] { return acceptsConnections(pulseSocket) && pipeWireReady(); })) return;
    if (stack_ == SoundStack::PipeWire) {
        // The plugin is loaded from the path found above, and ALSA's default PCM becomes a
        // PipeWire stream.
        writeAlsaConfiguration("pcm_type.pipewire { lib \"" + plugin.string() +
                               "\" }\n"
                               "pcm.!default { type pipewire playback_node \"-1\" capture_node \"-1\" }\n");
        // The plugin in this process finds the pipewire-0 socket through this folder.
        setInThisProcess("PIPEWIRE_RUNTIME_DIR", dir_.string());
    } else {
        writeAlsaConfiguration("pcm.!default { type pulse }\nctl.!default { type pulse }\n");
        setInThisProcess("PULSE_SERVER", pulseAddress_);
    }
    ready_ = true;
}

// The session manager has chosen the null sink as the default: it links new streams to it.
bool SoundServer::pipeWireReady() const {
    std::string command;
    // Each session variable is put before the shell command as NAME='value', so pw-metadata talks
    // to this session. timeout bounds a hung query at 5 s, and grep -q makes the exit status 0
    // only when kv_null is named.
    for (const auto& [name, value] : sessionEnvironment()) command += name + "='" + value + "' ";
    command += "timeout 5 pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q kv_null";
    return std::system(command.c_str()) == 0;
}

// ALSA's configuration for this process: the server's default alone, so that no other
// configuration of the machine (a desktop's own server) takes the test's sound.
void SoundServer::writeAlsaConfiguration(const std::string& pcm) {
    // ALSA_CONFIG_PATH replaces the files ALSA would otherwise read, so only this text defines the
    // default.
    std::ofstream(dir_ / "asound.conf") << pcm;
    setInThisProcess("ALSA_CONFIG_PATH", (dir_ / "asound.conf").string());
}

void SoundServer::setInThisProcess(const std::string& variable, const std::string& value) {
    ::setenv(variable.c_str(), value.c_str(), 1);
    // The name is recorded so the destructor can unset it; a name set twice is simply unset twice.
    routed_.push_back(variable);
}

bool SoundServer::startRecording() {
    const fs::path file = dir_ / "monitor.raw";
    // pulseAddress_ is set on every stack, so the PipeWire stacks are recorded through their pulse
    // server as well. Rate, channels and format match the sink, so parec writes the monitor's
    // samples as raw s16le.
    recorder_.start({"parec", "--device=kv_null.monitor", "--rate=8000", "--channels=1", "--format=s16le", "--raw",
                     "--latency-msec=20", file.string()},
                    (dir_ / "recorder.log").string(), {{"PULSE_SERVER", pulseAddress_}, {"HOME", dir_.string()}});
    // Live once the monitor's silence arrives.
    return waitFor([&] {
        std::error_code ec;
        // An error from file_size, as when parec has not yet made the file, counts as not started.
        return fs::file_size(file, ec) > 0 && !ec;
    });
}

std::vector<std::int16_t> SoundServer::readRecording() const {
    const std::vector<std::uint8_t> bytes = test_support::readFile(dir_ / "monitor.raw");
    // Each sample is two little-endian bytes; an odd last byte is dropped.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

std::vector<std::int16_t> SoundServer::recorded(std::size_t samples) {
    waitFor(
        [&] {
            // Leading zeros are skipped, so silence before the sound does not count toward
            // samples. For example, 300 zeros then 800 sounds satisfies samples = 800, since 1100
            // - 300 = 800.
            const auto all = readRecording();
            std::size_t first = 0;
            while (first < all.size() && all[first] == 0) ++first;
            return first < all.size() && all.size() - first >= samples;
        },
        std::chrono::seconds(10));
    // parec is stopped before the last read, so the file no longer grows while it is decoded; the
    // wait's own result is not used.
    recorder_.stop();
    return readRecording();
}

void SoundServer::kill() {
    // On the PipeWire stack, ALSA's plugin talks to pipewire itself. On the other two, the
    // program's server is pulse_, which for PipeWirePulse is the pipewire-pulse process.
    if (stack_ == SoundStack::PipeWire)
        pipewire_.kill();
    else
        pulse_.kill();
}

std::vector<std::uint8_t> soundBytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // b runs from 0 to 253, and values from 0x7F up are shifted by one, so 0x7F and 0xFF never
        // occur. For example, i = 4 gives 148, shifted to 149, while i = 1 gives 37, which is
        // kept.
        const auto b = static_cast<std::uint8_t>((i * 37 + i / 101) % 254);
        bytes[i] = b < 0x7F ? b : static_cast<std::uint8_t>(b + 1);
    }
    return bytes;
}

std::vector<std::int16_t> expandMuLaw(const std::vector<std::uint8_t>& codes) {
    std::vector<std::int16_t> samples;
    for (const std::uint8_t code : codes) {
        // G.711's own expansion.
        const int u = ~code & 0xFF;
        // For example, code 0xFF gives u = 0, t = 0x84 and sample 0, and code 0x7F gives u = 0x80,
        // t = 0x84 and again sample 0: these are the two silences.
        const int t = ((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4));
        samples.push_back(static_cast<std::int16_t>((u & 0x80) ? 0x84 - t : t - 0x84));
    }
    return samples;
}

std::string differences(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& expected,
                        bool cutShort) {
    // The recording's leading silence is skipped; first is where the sound starts.
    std::size_t first = 0;
    while (first < recording.size() && recording[first] == 0) ++first;
    if (first == recording.size()) return "nothing was heard";
    std::size_t same = 0;
    while (same < expected.size() && first + same < recording.size() && recording[first + same] == expected[same]) ++same;
    std::ostringstream out;
    if (same == 0) {
        out << "the first sound (" << recording[first] << ") is not the first sample (" << expected[0] << ")";
        return out.str();
    }
    // Any silence after the matched run is skipped; sound still found past it counts as a
    // mismatch.
    std::size_t rest = first + same;
    while (rest < recording.size() && recording[rest] == 0) ++rest;
    if (rest < recording.size()) {
        out << "sample " << same << " of " << expected.size() << " differs: heard " << recording[first + same]
            << ", expected " << (same < expected.size() ? std::to_string(expected[same]) : std::string("silence"));
        if (rest > first + same) {
            // Where the message goes on: a gap put in, or samples lost.
            std::size_t resumed = same;
            // A window of up to 32 recorded samples, taken from where the sound resumes, is slid
            // along expected starting at same. resumed ends at the first place it matches, or just
            // past the last place it fits when there is no match.
            const std::size_t run = std::min<std::size_t>(32, recording.size() - rest);
            while (resumed + run <= expected.size() &&
                   !std::equal(recording.begin() + static_cast<long>(rest), recording.begin() + static_cast<long>(rest + run),
                               expected.begin() + static_cast<long>(resumed)))
                ++resumed;
            out << "; sound again " << (rest - first - same) << " samples later, from expected sample " << resumed;
        }
        return out.str();
    }
    // Without cutShort, sound that simply stops early is a failure. For example, recording {0, 5,
    // 6, 0} against {5, 6, 7} gives "only 2 of 3 samples were heard".
    if (!cutShort && same < expected.size()) {
        out << "only " << same << " of " << expected.size() << " samples were heard";
        return out.str();
    }
    // With cutShort, hearing every sample is the failure, and any shorter matching run followed by
    // silence passes.
    if (cutShort && same == expected.size()) return "every sample was heard";
    return {};
}

}  // namespace testsupport
