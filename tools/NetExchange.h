// One peer of a network exchange test: every peer sends a fixed count of
// control commands, messages, turns and datagrams to every other peer, takes
// what arrives (turns in lock-step, as the game does), asks for late turns,
// and checks that classes 0 to 2 arrived exactly once and in order and
// class 3 at most once and in order. Used by the network test tool and the
// tests, over the UDP provider or the loopback hub.
#pragma once
#include "kavel/net/KNetConn.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct NetExchangeSettings {
    uint32_t self = 0;    // this peer's slot and index in `addresses`
    uint32_t count = 100; // items of each class to each other peer
    uint32_t payloadSize = 32;
    uint32_t timeoutMs = 60000;
};

class NetExchange {
  public:
    // For the calling thread's context, which is bound to a provider.
    NetExchange(const NetExchangeSettings& settings, std::vector<KNetAddress> addresses);
    ~NetExchange();
    NetExchange(const NetExchange&) = delete;
    NetExchange& operator=(const NetExchange&) = delete;

    // Takes the local slot, makes a connection holding each other peer's
    // slot and greets every peer; everything is sent once all have answered.
    void Start();
    // Takes what has arrived and asks for late turns; true once this peer is
    // done (everything in, its own data acknowledged, every peer done).
    bool Step();
    bool TimedOut() const;
    // Whether every check held, and a line per sender and class.
    bool Passed() const;
    std::string Report() const;

    // Called by the control handler for this context.
    void OnControl(uint8_t slot, const uint8_t* payload, uint32_t size);

  private:
    using Received = std::array<std::vector<uint32_t>, 4>;
    void Record(uint8_t slot, uint8_t cls, const uint8_t* payload, uint32_t size);
    void SendAll();
    void TakeTurns();
    void AskForLateTurns();
    bool AllReceived() const;
    bool OwnDataAcknowledged() const;

    NetExchangeSettings settings_;
    std::vector<KNetAddress> addresses_;
    std::vector<CONNREC*> connections_;
    std::vector<Received> received_;
    std::vector<bool> peerDone_;
    std::vector<bool> peerHello_;
    bool sending_ = false;
    std::vector<uint32_t> lastTurnRequest_;
    bool sentDone_ = false;
    uint32_t allDoneAt_ = 0;
    bool allDone_ = false;
    uint32_t start_ = 0;
    bool finished_ = false;
};
