/*
 * A scriptable USB function for the bus tests: the test's thread scripts it and reads back what
 * happened, while the bus's controller thread drives the overrides. One mutex guards every field
 * the two threads share, and each method except control holds it for its whole body. In echo mode,
 * OUT payloads are pooled in a byte queue and handed back as IN packets of at most maxPacket
 * bytes; otherwise IN answers come from queued packets in order. Descriptors are built fresh on
 * each request from the current settings, so changes made before enumeration shape what the host
 * sees.
 */
#pragma once
// A small USB function for the bus's tests: one interface with a bulk OUT endpoint (0x01)
// and a bulk IN endpoint (0x81), scripted packet by packet, or echoing what it receives.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "usb/descriptors.h"
#include "usb/function.h"

namespace ut {

class TestFunction : public usb::Function {
public:
    explicit TestFunction(std::uint16_t maxPacket = 64, bool echo = false)
        : maxPacket_(maxPacket), echo_(echo) {}

    // Scripting, from the test's thread.
    void queueIn(std::vector<std::uint8_t> packet) {
        std::lock_guard lock(mutex_);
        inPackets_.push_back(std::move(packet));
    }
    void stallIn(bool on) {
        std::lock_guard lock(mutex_);
        stallIn_ = on;
    }
    void nakOut(bool on) {
        std::lock_guard lock(mutex_);
        nakOut_ = on;
    }
    // The IN endpoint is busy until then, and says so after each Nak.
    void inBusyUntil(std::chrono::steady_clock::time_point until) {
        std::lock_guard lock(mutex_);
        inBusyUntil_ = until;
    }
    int inAsks() {
        std::lock_guard lock(mutex_);
        return inAsks_;
    }
    // Pads the configuration descriptor with a vendor descriptor to this total length.
    void configurationLength(std::uint16_t total) {
        std::lock_guard lock(mutex_);
        configurationLength_ = total;
    }
    void interfaceClass(std::uint8_t cls, int interfaces = 1) {
        std::lock_guard lock(mutex_);
        class_ = cls;
        interfaces_ = interfaces;
    }
    // Adds an isochronous IN endpoint (0x83) to the interface, after the bulk pair.
    void isochronous(bool on) {
        std::lock_guard lock(mutex_);
        isochronous_ = on;
    }
    void remoteWakeup(bool on) {
        std::lock_guard lock(mutex_);
        remoteWakeup_ = on;
    }
    std::vector<std::vector<std::uint8_t>> outPackets() {
        std::lock_guard lock(mutex_);
        return outPackets_;
    }
    std::vector<std::uint8_t> outBytes() {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> all;
        for (auto& p : outPackets_) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    int configuration() {
        std::lock_guard lock(mutex_);
        return configuration_;
    }
    std::vector<std::uint8_t> clearedHalts() {
        std::lock_guard lock(mutex_);
        return clearedHalts_;
    }
    int resets() {
        std::lock_guard lock(mutex_);
        return resets_;
    }

    // The function's side, on the bus's controller thread.
    std::vector<std::uint8_t> descriptor(std::uint8_t type, std::uint8_t, std::uint16_t) const override {
        std::lock_guard lock(mutex_);
        // Only the type is looked at; the index and language arguments are ignored, so every
        // request for a type gets the same bytes.
        if (type == usb::USB_DEVICE_DESCRIPTOR_TYPE) {
            usb::DeviceDescriptor d{18, 1, 0x0200, 0, 0, 0, 64, 0x0A5C, 0x0700, 0x0100, 0, 0, 0, 1};
            return bytes(d);
        }
        // String and other descriptor types get an empty answer.
        if (type != usb::USB_CONFIGURATION_DESCRIPTOR_TYPE) return {};
        std::vector<std::uint8_t> out;
        // wTotalLength starts at 0 and is patched once the whole block is built; bit 7 of the
        // attributes is always set, and 0x20 is added only when remote wakeup is on.
        usb::ConfigurationDescriptor c{9, 2, 0, static_cast<std::uint8_t>(interfaces_), 1, 0,
                                       static_cast<std::uint8_t>(0x80 | (remoteWakeup_ ? 0x20 : 0)), 50};
        append(out, bytes(c));
        for (int i = 0; i < interfaces_; ++i) {
            std::uint8_t endpoints = isochronous_ ? 3 : 2;
            usb::InterfaceDescriptor in{9, 4, static_cast<std::uint8_t>(i), 0, endpoints, class_, 0, 0, 0};
            append(out, bytes(in));
            // Interface i gets OUT 0x01+2i and IN 0x81+2i, so a second interface uses 0x03 and
            // 0x83.
            usb::EndpointDescriptor o{7, 5, static_cast<std::uint8_t>(0x01 + 2 * i), 2, maxPacket_, 0};
            usb::EndpointDescriptor n{7, 5, static_cast<std::uint8_t>(0x81 + 2 * i), 2, maxPacket_, 0};
            append(out, bytes(o));
            append(out, bytes(n));
            if (isochronous_) append(out, bytes(usb::EndpointDescriptor{7, 5, 0x83, 1, maxPacket_, 1}));
        }
        // Fills up with vendor descriptors (length byte, type 0xFF, zeros) of at most 255 bytes
        // each. With one bulk-only interface the block is 32 bytes; a target of 300 adds 255 and
        // then 13. A remainder of 1 is raised to 2, so a target of 33 yields 34 bytes.
        while (out.size() < configurationLength_) {
            std::size_t n = std::min<std::size_t>(255, configurationLength_ - out.size());
            if (n < 2) n = 2;
            out.push_back(static_cast<std::uint8_t>(n));
            out.push_back(0xFF);
            out.resize(out.size() + n - 2, 0);
        }
        std::uint16_t total = static_cast<std::uint16_t>(out.size());
        // Writes the final size into wTotalLength in host byte order, which covers the padding
        // too.
        std::memcpy(out.data() + 2, &total, 2);
        return out;
    }

    usb::Handshake control(const usb::SetupPacket& setup, std::vector<std::uint8_t>& data) override {
        // Only vendor requests are acknowledged; standard and class requests stall. A
        // device-to-host vendor request answers with six fixed bytes. No lock is taken because no
        // shared field is touched.
        if ((setup.bmRequestType & 0x60) != 0x40) return usb::Handshake::Stall;
        if (setup.bmRequestType & 0x80) data = {1, 2, 3, 4, 5, 6};
        return usb::Handshake::Ack;
    }

    usb::Handshake out(std::uint8_t, std::span<const std::uint8_t> packet) override {
        std::lock_guard lock(mutex_);
        // While OUT is held off, the packet is refused and neither recorded nor echoed.
        if (nakOut_) return usb::Handshake::Nak;
        outPackets_.emplace_back(packet.begin(), packet.end());
        if (echo_) {
            echo_bytes_.insert(echo_bytes_.end(), packet.begin(), packet.end());
            if (packet.size() < maxPacket_) echoShort_ = true;
        }
        return usb::Handshake::Ack;
    }

    usb::Handshake in(std::uint8_t, std::vector<std::uint8_t>& packet) override {
        std::lock_guard lock(mutex_);
        // Counts every IN poll, including the ones answered with Stall or Nak.
        ++inAsks_;
        if (stallIn_) return usb::Handshake::Stall;
        // The busy window is checked before both echo and the queue; the default time point is
        // never in the future, so it is off until set.
        if (std::chrono::steady_clock::now() < inBusyUntil_) return usb::Handshake::Nak;
        if (echo_) {
            if (echo_bytes_.empty()) return usb::Handshake::Nak;
            // Splits the pooled bytes into packets: with maxPacket 64, 100 echoed bytes leave as
            // 64 and then 36.
            std::size_t n = std::min<std::size_t>(maxPacket_, echo_bytes_.size());
            packet.assign(echo_bytes_.begin(), echo_bytes_.begin() + static_cast<long>(n));
            echo_bytes_.erase(echo_bytes_.begin(), echo_bytes_.begin() + static_cast<long>(n));
            return usb::Handshake::Ack;
        }
        if (inPackets_.empty()) return usb::Handshake::Nak;
        // A queued packet is sent whole, whatever its size relative to maxPacket.
        packet = std::move(inPackets_.front());
        inPackets_.pop_front();
        return usb::Handshake::Ack;
    }

    // An echo waits for what the host sends; a busy IN endpoint tells how long it stays busy;
    // anything else may come from the test's thread at any time.
    std::chrono::nanoseconds nakFor(std::uint8_t address) const override {
        std::lock_guard lock(mutex_);
        // Only IN addresses get a custom hold-off: the time left in the busy window, or
        // kUntilTheHostMoves while echoing. Everything else falls back to the base class.
        if (address & 0x80) {
            const auto now = std::chrono::steady_clock::now();
            if (now < inBusyUntil_) return inBusyUntil_ - now;
            if (echo_) return kUntilTheHostMoves;
        }
        return Function::nakFor(address);
    }

    void reset() override {
        std::lock_guard lock(mutex_);
        ++resets_;
    }
    void setConfiguration(std::uint8_t value) override {
        std::lock_guard lock(mutex_);
        configuration_ = value;
    }
    void clearHalt(std::uint8_t address) override {
        std::lock_guard lock(mutex_);
        clearedHalts_.push_back(address);
        // Any cleared address lifts the IN stall, not only the IN endpoint's.
        stallIn_ = false;
    }

private:
    template <class T>
    static std::vector<std::uint8_t> bytes(const T& v) {
        // Copies the struct's raw bytes, so the descriptor's declared length only matches its size
        // if the struct has no padding.
        std::vector<std::uint8_t> out(sizeof v);
        std::memcpy(out.data(), &v, sizeof v);
        return out;
    }
    static void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& from) {
        to.insert(to.end(), from.begin(), from.end());
    }

    // Mutable so that the const descriptor and nakFor overrides can lock it.
    mutable std::mutex mutex_;
    std::uint16_t maxPacket_;
    bool echo_;
    std::deque<std::uint8_t> echo_bytes_;
    bool echoShort_ = false;
    std::deque<std::vector<std::uint8_t>> inPackets_;
    std::vector<std::vector<std::uint8_t>> outPackets_;
    bool stallIn_ = false;
    bool nakOut_ = false;
    std::chrono::steady_clock::time_point inBusyUntil_{};
    int inAsks_ = 0;
    std::uint16_t configurationLength_ = 0;
    std::uint8_t class_ = 0xFF;
    int interfaces_ = 1;
    bool remoteWakeup_ = false;
    bool isochronous_ = false;
    // Stays -1 until the host sets a configuration.
    int configuration_ = -1;
    std::vector<std::uint8_t> clearedHalts_;
    int resets_ = 0;
};

}  // namespace ut
