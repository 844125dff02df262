/*
 * Tells whether any unix socket bound under the testbed's event prefix still holds data unread, by
 * asking the kernel through one sock_diag netlink socket kept open for the object's life.
 * awaitRead polls unread() until nothing is pending or the limit passes. unread() sends one dump
 * request for all unix sockets and scans every reply message and its attributes. When the socket
 * failed to open or the kernel errs, unread() yields nothing and awaitRead falls back to a fixed
 * short sleep.
 */
#include "uevent_listeners.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace realusb {

using namespace std::chrono_literals;

// umockdev binds a listener's socket at "<root>/event<descriptor>".
UeventListeners::UeventListeners(const std::string& root)
    : prefix_(root + "/event"), diag_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

UeventListeners::~UeventListeners() {
    if (diag_ >= 0) ::close(diag_);
}

void UeventListeners::awaitRead(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::optional<bool> waiting = unread();
        // The fallback sleeps min(limit, 20ms): a 5 s limit waits 20 ms, a 10 ms limit waits 10
        // ms.
        if (!waiting) return std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(limit, 20ms));
        // The deadline is checked only after a query, so one last answer is always taken.
        if (!*waiting || std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(1ms);
    }
}

// Every unix socket with its bound name and what it holds unread: a datagram socket's
// first datagram, so anything but 0 means unread uevents.
std::optional<bool> UeventListeners::unread() {
    if (diag_ < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    // All state bits are set because bound datagram listeners are neither listening nor connected.
    ask.request.udiag_states = ~0u;
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_RQLEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag_, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;
    bool waiting = false;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        ssize_t n = ::recv(diag_, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        // A dump spans several recv calls; only NLMSG_DONE ends it, so reading goes on past each
        // buffer.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_type == NLMSG_DONE) return waiting;
            if (h->nlmsg_type == NLMSG_ERROR) return std::nullopt;
            const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
            // Attribute bytes left in this message after the fixed unix_diag_msg.
            int length = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
            std::string name;
            std::uint32_t queued = 0;
            for (auto* a = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(socket) + 1); RTA_OK(a, length);
                 a = RTA_NEXT(a, length)) {
                if (a->rta_type == UNIX_DIAG_NAME)
                    name.assign(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
                else if (a->rta_type == UNIX_DIAG_RQLEN)
                    queued = static_cast<const unix_diag_rqlen*>(RTA_DATA(a))->udiag_rqueue;
            }
            // A prefix match: "<root>/event7" holding 300 bytes sets waiting, yet the dump is
            // still drained to NLMSG_DONE so the next request reads a clean reply.
            waiting = waiting || (queued != 0 && name.rfind(prefix_, 0) == 0);
        }
    }
}

}  // namespace realusb
