// Packets and reliable delivery: the 12-byte header with its check value,
// sending, retransmission and acknowledgement of the four packet classes,
// the checks and ordering of received packets, resend requests and relays,
// and the timer work that drives them.
#pragma once
#include "kavel/net/KNetConn.h"
#include <cstdint>

enum KNetPacketClass : uint8_t {
    KNET_CLASS_CONTROL = 0,
    KNET_CLASS_MESSAGE = 1,
    KNET_CLASS_TURN = 2,
    KNET_CLASS_DATAGRAM = 3,
};

enum : uint8_t {
    KNET_FLAG_ACK_ONLY = 0x1,
    KNET_FLAG_RESEND_REQUEST = 0x2,
    KNET_FLAG_RELAYED = 0x4,
};

constexpr uint32_t KNET_HEADER_SIZE = 12;

// The header as it travels, little-endian field by field.
struct PACKETHEADER {
    uint16_t check = 0;
    uint16_t length = 0;
    uint16_t sequence = 0;
    uint16_t ack = 0;
    uint8_t cls = 0;
    uint8_t command = 0;
    uint8_t senderSlot = KNET_NO_SLOT;
    uint8_t flags = 0;
};

// Reads the header of a packet of at least 12 bytes.
PACKETHEADER KNetReadHeader(const uint8_t* packet);
void KNetWriteHeader(uint8_t* packet, const PACKETHEADER& header);

// Fletcher's checksum modulo 255 over the bytes from the last to the first:
// the first sum in the high byte, the second in the low byte.
uint16_t KNetChecksum(uint32_t length, const uint8_t* bytes);
// The check value that makes the checksum over the whole packet 0; the
// packet's length field gives the bytes covered.
uint16_t KNetComputeCheck(const uint8_t* packet);
// Stores the check value of a filled packet.
void KNetSealPacket(uint8_t* packet);

// a is before b in 16-bit serial arithmetic.
constexpr bool KNetSequenceBefore(uint16_t a, uint16_t b) {
    const uint16_t d = uint16_t(b - a);
    return d >= 1 && d <= 32766;
}

// Sends a packet of the class to the connection (the local connection's own
// packets loop back). The queued record, or null (class 3, or no local
// connection).
MESSAGE* KNetSendPacket(CONNREC* connection, uint8_t cls, uint8_t command, const void* payload,
                        uint32_t size);
// Hands one packet to the provider for the connection and records its
// acknowledgement as sent.
void KNetTransmit(CONNREC* connection, const uint8_t* packet, uint32_t size);
void KNetProviderSend(uint32_t count, const uint8_t* const* addresses, const uint8_t* data, uint32_t size);
void KNetResendPacket(uint32_t size, CONNREC* connection, const uint8_t* packet);
void KNetProcessAck(CONNREC* connection, uint8_t cls, uint16_t ack);
// Asks the connection to send a packet again; `relayFor` (not 255) asks it
// to relay that third player's turn, which is then taken from it once.
void KNetSendResendRequest(CONNREC* connection, uint8_t cls, uint16_t sequence, uint8_t relayFor);
// Makes the current context ask only for the first gap of each class, as
// older peers do (for tests of peers of both kinds on one link).
void KNetUseFirstGapRecovery(bool firstGapOnly);
// Takes every packet the provider holds.
void KNetReceivePackets();
// The delivery timers of one connection; the time until the next is due, or -1.
int32_t KNetRunDeliveryTimers(CONNREC* connection);
// Frees a queued packet: the library's own with the allocator, the provider's
// through FreePacket.
void KNetFreeMessage(std::unique_ptr<MESSAGE> message);
// Takes the next packet of class 1, 2 or 3 that is in order from the
// connection's receive queue (class 3: the first queued, gaps skipped), or
// null. The caller frees it.
std::unique_ptr<MESSAGE> KNetTakePacket(CONNREC* connection, uint8_t cls);
