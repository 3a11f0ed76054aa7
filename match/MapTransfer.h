// The transfer of the host's map (or replay) to the players of a lobby who
// lack it: the host offers the file to each player who joins, a player who
// has a copy of the same name, size and CRC-32 reports it whole, and the
// host pairs each player still missing bytes with one who holds them, who
// then sends chunks (at most eight in flight, each acknowledged). A
// download whose CRC-32 does not match starts over. The messages travel as
// lobby message 0x4F; a machine's transfers are one MapTransfer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The CRC-32 of the transfers: reflected polynomial 0xEDB88320, initial
// value 0xFFFFFFFF, no final inversion.
uint32_t TransferCrc32(const uint8_t* data, size_t size);
// The text after the last dot is "kvx", "kvm" or "rep" (any case).
bool IsTransferFileName(const char* name);

// The largest file offered or taken: larger offers are refused.
constexpr uint32_t kMaxTransferBytes = 4u << 20;
constexpr uint32_t kTransferNameBytes = 32;

enum : uint8_t {
    kTransferStatus = 0,
    kTransferOffer = 1,
    kTransferSendRequest = 2,
    kTransferRelease = 3,
    kTransferData = 4,
    kTransferAck = 5,
    kTransferStop = 6,
};
enum : uint8_t {
    kTransferMade = 1,
    kTransferSending = 2,
    kTransferReceiving = 4,
    kTransferFailed = 8,
    kTransferUserNew = 16,
};

class MapTransfer {
  public:
    struct Settings {
        uint8_t localId = 0;
        uint8_t hostId = 0;        // offers are taken from the host only
        uint32_t chunkLimit = 128; // the provider's largest turn less 13
        // Sends one transfer message to a player (the local one included).
        std::function<void(const uint8_t* message, uint32_t size, uint32_t player)> send;
        std::string downloadFolder; // native, ending in '/': where downloads go
        std::string searchFolder;   // native, ending in '/': where copies are looked for
    };
    explicit MapTransfer(Settings settings);

    // The host's offer of a file (a native path); false when it cannot be
    // offered (name, size, or no more offer ids).
    bool Offer(const std::string& path);
    // A player has appeared and waits for its join: the game cannot start
    // until its join gives it the offer.
    void MarkPending(uint8_t player);
    // The player is given the offer (the host's join handling).
    void AddUser(uint8_t player);
    void RemoveUser(uint8_t player);
    // One transfer message from `sender`; malformed or unexpected ones are
    // ignored.
    void Dispatch(const uint8_t* message, uint32_t size, uint8_t sender);
    // Overall percentage of the bytes held; false when a transfer failed.
    bool Progress(uint32_t& percent) const;
    // No player waits for its join and every player given the offer holds
    // the whole file.
    bool AllUsersDone() const;
    // Releases the offer at every user.
    void Close();
    void DropPlayer(uint8_t player);
    // Where the last download was written (empty before).
    const std::string& ReceivedPath() const { return receivedPath_; }
    bool HasOffer() const { return session_.active; }
    bool HasRecords() const { return !records_.empty(); }

  private:
    struct Record {
        uint8_t id = 0, owner = 0;
        uint32_t size = 0, crc = 0;
        std::string name;
        uint8_t flags = 0;
        uint32_t sendOffset = 0;
        uint8_t sendPeer = 0, dataPeer = 0;
        bool receiveBegun = false;
        uint32_t received = 0;
        std::vector<uint8_t> data;
    };
    struct User {
        uint8_t player = 0, status = kTransferUserNew;
        uint32_t received = 0;
    };
    struct Session {
        bool active = false;
        uint8_t id = 0;
        uint32_t pendingMask = 0; // bit n: network player n appeared, not yet joined
        uint32_t size = 0, crc = 0;
        std::string path;
        std::vector<User> users;
    };
    Record* Find(uint8_t owner, uint8_t id);
    void Send(uint32_t player, const std::vector<uint8_t>& message);
    void SendStatus(const Record& r);
    void OnStatus(const uint8_t* m, uint32_t size, uint8_t sender);
    void OnOffer(const uint8_t* m, uint32_t size, uint8_t sender);
    void OnSendRequest(const uint8_t* m, uint32_t size, uint8_t sender);
    void OnRelease(const uint8_t* m, uint32_t size, uint8_t sender);
    void OnData(const uint8_t* m, uint32_t size, uint8_t sender);
    void OnAck(const uint8_t* m, uint32_t size, uint8_t sender);
    void OnStop(const uint8_t* m, uint32_t size, uint8_t sender);
    uint32_t SendChunk(Record& r, uint32_t limit);
    void Pair();
    bool FindCopy(Record& r);
    bool WriteDownload(Record& r);

    Settings settings_;
    uint8_t nextId_ = 0;
    Session session_;
    std::vector<Record> records_; // newest first
    std::string receivedPath_;
};
