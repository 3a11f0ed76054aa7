// The map transfer between machines of one process: each machine a
// MapTransfer whose messages go through a queue delivered in order, so a
// test can lose, forge or corrupt any of them.
#include "match/MapTransfer.h"

#include "host/HostFile.h"
#include "tests/support/TestHome.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// One message on its way between machines; `from` and `to` are indexes into `machines`. The bytes
// are an own copy, so a message can wait in the queue, or be altered there, after the sender's
// callback has returned.
struct Sent {
    uint32_t from, to;
    std::vector<uint8_t> bytes;
};

// Gives the same bytes for the same size and seed, so a test can compare a received file with what
// was offered. Each byte is taken from bits 16 to 23 of the state because the low bits of such a
// generator repeat after very few steps; the multiplication wraps at 32 bits by design.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return bytes;
}

// Offer, AddUser and Close only put messages in `queue`; nothing reaches another machine until
// Deliver runs. A test therefore sets up files and users first and then delivers, with a hook if
// it wants to watch or disturb the traffic.
class MapTransferTest : public testsupport::HomeTest {
  protected:
    // Machine 0 hosts; each machine has its own folders.
    void MakeMachines(uint32_t count, uint32_t chunkLimit = 128) {
        for (uint32_t n = 0; n < count; ++n) {
            MapTransfer::Settings s;
            s.localId = uint8_t(n);
            s.chunkLimit = chunkLimit;
            // The download folder lies inside the search folder of the same machine, and no two
            // machines share a folder, so a file found on one cannot come from another's disk.
            s.downloadFolder = home.File("m" + std::to_string(n) + "/maps/download") + "/";
            s.searchFolder = home.File("m" + std::to_string(n) + "/maps") + "/";
            // `n` is captured by value, so every message carries the number of the machine that
            // sent it; a reference would read the loop variable after its life.
            s.send = [this, n](const uint8_t* m, uint32_t size, uint32_t to) {
                queue.push_back({n, to, std::vector<uint8_t>(m, m + size)});
            };
            machines.push_back(std::make_unique<MapTransfer>(s));
        }
    }
    // Puts the file in machine 0's own maps folder and returns the path that Offer takes.
    std::string HostMap(const std::vector<uint8_t>& bytes, const std::string& name = "(2)Far Away.kvm") {
        home.Write("m0/maps/" + name, std::string(bytes.begin(), bytes.end()));
        return home.File("m0/maps/" + name);
    }
    // Delivers until nothing is left; `touch` may change or drop a message.
    uint32_t Deliver(const std::function<bool(Sent&)>& touch = {}) {
        uint32_t delivered = 0;
        while (!queue.empty()) {
            // The message is moved out and popped before Dispatch, because handling it can send
            // replies that are pushed onto this same queue. The loop thus runs the whole exchange,
            // replies included, and ends when no machine has anything more to say.
            Sent s = std::move(queue.front());
            queue.pop_front();
            // The recipient is checked first, so neither `touch` nor the index below sees a
            // machine that does not exist. A message for which `touch` returns false is lost and
            // is not counted.
            if (s.to >= machines.size() || (touch && !touch(s)))
                continue;
            machines[s.to]->Dispatch(s.bytes.data(), uint32_t(s.bytes.size()), uint8_t(s.from));
            ++delivered;
        }
        return delivered;
    }
    std::string Read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(host::ReadWholeFile(path, bytes)) << path;
        return bytes;
    }
    std::vector<std::unique_ptr<MapTransfer>> machines;
    std::deque<Sent> queue;
};

TEST(TransferCrc, IsTheReflectedTableWithoutTheFinalInversion) {
    const std::string text = "123456789";
    // The standard CRC-32 of "123456789" is 0xCBF43926; without the final
    // inversion it is its complement.
    EXPECT_EQ(TransferCrc32(reinterpret_cast<const uint8_t*>(text.data()), text.size()), ~0xCBF43926u);
    // With no bytes the register keeps its starting value of all ones, since no final inversion
    // follows.
    EXPECT_EQ(TransferCrc32(nullptr, 0), 0xFFFFFFFFu);
}

TEST(TransferNames, TakeOnlyTheTransferExtensions) {
    // Case does not matter, and in "x.y.kvm" it is the last dot that starts the extension.
    for (const char* name : {"a.kvm", "B.KVX", "c.Rep", "x.y.kvm"})
        EXPECT_TRUE(IsTransferFileName(name)) << name;
    // The refused names cover a wrong extension, no dot at all, a longer extension that merely
    // begins with a valid one, and an empty one.
    for (const char* name : {"a.grv", "kvm", "a.kvmx", "a."})
        EXPECT_FALSE(IsTransferFileName(name)) << name;
}

TEST_F(MapTransferTest, A256KbMapWithOneCorruptedChunkStartsOverAndArrives) {
    MakeMachines(3);
    const std::vector<uint8_t> map = Pattern(256 * 1024, 7);
    ASSERT_TRUE(machines[0]->Offer(HostMap(map)));
    for (uint8_t p = 0; p < 3; ++p)
        machines[0]->AddUser(p);
    // Only one chunk is changed. The flag lets the second pass through untouched, so the transfer
    // can end with a matching file.
    bool corrupted = false;
    Deliver([&](Sent& s) {
        // One chunk in the middle of the first pass arrives changed.
        if (!corrupted && s.bytes[0] == kTransferData && s.bytes.size() > 9 && s.to == 1 &&
            (s.bytes[3] | s.bytes[4] << 8 | s.bytes[5] << 16) >= 100000) {
            // The first payload byte follows the nine header bytes, which is why the size must be
            // above 9. The offset is read from bytes 3 to 5, lowest first, enough for 262144
            // bytes. XOR with a value other than zero is certain to change the byte.
            s.bytes[9] ^= 0x5A;
            corrupted = true;
        }
        return true;
    });
    EXPECT_TRUE(corrupted);
    EXPECT_TRUE(machines[0]->AllUsersDone());
    // Machine 2's messages were left alone, so it also shows that the restart for machine 1 does
    // not spoil another player's download.
    for (uint32_t n = 1; n < 3; ++n) {
        EXPECT_EQ(machines[n]->ReceivedPath(),
                  home.File("m" + std::to_string(n) + "/maps/download/(2)Far Away.kvm"));
        EXPECT_EQ(Read(machines[n]->ReceivedPath()), std::string(map.begin(), map.end())) << n;
        uint32_t percent = 0;
        EXPECT_TRUE(machines[n]->Progress(percent));
        EXPECT_EQ(percent, 100u);
    }
}

TEST_F(MapTransferTest, A200ByteFileWithA128LimitGoesInEightSmallChunksThenLargeOnes) {
    MakeMachines(2);
    const std::vector<uint8_t> map = Pattern(200, 3);
    ASSERT_TRUE(machines[0]->Offer(HostMap(map)));
    machines[0]->AddUser(0);
    machines[0]->AddUser(1);
    std::vector<uint32_t> chunks;
    Deliver([&](Sent& s) {
        if (s.bytes[0] == kTransferData)
            chunks.push_back(uint32_t(s.bytes[7] | s.bytes[8] << 8));
        return true;
    });
    // The eight small chunks carry 64 bytes, the ninth carries the limit of 128 and brings the
    // count to 192, and the last holds the remaining 8 of 200. The lengths come from header bytes
    // 7 and 8, lowest first.
    EXPECT_EQ(chunks, (std::vector<uint32_t>{8, 8, 8, 8, 8, 8, 8, 8, 128, 8}));
    EXPECT_TRUE(machines[0]->AllUsersDone());
}

TEST_F(MapTransferTest, APlayerWithACopyReportsItWholeAndGetsNoData) {
    MakeMachines(2);
    const std::vector<uint8_t> map = Pattern(5000, 9);
    ASSERT_TRUE(machines[0]->Offer(HostMap(map)));
    // The copy lies directly in the maps folder, not in the download folder, and has the offered
    // name and bytes.
    home.Write("m1/maps/(2)Far Away.kvm", std::string(map.begin(), map.end()));
    machines[0]->AddUser(0);
    machines[0]->AddUser(1);
    uint32_t data = 0;
    Deliver([&](Sent& s) {
        data += s.bytes[0] == kTransferData ? 1 : 0;
        return true;
    });
    EXPECT_EQ(data, 0u);
    EXPECT_TRUE(machines[0]->AllUsersDone());
    // The path is that of the copy already there, so a player who downloaded nothing still has a
    // file to load.
    EXPECT_EQ(machines[1]->ReceivedPath(), home.File("m1/maps/(2)Far Away.kvm"));
}

TEST_F(MapTransferTest, ACopyInASubfolderOfTheMapsFolderIsFoundInAnyCase) {
    MakeMachines(2);
    const std::vector<uint8_t> map = Pattern(3000, 4);
    ASSERT_TRUE(machines[0]->Offer(HostMap(map)));
    // A file of the name but other bytes is passed over for the real copy.
    home.Write("m1/maps/a/(2)Far Away.kvm", std::string(2999, 'x'));
    // The real copy differs in case and lies two folders deep. The decoy in folder `a` has the
    // exact name but 2999 bytes instead of 3000, so a search that stopped at the first matching
    // name would end up asking for data.
    home.Write("m1/maps/b/c/(2)FAR AWAY.kvm", std::string(map.begin(), map.end()));
    machines[0]->AddUser(0);
    machines[0]->AddUser(1);
    uint32_t data = 0;
    Deliver([&](Sent& s) {
        data += s.bytes[0] == kTransferData ? 1 : 0;
        return true;
    });
    EXPECT_EQ(data, 0u) << "the copy is used, nothing is sent";
    EXPECT_TRUE(machines[0]->AllUsersDone());
    // The path keeps the spelling found on disk rather than the one in the offer.
    EXPECT_EQ(machines[1]->ReceivedPath(), home.File("m1/maps/b/c/(2)FAR AWAY.kvm"));
}

TEST_F(MapTransferTest, APlayerWhoAppearedHoldsTheStartBackUntilItJoins) {
    MakeMachines(2);
    const std::vector<uint8_t> map = Pattern(700, 2);
    ASSERT_TRUE(machines[0]->Offer(HostMap(map)));
    machines[0]->AddUser(0);
    Deliver();
    EXPECT_TRUE(machines[0]->AllUsersDone()) << "the host alone";
    // A pending player counts as not done although no message has been sent to it; without this
    // the host could start between a player's appearance and its join.
    machines[0]->MarkPending(1);
    EXPECT_FALSE(machines[0]->AllUsersDone()) << "player 1 appeared and has not joined";
    machines[0]->AddUser(1);
    Deliver();
    EXPECT_TRUE(machines[0]->AllUsersDone()) << "its join gave it the offer and it holds the map";
}

TEST_F(MapTransferTest, ClosingTheOfferReleasesItAtEveryUser) {
    MakeMachines(2);
    ASSERT_TRUE(machines[0]->Offer(HostMap(Pattern(400, 1))));
    machines[0]->AddUser(0);
    machines[0]->AddUser(1);
    Deliver();
    // Without a record here, the last check would hold even if the release did nothing.
    ASSERT_TRUE(machines[1]->HasRecords());
    machines[0]->Close();
    // Close only queues the release for the other machine, so a second delivery is needed before
    // its record can go.
    Deliver();
    EXPECT_FALSE(machines[0]->HasOffer());
    EXPECT_FALSE(machines[1]->HasRecords()) << "the release freed the player's record";
}

TEST_F(MapTransferTest, AnExistingMapIsNeverReplacedByADownload) {
    MakeMachines(2);
    const std::vector<uint8_t> map = Pattern(3000, 5);
    ASSERT_TRUE(machines[0]->Offer(HostMap(map)));
    // The name is taken by other bytes, so this file cannot pass for the offered map. The download
    // has to go ahead under a free name, with "(2)" put before the extension.
    home.Write("m1/maps/download/(2)Far Away.kvm", "another map of that name");
    machines[0]->AddUser(0);
    machines[0]->AddUser(1);
    Deliver();
    EXPECT_EQ(machines[1]->ReceivedPath(), home.File("m1/maps/download/(2)Far Away(2).kvm"));
    EXPECT_EQ(Read(home.File("m1/maps/download/(2)Far Away.kvm")), "another map of that name");
}

TEST_F(MapTransferTest, BadOffersAreIgnored) {
    MakeMachines(3);
    // Builds an offer by hand: the message kind, a zero byte, the size in four bytes with the
    // lowest first, four zero bytes, then the name with its closing zero. A size of 100 becomes 64
    // 00 00 00 in hex.
    const auto offer = [](const std::string& name, uint32_t size) {
        std::vector<uint8_t> m = {kTransferOffer, 0};
        for (uint32_t i = 0; i < 4; ++i)
            m.push_back(uint8_t(size >> (8 * i)));
        for (uint32_t i = 0; i < 4; ++i)
            m.push_back(0);
        m.insert(m.end(), name.begin(), name.end());
        m.push_back(0);
        return m;
    };
    struct Case {
        std::vector<uint8_t> message;
        uint8_t sender;
        const char* why;
    };
    // Each case differs from the accepted offer below in one thing only: the name, the size or the
    // sender. The long name has 32 letters and the extension, 36 bytes in all.
    const Case kCases[] = {
        {offer("map.grv", 100), 0, "not a transfer extension"},
        {offer("a:b.kvm", 100), 0, "a forbidden character"},
        {offer("..\\up.kvm", 100), 0, "a folder in the name"},
        {offer("con.kvm", 100), 0, "a reserved name"},
        {offer("ok.kvm", 0), 0, "size 0"},
        {offer("ok.kvm", kMaxTransferBytes + 1), 0, "over the size cap"},
        {offer(std::string(32, 'n') + ".kvm", 100), 0, "a name past 32 bytes"},
        {offer("ok.kvm", 100), 2, "not from the host"},
    };
    for (const Case& c : kCases) {
        machines[1]->Dispatch(c.message.data(), uint32_t(c.message.size()), c.sender);
        EXPECT_TRUE(queue.empty()) << c.why; // no status: no record was made
        // Emptied so that a case which wrongly got an answer does not make the following ones fail
        // too.
        queue.clear();
    }
    // The control case: the same builder with valid values is answered with one message, so the
    // refusals above are not due to a malformed message.
    const std::vector<uint8_t> good = offer("ok.kvm", 100);
    machines[1]->Dispatch(good.data(), uint32_t(good.size()), 0);
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(MapTransferTest, OnlyTheDownloadsPeerAndTheOwnerAreHeard) {
    MakeMachines(3);
    const std::vector<uint8_t> map = Pattern(4000, 11);
    ASSERT_TRUE(machines[0]->Offer(HostMap(map)));
    machines[0]->AddUser(0);
    machines[0]->AddUser(1);
    // Deliver until the first data arrives at machine 1, then forge a chunk
    // in machine 2's name at the right offset, and a release not from the owner.
    bool forged = false;
    Deliver([&](Sent& s) {
        if (!forged && s.bytes[0] == kTransferData && s.to == 1) {
            forged = true;
            // The real chunk is handed over here, ahead of the forged one, and the hook then
            // returns false so that Deliver does not hand it over a second time.
            machines[1]->Dispatch(s.bytes.data(), uint32_t(s.bytes.size()), uint8_t(s.from));
            std::vector<uint8_t> fake = s.bytes;
            // The first chunk starts at offset 0, so its length is the offset expected next. With
            // a chunk limit of 128 that fits in the lowest offset byte, and the others stay zero.
            const uint32_t at = uint32_t(fake[7] | fake[8] << 8);
            fake[3] = uint8_t(at); // the next offset
            // The payload is changed so that a forged chunk, if it were taken, would show in the
            // comparison of the files.
            fake[9] ^= 0xFF;
            machines[1]->Dispatch(fake.data(), uint32_t(fake.size()), 2);
            const std::vector<uint8_t> release = {kTransferRelease, 0};
            machines[1]->Dispatch(release.data(), 2, 2);
            return false;
        }
        return true;
    });
    EXPECT_TRUE(forged);
    EXPECT_TRUE(machines[0]->AllUsersDone());
    EXPECT_EQ(Read(machines[1]->ReceivedPath()), std::string(map.begin(), map.end()));
}

TEST_F(MapTransferTest, AChunkBehindTheReceivedCountIsAnsweredWithAStop) {
    MakeMachines(2);
    const std::vector<uint8_t> map = Pattern(1000, 13);
    ASSERT_TRUE(machines[0]->Offer(HostMap(map)));
    machines[0]->AddUser(0);
    machines[0]->AddUser(1);
    std::vector<uint8_t> first;
    uint32_t stops = 0;
    Deliver([&](Sent& s) {
        if (s.bytes[0] == kTransferData && s.to == 1 && first.empty())
            first = s.bytes;
        // An ack from machine 1 seen after the first chunk means that this chunk has already been
        // handled, so feeding it in again puts it behind the received count. `stops` records that
        // the repeat was made and keeps it to one.
        if (s.bytes[0] == kTransferAck && s.from == 1 && !first.empty() && stops == 0) {
            // The first chunk again, behind what machine 1 holds.
            machines[1]->Dispatch(first.data(), uint32_t(first.size()), 0);
            stops = 1;
        }
        return true;
    });
    EXPECT_EQ(stops, 1u);
    EXPECT_TRUE(machines[0]->AllUsersDone());
    EXPECT_EQ(Read(machines[1]->ReceivedPath()), std::string(map.begin(), map.end()));
}

} // namespace
