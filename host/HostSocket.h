// UDP sockets over IPv4 for the network providers: bind, send to an address,
// take one waiting datagram without blocking, and wait for one with a
// time-out. Addresses are in host byte order.
#pragma once
#include <cstdint>

namespace host {

struct UdpAddress {
    uint32_t ip = 0; // 0x7F000001 is 127.0.0.1
    uint16_t port = 0;
};

constexpr uint32_t kIpLoopback = 0x7F000001;
constexpr uint32_t kIpAny = 0;
constexpr uint32_t kIpBroadcast = 0xFFFFFFFF;

// Reads a dotted IPv4 address ("127.0.0.1"); false when the text is not one.
bool ParseIpv4(const char* text, uint32_t& ip);

class UdpSocket {
  public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds a new socket to the address (port 0: any free port). `shared` lets
    // several sockets of this machine bind the same port (the discovery
    // port); `broadcast` allows sending to the broadcast address. False when
    // the socket cannot be made or bound.
    bool Open(const UdpAddress& local, bool shared, bool broadcast);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The address the socket is bound to (its port chosen by the system when 0 was asked).
    UdpAddress LocalAddress() const;
    // Sends one datagram; false when the system refused it.
    bool SendTo(const UdpAddress& to, const void* data, uint32_t size);
    // Takes one waiting datagram without blocking: its size, or -1 when none
    // was waiting. A datagram larger than the buffer is taken and dropped
    // (-2), never cut short.
    int32_t ReceiveFrom(UdpAddress& from, void* buffer, uint32_t capacity);
    // Waits up to the time-out for a datagram; true when one is waiting.
    bool WaitReadable(uint32_t timeoutMs);

  private:
    int fd_ = -1;
};

} // namespace host
