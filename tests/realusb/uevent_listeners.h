#pragma once
// The sockets a umockdev testbed hands its uevents to. umockdev sends each uevent to every
// listener's socket under the testbed's root (the monitors of libudev, which libusb reads),
// and ends the process when one is full: such a socket holds ten. The kernel tells how much
// a unix socket holds unread (sock_diag), so the testbed sends a uevent only once every
// listener has read the ones before it, however slowly a loaded machine lets it read.
#include <chrono>
#include <optional>
#include <string>

namespace realusb {

class UeventListeners {
public:
    // The listeners bound under `root`. One diagnostic socket stays open for the object's
    // life: umockdev's preload library keeps its descriptors in a table without a lock, so
    // the fewer descriptors come and go, the better.
    explicit UeventListeners(const std::string& root);
    ~UeventListeners();
    UeventListeners(const UeventListeners&) = delete;
    UeventListeners& operator=(const UeventListeners&) = delete;

    // Returns once no listener holds a uevent unread, or after `limit`. Where the kernel
    // does not tell, it gives the listeners a few tens of milliseconds instead.
    void awaitRead(std::chrono::milliseconds limit);

private:
    // Whether a listener holds a uevent unread; nothing when the kernel does not tell.
    std::optional<bool> unread();

    std::string prefix_;
    int diag_ = -1;
};

}  // namespace realusb
