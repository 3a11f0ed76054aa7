// UDP sockets over the POSIX socket calls.
#include "host/HostSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host {
namespace {

// Swaps the address and port into network byte order for the socket calls; LocalAddress and
// ReceiveFrom swap them back.
sockaddr_in ToSockaddr(const UdpAddress& address) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = htonl(address.ip);
    out.sin_port = htons(address.port);
    return out;
}

bool SetOption(int fd, int level, int name) {
    const int on = 1;
    return setsockopt(fd, level, name, &on, sizeof(on)) == 0;
}

} // namespace

// On failure `ip` keeps its earlier value. Null text counts as no address.
bool ParseIpv4(const char* text, uint32_t& ip) {
    in_addr parsed{};
    if (!text || inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    ip = ntohl(parsed.s_addr);
    return true;
}

UdpSocket::~UdpSocket() {
    Close();
}

// Drops any socket already open, and each step runs only if the one before it worked. A false
// return therefore leaves the object closed.
bool UdpSocket::Open(const UdpAddress& local, bool shared, bool broadcast) {
    Close();
    // Non-blocking mode is what lets ReceiveFrom return at once when nothing waits.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    bool ok = true;
    // These options must be set before bind, which is where the system checks whether the port may
    // be shared.
    if (shared)
        ok = SetOption(fd_, SOL_SOCKET, SO_REUSEADDR) && SetOption(fd_, SOL_SOCKET, SO_REUSEPORT);
    if (ok && broadcast)
        ok = SetOption(fd_, SOL_SOCKET, SO_BROADCAST);
    const sockaddr_in address = ToSockaddr(local);
    if (ok)
        ok = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (!ok)
        Close();
    return ok;
}

void UdpSocket::Close() {
    if (fd_ >= 0)
        close(fd_);
    // With -1 stored, a second Close, such as the destructor's, cannot close a descriptor number
    // the system has since given to something else.
    fd_ = -1;
}

UdpAddress UdpSocket::LocalAddress() const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // A closed socket or a failed query gives address 0 and port 0.
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

bool UdpSocket::SendTo(const UdpAddress& to, const void* data, uint32_t size) {
    if (fd_ < 0)
        return false;
    const sockaddr_in address = ToSockaddr(to);
    const ssize_t sent =
        sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    return sent == ssize_t(size);
}

int32_t UdpSocket::ReceiveFrom(UdpAddress& from, void* buffer, uint32_t capacity) {
    if (fd_ < 0)
        return -1;
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // MSG_TRUNC makes the result the datagram's full length: 1500 bytes into a 512-byte buffer
    // return 1500, which the check below turns into -2.
    const ssize_t received =
        recvfrom(fd_, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&address), &length);
    // Errors also end here as -1, whereas an empty datagram returns 0.
    if (received < 0)
        return -1;
    if (size_t(received) > capacity || address.sin_family != AF_INET)
        return -2;
    from = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
    return int32_t(received);
}

bool UdpSocket::WaitReadable(uint32_t timeoutMs) {
    if (fd_ < 0)
        return false;
    pollfd entry{fd_, POLLIN, 0};
    // Time-outs above the int range become -1, which poll takes as waiting without limit.
    const int timeout = timeoutMs > 0x7FFFFFFF ? -1 : int(timeoutMs);
    return poll(&entry, 1, timeout) > 0 && (entry.revents & POLLIN);
}

} // namespace host
