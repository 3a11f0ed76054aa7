// Network providers: the scan of the providers linked into the program and
// its order, binding and unbinding, the records handed to the provider, the
// timing values, the capability filter and the devices.
#include "kavel/net/KNetProvider.h"
#include "host/HostSystem.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/graphics/KEvt.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetEvent.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetUdp.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Finds the network providers linked into the program, keeps them in a ranked list and binds one
// at a time. A scan walks each module's query answers and capability records in step and sorts the
// results into the shared network state. Binding looks an id up in that list, copies the module's
// function table, puts fallbacks into empty slots and starts the provider with the library's own
// copies of the caller's records. The entry points that list, bind or enumerate take the network
// lock themselves, while the small accessors and the shutdown take none. The set of linked modules
// has a lock of its own.
constexpr uint32_t kCapsSize = sizeof(NETCAPS);

// Returns 0 so that a caller can set the last error and leave with the failure value in one
// statement.
uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

// Built on first use with the two built-in sets in front, so it is ready even for a set added
// during static initialisation. Users of the reference hold LinkedModulesLock.
std::vector<const KNetLinkedModule*>& LinkedModules() {
    static std::vector<const KNetLinkedModule*> modules = {&kKNetHubModule, &kKNetUdpModule};
    return modules;
}

host::Lock& LinkedModulesLock() {
    static host::Lock lock;
    return lock;
}

// The fixed ranks of known providers; -1 for the others.
int32_t RankOf(uint32_t id) {
    // The position is the rank, and a higher rank is listed earlier: MSDP has 5 and comes before
    // SCBL with 4, while GATH with 0 is the last of the ranked ones.
    constexpr uint32_t kRanked[] = {KNetFourCC("GATH"), KNetFourCC("IPXN"), KNetFourCC("IPXW"),
                                    KNetFourCC("MODM"), KNetFourCC("SCBL"), KNetFourCC("MSDP")};
    for (int32_t rank = 0; rank < int32_t(std::size(kRanked)); ++rank)
        if (kRanked[rank] == id)
            return rank;
    return -1;
}

// Ranked providers come before unranked ones, and unranked ones are ordered by name without regard
// to case. Equal entries give false in both directions.
bool Precedes(const PROVIDERINFO& a, const PROVIDERINFO& b) {
    const int32_t rankA = RankOf(a.id);
    const int32_t rankB = RankOf(b.id);
    if (rankA >= 0)
        return rankB < 0 || rankA > rankB;
    return rankB < 0 && KStrCompareNoCaseN(b.name, a.name, sizeof(a.name)) > 0;
}

// The new entry goes in front of the first one it precedes, which keeps the list sorted after each
// insertion. Equal entries therefore stay in the order of the scan.
void InsertInOrder(std::vector<PROVIDERINFO>& list, const PROVIDERINFO& info) {
    auto it =
        std::find_if(list.begin(), list.end(), [&info](const PROVIDERINFO& p) { return Precedes(info, p); });
    list.insert(it, info);
}

// Copies a terminated text and moves the reader past it. A text too long for the buffer is cut but
// skipped whole, so the next field is still read from the right place: with a size of 128, a text
// of 200 characters keeps 127 and skips 201 bytes. Without a terminator in the remaining bytes
// nothing is written or consumed. The size must be at least 1.
bool ReadText(KByteReader& reader, char* out, uint32_t size) {
    const uint8_t* start = reader.Current();
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(start, 0, reader.Remaining()));
    if (!end)
        return false;
    const size_t length = size_t(end - start);
    const size_t kept = std::min<size_t>(length, size - 1);
    std::memcpy(out, start, kept);
    out[kept] = 0;
    return reader.Skip(length + 1);
}

// Reads the next capability record; false at the end or at an invalid one
// (its length must be 4 plus both texts with terminators plus the caps
// block's own size, and that size at least 36).
bool ReadCapsRecord(KByteReader& file, PROVIDERINFO& info) {
    uint32_t length = 0;
    if (!file.ReadU32(length) || length > file.Remaining())
        return false;
    // A reader over this record alone keeps a text without terminator from running into the next
    // record. The outer reader moves on at once, whatever the fields turn out to hold.
    KByteReader record(file.Current(), length);
    file.Skip(length);
    uint32_t capsSize = 0;
    if (!record.ReadU32(info.id) || !ReadText(record, info.name, sizeof(info.name)) ||
        !ReadText(record, info.description, sizeof(info.description)))
        return false;
    // Taken before the size word is read, because the caps size counts that word too. With the
    // texts "Hub" and "LAN" the block starts at 4 + 4 + 4 = 12, so a caps size of 36 needs a
    // record length of 48.
    const size_t capsStart = record.Position();
    if (!record.ReadU32(capsSize) || capsSize < kCapsSize || capsStart + capsSize != length)
        return false;
    NETCAPS caps{};
    caps.size = capsSize;
    // The eight words after the size are filled through one pointer, so NETCAPS must keep them as
    // 32-bit words in record order. Further bytes of a larger block stay unread.
    uint32_t* words = &caps.flags;
    for (uint32_t i = 0; i < 8; ++i)
        record.ReadU32(words[i]);
    // Only the known words were kept, so the size becomes the library's own. The message limit
    // then drops by 16 without wrapping: 512 becomes 496, and 10 becomes 0.
    caps.size = kCapsSize;
    caps.maxMessageSize = caps.maxMessageSize > 16 ? caps.maxMessageSize - 16 : 0;
    info.caps = caps;
    return record.Ok();
}

bool AcceptableQuery(const NETCAPS* caps) {
    return caps && caps->size >= kCapsSize && !(caps->flags & KNET_CAPS_NOT_OFFERED);
}

// The record at position n must describe the provider at index n. The query only decides whether
// the walk goes on; the stored id, texts and caps come from the record. The first refusal on
// either side ends this module's scan, and entries already inserted stay in the list.
void ScanModule(const KNetLinkedModule& module, std::vector<PROVIDERINFO>& list) {
    std::vector<uint8_t> records;
    module.records(records);
    KByteReader file(records.data(), records.size());
    for (uint32_t index = 0;; ++index) {
        uint32_t id = 0;
        const char* name = nullptr;
        const char* description = nullptr;
        const NETCAPS* caps = nullptr;
        // A provider flagged KNET_CAPS_NOT_OFFERED ends the walk like a missing one, so providers
        // at higher indexes of the same module are not reached.
        if (!module.query(index, &id, &name, &description, &caps) || !AcceptableQuery(caps))
            return;
        PROVIDERINFO info{};
        if (!ReadCapsRecord(file, info))
            return;
        // Path and index are how BindProvider reaches this provider again. The path must fit the
        // field whole, since ModuleByPath compares it exactly.
        KStrCopy(info.modulePath, module.path, sizeof(info.modulePath));
        info.index = index;
        InsertInOrder(list, info);
    }
}

void FindProviders(KNetContext& net) {
    // Set even when the scan finds nothing, so an empty list is not scanned again until it is
    // released.
    net.providersFound = true;
    net.providers.clear();
    // The scan works on a copy, so the modules' own functions run without LinkedModulesLock, and a
    // set added or removed meanwhile does not disturb the loop.
    std::vector<const KNetLinkedModule*> modules;
    {
        host::LockGuard guard(LinkedModulesLock());
        modules = LinkedModules();
    }
    for (const KNetLinkedModule* module : modules)
        ScanModule(*module, net.providers);
}

// The comparison respects case and the first match wins, so each set needs a path of its own. The
// pointer is used after the lock is released, so the module has to stay in existence while it is
// bound.
const KNetLinkedModule* ModuleByPath(const char* path) {
    host::LockGuard guard(LinkedModulesLock());
    for (const KNetLinkedModule* module : LinkedModules())
        if (std::strcmp(module->path, path) == 0)
            return module;
    return nullptr;
}

// The library's copy of a table: the slots the size covers, at most 27.
PROVIDERTABLE CopyTable(const PROVIDERTABLE& given) {
    PROVIDERTABLE copy = given;
    // The size counts 32-bit words: 80 gives (80 - 4) / 4 = 19 slots and clears all the optional
    // ones, while 100 gives 24 and keeps those up to ReportGame. BindProvider has already refused
    // sizes below KNET_TABLE_MIN_SIZE, so the subtraction cannot wrap and slots 1 to 19 need no
    // test.
    const uint32_t slots = (std::min(given.size, KNET_TABLE_MAX_SIZE) - 4) / 4;
    copy.size = std::min(given.size, KNET_TABLE_MAX_SIZE);
    auto keepIf = [slots](uint32_t slot, auto& field) {
        if (slots < slot)
            field = nullptr;
    };
    keepIf(20, copy.GetDefaultPlayerName);
    keepIf(21, copy.ReportGameResult);
    keepIf(22, copy.reserved22);
    keepIf(23, copy.ServerCommand);
    keepIf(24, copy.ReportGame);
    keepIf(25, copy.GetLeagueId);
    keepIf(26, copy.SetName);
    keepIf(27, copy.GetName);
    return copy;
}

int32_t DefaultMessageBox(const char* text, const char* caption, uint32_t style) {
    return host::ShowMessageBox(text ? text : "", caption ? caption : "", style);
}

// Whole 32-bit words that both the caller's and the library's record have. Word 0 is the size
// itself, so word n is present when the count is above n: a size of 12 gives 3 and covers words 1
// and 2.
uint32_t WordsGiven(uint32_t callerSize, uint32_t ownSize) {
    return std::min(callerSize, ownSize) / 4;
}

// Copies the caller's records into the library's own, with defaults for
// what the caller left out. False without program data.
bool CopyClientRecords(KNetContext& net, const PROGRAMDATA* program, const PLAYERDATA* player,
                       const INTERFACEDATA* interfaceData, const VERSIONDATA* version) {
    // Refused before anything is written, so this failure leaves the records already held as they
    // were.
    if (!program)
        return false;
    // The version is settled first because the program description may be built from it further
    // down.
    net.version = VERSIONDATA{};
    if (version) {
        const uint32_t words = WordsGiven(version->size, KNET_VERSIONDATA_SIZE);
        if (words > 1)
            net.version.versionText = version->versionText;
        if (words > 2)
            net.version.text2 = version->text2;
        if (words > 3)
            net.version.text3 = version->text3;
        if (words > 4)
            net.version.text4 = version->text4;
    }
    net.version.size = KNET_VERSIONDATA_SIZE;

    PROGRAMDATA copy{};
    const uint32_t words = WordsGiven(program->size, KNET_PROGRAMDATA_SIZE);
    // Words beyond the caller's size are not read and keep their zero. A size of 28 gives 7 words,
    // so maxPlayers (word 6) is taken and word 7 stays 0.
    auto given = [words](uint32_t word) { return words > word; };
    if (given(1))
        copy.programName = program->programName;
    if (given(2))
        copy.programDescription = program->programDescription;
    if (given(3))
        copy.productCode = program->productCode;
    if (given(4))
        copy.versionNumber = program->versionNumber;
    if (given(5))
        copy.word5 = program->word5;
    if (given(6))
        copy.maxPlayers = program->maxPlayers;
    if (given(7))
        copy.word7 = program->word7;
    if (given(8))
        copy.word8 = program->word8;
    if (given(9))
        copy.word9 = program->word9;
    if (given(10))
        copy.advertisement = program->advertisement;
    if (given(11))
        copy.text11 = program->text11;
    if (given(12))
        copy.word12 = program->word12;
    if (given(13))
        copy.word13 = program->word13;
    if (given(14))
        copy.word14 = program->word14;
    copy.size = KNET_PROGRAMDATA_SIZE;
    if (!copy.programName)
        copy.programName = "";
    if (!copy.programDescription) {
        // The built text lives in the network state because net.program goes on pointing to it
        // after this function returns. Texts the caller supplies are kept as pointers, so they
        // must stay valid for as long as the provider may read them.
        KNetBuildProgramDescription(net.version, copy.programName, net.programDescription,
                                    sizeof(net.programDescription));
        copy.programDescription = net.programDescription;
    }
    if (!copy.text11)
        copy.text11 = "";
    net.program = copy;

    net.player = PLAYERDATA{};
    if (player) {
        const uint32_t playerWords = WordsGiven(player->size, KNET_PLAYERDATA_SIZE);
        if (playerWords > 1)
            net.player.name = player->name;
        if (playerWords > 2)
            net.player.description = player->description;
        if (playerWords > 3)
            net.player.word3 = player->word3;
    }
    net.player.size = KNET_PLAYERDATA_SIZE;
    if (!net.player.name)
        net.player.name = "";
    if (!net.player.description)
        net.player.description = "";

    net.interfaceData = INTERFACEDATA{};
    if (interfaceData) {
        // The words are wide enough for pointers here, but the size still counts four bytes for
        // each. Word n sits at index n - 1, as the size is word 0.
        const uint32_t interfaceWords = WordsGiven(interfaceData->size, KNET_INTERFACEDATA_SIZE);
        for (uint32_t word = 1; word < interfaceWords; ++word)
            net.interfaceData.words[word - 1] = interfaceData->words[word - 1];
    }
    net.interfaceData.size = KNET_INTERFACEDATA_SIZE;
    // Index 1 is word 2, the parent window, which falls back to the frame window. Index 7 is word
    // 8, the message box function.
    if (!net.interfaceData.words[1])
        net.interfaceData.words[1] = KDrawGetFrameWindow(nullptr);
    if (!net.interfaceData.words[7])
        net.interfaceData.words[7] = reinterpret_cast<uintptr_t>(&DefaultMessageBox);
    return true;
}

// Also serves as the cleanup of a bind that failed early, so the part after the test runs even
// when nothing is bound. The current provider record and the timing values are left alone.
void UnbindProvider(KNetContext& net, bool releaseList) {
    if (net.bound) {
        // The connections hold the provider's packets: they go back before
        // the provider is destroyed.
        KNetDestroyAllConnections();
        // Null when the provider has none, or when BindProvider cleared it after a failed start.
        if (net.table.Destroy)
            net.table.Destroy();
    }
    net.bound = false;
    net.boundModule = nullptr;
    net.table = PROVIDERTABLE{};
    net.lockedSendBuffer.clear();
    net.lockedSendBuffer.shrink_to_fit();
    if (releaseList) {
        net.providers.clear();
        net.providersFound = false;
    }
}

// The old provider is unbound first, so a failed call leaves nothing bound rather than going back
// to it. The provider list is kept throughout.
uint32_t BindProvider(KNetContext& net, uint32_t id) {
    UnbindProvider(net, false);
    if (!net.providersFound)
        FindProviders(net);
    // An id of 0 matches nothing, even if a listed provider carries it.
    auto found = std::find_if(net.providers.begin(), net.providers.end(),
                              [id](const PROVIDERINFO& p) { return id != 0 && p.id == id; });
    if (found == net.providers.end()) {
        UnbindProvider(net, false);
        return Fail(KERR_NET_NO_PROVIDER);
    }
    // Set before the module is asked to bind, which receives this record. It stays set when a
    // later step fails.
    net.currentProvider = *found;
    net.hasCurrentProvider = true;
    net.timing = KNetTimingForLatency(found->caps.latencyMs);
    if (found->caps.flags & KNET_CAPS_LOCKED_SEND_BUFFER)
        net.lockedSendBuffer.assign(8192, 0);
    const KNetLinkedModule* module = ModuleByPath(found->modulePath);
    const PROVIDERTABLE* given = nullptr;
    // The module may have been removed since the scan, may refuse the index, or may give no table
    // or one too short for the 19 required slots. All of these count as no provider.
    if (!module || !module->bind(found->index, &given, &net.currentProvider) || !given ||
        given->size < KNET_TABLE_MIN_SIZE) {
        UnbindProvider(net, false);
        return Fail(KERR_NET_NO_PROVIDER);
    }
    net.table = CopyTable(*given);
    net.boundModule = module;
    // Marked as bound before Initialize, so code run during the start already sees the table
    // through KNetBoundTable. It also makes UnbindProvider take down the connections if the start
    // fails.
    net.bound = true;
    KNetFillProviderDefaults(net.table);
    if (!net.table.Initialize(&net.program, &net.player, &net.interfaceData, &net.version,
                              net.serviceEvent.get())) {
        // Read before the cleanup, which runs other code that could replace it. A provider that
        // fails without setting an error gets KERR_NET_PROVIDER_FAILED.
        const uint32_t error = KErrGetLastError();
        net.table.Destroy = nullptr; // it never started
        UnbindProvider(net, false);
        return Fail(error ? error : KERR_NET_PROVIDER_FAILED);
    }
    return 1;
}

} // namespace

void KNetWriteCapsRecord(std::vector<uint8_t>& out, uint32_t id, const char* name, const char* description,
                         const NETCAPS& caps) {
    const uint32_t nameBytes = KStrLen(name) + 1;
    const uint32_t descriptionBytes = KStrLen(description) + 1;
    // Leaves out the four bytes of the length word itself, as ReadCapsRecord expects. Nine words
    // of caps are written, so caps.size must be at least 36; for a larger size the zero fill of
    // the resize supplies the rest.
    const uint32_t length = 4 + nameBytes + descriptionBytes + caps.size;
    const size_t start = out.size();
    out.resize(start + 4 + length, 0);
    // Created only after the resize, which may move the vector's storage.
    KByteWriter writer(out.data() + start, 4 + length);
    writer.WriteU32(length);
    writer.WriteU32(id);
    writer.WriteBytes(name, nameBytes);
    writer.WriteBytes(description, descriptionBytes);
    const uint32_t* words = &caps.size;
    for (uint32_t i = 0; i < 9; ++i)
        writer.WriteU32(words[i]);
}

// Only the pointer is stored, so the module must exist for as long as it is in the list. A set
// added twice is scanned twice.
void KNetAddLinkedModule(const KNetLinkedModule* module) {
    host::LockGuard guard(LinkedModulesLock());
    LinkedModules().push_back(module);
}

// Removes every entry of this pointer. Providers already scanned stay listed until the list is
// released, but binding one fails once no linked module has its path.
void KNetRemoveLinkedModule(const KNetLinkedModule* module) {
    host::LockGuard guard(LinkedModulesLock());
    std::erase(LinkedModules(), module);
}

// Returns a copy, so the caller can walk it without the lock and is not affected when the list is
// released.
std::vector<PROVIDERINFO> KNetListProviders() {
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    if (!net.providersFound)
        FindProviders(net);
    return net.providers;
}

bool KNetCapsMatch(const NETCAPS& caps, const NETCAPS* filter) {
    if (!filter)
        return true;
    // The message size compared is the one already reduced by 16: a filter asking for 512 refuses
    // a provider whose record says 512, since 496 is stored. Latency runs the other way: a filter
    // of 100 takes 80 and refuses 150.
    return (caps.flags & filter->flags) == filter->flags && caps.maxMessageSize >= filter->maxMessageSize &&
           caps.capacity >= filter->capacity && caps.maxPlayers >= filter->maxPlayers &&
           caps.bytesPerSecond >= filter->bytesPerSecond &&
           (filter->latencyMs == 0 || caps.latencyMs <= filter->latencyMs);
}

// The pointer leads into the network state and must not be kept across an unbind or a new bind,
// which overwrite the table in place.
const PROVIDERTABLE* KNetBoundTable() {
    const KNetContext& net = KNetState();
    return net.bound ? &net.table : nullptr;
}

// Still answers after an unbind that kept the provider list.
const PROVIDERINFO* KNetCurrentProvider() {
    const KNetContext& net = KNetState();
    return net.hasCurrentProvider ? &net.currentProvider : nullptr;
}

// The values grow with the latency above fixed floors. A latency of 200 gives 1000, 5000, 1000,
// 100 and 200 in field order; 1000 gives 5000, 12000, 4000, 500 and 1000; 0 gives the defaults of
// KNetTiming.
KNetTiming KNetTimingForLatency(uint32_t latency) {
    KNetTiming timing;
    timing.turnAckDelay = std::max(250u, 5 * latency);
    timing.joinTimeout = std::max(5000u, 12 * latency);
    timing.activityWindow = std::max(1000u, 4 * latency);
    timing.ackDelay = latency >= 50 ? latency / 2 : 25;
    timing.linkLatency = std::max(50u, latency);
    return timing;
}

// Unbinding does not reset these values; they change when BindProvider finds its next provider.
KNetTiming KNetCurrentTiming() {
    return KNetState().timing;
}

void KNetBuildProgramDescription(const VERSIONDATA& version, const char* name, char* buffer, uint32_t size) {
    // The smaller limit keeps room for the space that follows. "Demo" with version "1.2" gives
    // "Demo 1.2"; without a version text the space remains at the end.
    KStrCopy(buffer, name ? name : "", size - 1);
    KStrAppend(buffer, " ", size);
    if (version.versionText && version.versionText[0])
        KStrAppend(buffer, version.versionText, size);
}

uint32_t KNetEnumProviders(const NETCAPS* filter, KNetProviderCallback callback) {
    if ((filter && filter->size != kCapsSize) || !callback)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    if (!net.providersFound)
        FindProviders(net);
    // The callback may release the list (KNetDestroy): the walk stops then.
    for (size_t i = 0; net.providersFound && i < net.providers.size(); ++i) {
        // A copy, because the callback gets pointers into it and may release the list meanwhile.
        // The callback runs with the network lock held.
        const PROVIDERINFO info = net.providers[i];
        if (!info.id || !info.name[0] || !KNetCapsMatch(info.caps, filter))
            continue;
        // A callback that returns 0 ends the walk early, and the call still counts as a success.
        if (!callback(info.id, info.name, info.description, &info.caps))
            break;
    }
    return 1;
}

uint32_t KNetInitializeProvider(uint32_t providerId, const PROGRAMDATA* program, const PLAYERDATA* player,
                                const INTERFACEDATA* interfaceData, const VERSIONDATA* version) {
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    if (!CopyClientRecords(net, program, player, interfaceData, version))
        return Fail(KERR_INVALID_PARAMETER);
    // Handlers and service thread are in place before BindProvider runs the provider's Initialize.
    // The client records have been replaced by now and stay so if a later step fails.
    KNetRemoveAllHandlers();
    KNetRegisterControlHandlers();
    if (!KNetStartServiceThread(nullptr))
        return Fail(KERR_NET_NO_THREAD);
    if (!BindProvider(net, providerId))
        return 0;
    // Taken over only after a successful bind, so a failed one leaves the earlier values standing.
    net.productCode = net.program.productCode;
    net.versionNumber = net.program.versionNumber;
    net.advertisement = net.program.advertisement;
    return 1;
}

uint32_t KNetGetProviderCaps(NETCAPS* caps) {
    if (!caps || caps->size != kCapsSize)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    const KNetContext& net = KNetState();
    *caps = NETCAPS{};
    // With no provider bound the caller still gets a zeroed record with a valid size along with
    // the error.
    caps->size = kCapsSize;
    if (!net.bound)
        return Fail(KERR_NET_NO_PROVIDER);
    *caps = net.currentProvider.caps;
    return 1;
}

// The devices are copied under the lock and reported after it is released, so the callback does
// not hold up other users of the network state.
uint32_t KNetEnumDevices(KNetDeviceCallback callback) {
    if (!callback)
        return Fail(KERR_INVALID_PARAMETER);
    std::vector<DEVICEREC> devices;
    {
        host::LockGuard guard(KNetLock());
        KNetContext& net = KNetState();
        if (!net.bound)
            return Fail(KERR_NET_NO_PROVIDER);
        DEVICEREC* first = nullptr;
        // Called without a null test, because binding has put NoDevices into an empty slot.
        if (!net.table.GetDeviceList(&first))
            return 0;
        // Bounded: a list that loops back on itself ends here.
        for (DEVICEREC* device = first; device && devices.size() < 1024; device = device->next)
            devices.push_back(*device);
        // The provider's list goes back before the first callback. From here on only the copies
        // count, and their next pointers must not be followed.
        net.table.FreeDeviceList(first);
    }
    for (DEVICEREC& device : devices) {
        // Forces an end on texts that fill their whole field without a terminator.
        device.name[sizeof(device.name) - 1] = 0;
        device.description[sizeof(device.description) - 1] = 0;
        if (!callback(device.id, device.name, device.description))
            break;
    }
    return 1;
}

// Needs a provider that is already bound. The stored client records are replaced even if the
// provider then refuses the device, and its answer is returned as it is.
uint32_t KNetInitializeDevice(uint32_t deviceId, const PROGRAMDATA* program, const PLAYERDATA* player,
                              const INTERFACEDATA* interfaceData, const VERSIONDATA* version) {
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    if (!net.bound)
        return Fail(KERR_NET_NO_PROVIDER);
    if (!CopyClientRecords(net, program, player, interfaceData, version))
        return Fail(KERR_INVALID_PARAMETER);
    return net.table.InitializeDevice(deviceId, &net.program, &net.player, &net.interfaceData, &net.version);
}

// Takes no lock itself, yet it runs the provider's Destroy, which expects the network lock, so the
// caller has to hold it.
void KNetShutDownProviders(bool releaseList) {
    KNetContext& net = KNetState();
    UnbindProvider(net, releaseList);
    if (releaseList)
        net.hasCurrentProvider = false;
}

namespace {

// The shared answer of those fallbacks that cannot do what was asked: they fail with a last error,
// while the others report an empty success.
uint32_t NoProvider() {
    return Fail(KERR_NET_NO_PROVIDER);
}
uint32_t DoneFreePacket(const uint8_t*, uint8_t*, uint32_t) {
    return 1;
}
uint32_t DoneFreeServerMessage(const char*, const char*, const char*) {
    return 1;
}
uint32_t NoJoinGame(uint32_t, const char*, const char*, void*) {
    return NoProvider();
}
uint32_t NoPerformanceData(uint32_t, uint32_t*, uint64_t*, uint64_t*) {
    return 1;
}
uint32_t NoDevice(uint32_t, const PROGRAMDATA*, const PLAYERDATA*, const INTERFACEDATA*, const VERSIONDATA*) {
    return NoProvider();
}
// Having no devices is a success with an empty list, so KNetEnumDevices returns 1 without calling
// its callback.
uint32_t NoDevices(DEVICEREC** first) {
    *first = nullptr;
    return 1;
}
uint32_t NoGames(uint32_t, uint32_t, void** first) {
    *first = nullptr;
    return 1;
}
// The 0 means that no message is waiting. No last error is set, as this is not a failure.
uint32_t NoServerMessage(const char**, const char**, const char**) {
    return 0;
}
uint32_t NoSelectGame(uint32_t, const PROGRAMDATA*, const PLAYERDATA*, const INTERFACEDATA*,
                      const VERSIONDATA*, uint32_t*) {
    return NoProvider();
}
uint32_t NoChannelText(const char*, const char*, const char*, const char*, const char*) {
    return NoProvider();
}
uint32_t NoAdvertising(const char*, const char*, const char*, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t, const void*, uint32_t) {
    return 1;
}
uint32_t NoStop() {
    return 1;
}
// The counterpart of NoDevices, which allocated nothing, so there is nothing to free.
uint32_t NoDeviceList(DEVICEREC*) {
    return 1;
}
uint32_t NoGameList(void*, uint32_t*) {
    return 1;
}

} // namespace

// Works on the library's copy of the table, not on the provider's own. Initialize, ReceivePacket
// and SendPacket get no fallback, so a provider has to supply them; a null Destroy is tested where
// it is called. Optional slots stay null, and their callers must test them.
void KNetFillProviderDefaults(PROVIDERTABLE& table) {
    auto fill = [](auto& slot, auto fallback) {
        if (!slot)
            slot = fallback;
    };
    fill(table.FreePacket, DoneFreePacket);
    fill(table.FreeServerMessage, DoneFreeServerMessage);
    fill(table.JoinGame, NoJoinGame);
    fill(table.GetPerformanceData, NoPerformanceData);
    fill(table.InitializeDevice, NoDevice);
    fill(table.GetDeviceList, NoDevices);
    fill(table.GetGameList, NoGames);
    fill(table.ReceiveServerMessage, NoServerMessage);
    fill(table.SelectGame, NoSelectGame);
    fill(table.SendChannelText, NoChannelText);
    fill(table.AdvertiseGame, NoAdvertising);
    fill(table.StopAdvertising, NoStop);
    fill(table.FreeDeviceList, NoDeviceList);
    fill(table.FreeGameList, NoGameList);
}
