// The loopback hub provider.
#include "kavel/net/KNetHub.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Carries packets, game adverts and server messages between the contexts of one process, entirely
// in memory. Binding gives each context an endpoint; a send finds the target by address, lets the
// sender's link model choose the due times and pushes copies into the target's inbox. One hub
// thread sleeps until a packet falls due and then wakes the owner's service thread, which takes
// the packet through the provider table. The hub's single mutex guards the endpoints and settings,
// and the memory lent to a caller belongs to its own endpoint. Initialize must come first and
// Destroy last.
struct ServerMessage {
    std::string sender;
    std::string recipient;
    std::string text;
};

// One bound context's share of the hub. Lists, messages and devices lent to the caller are stored
// here, so they die with the endpoint when HubDestroy erases it.
struct Endpoint {
    KNetContext* context = nullptr;
    uint32_t number = 0;
    std::unique_ptr<KNetAdvert> advert;
    KNetLentGameLists lentLists;
    KNetAddress address;
    // Borrowed from the caller of HubInitialize: the hub sets it but does not delete it.
    host::Event* serviceEvent = nullptr;
    KNetInbox inbox;
    std::unique_ptr<KNetLinkModel> link;
    std::deque<ServerMessage> serverMessages;
    // Holds the message whose texts the caller is reading; while it is set, no further message is
    // handed out.
    std::unique_ptr<ServerMessage> lentMessage;
    uint32_t device = 0; // the opened test device
    KNetDialStatusFn dialStatus = nullptr;
    std::vector<DEVICEREC> lentDevices;
};

// Derives the dialled number from the endpoint's number, padded to four digits: number 7 gives
// "5550007". The remainder keeps it at seven characters, so number 10007 gives "5550007" too.
std::string PhoneNumberOf(const Endpoint& endpoint) {
    char text[16];
    std::snprintf(text, sizeof text, "555%04u", unsigned(endpoint.number % 10000));
    return text;
}

// Passed with the "Dialling" status so that the callback has a function to call; the dial
// completes at once, so there is nothing to cancel.
void CancelDial() {}

// The process-wide state behind the provider functions. The thread exists only while at least one
// endpoint is bound.
struct Hub : KNetProviderEndpoints<Endpoint, KNetHubSettings> {
    // Counts up and is not set back when endpoints go, so a context that binds again after
    // HubDestroy gets a new number and address.
    uint32_t nextNumber = 1;
    std::unique_ptr<host::Thread> thread;
    host::Event wake;
    bool stop = false;
    // Covers a program that exits with endpoints still bound. The inner scope frees the mutex
    // before the join because HubThread takes it on each pass; joining while holding it would
    // never return.
    ~Hub() {
        {
            std::lock_guard guard(mutex);
            stop = true;
        }
        wake.Set();
        if (thread)
            thread->Join();
    }
};

// Built on first use, which makes it available to other static objects whatever their order of
// initialization.
Hub& TheHub() {
    static Hub hub;
    return hub;
}

uint32_t Now() {
    return host::GetTickCount();
}

// Under the hub's mutex.
Endpoint* EndpointOf(const KNetContext* context) {
    return TheHub().Of(context);
}

// Compares all 16 address bytes. The pointer is good only while the caller keeps the mutex, since
// HubDestroy may erase the endpoint afterwards.
Endpoint* EndpointAt(const uint8_t* address) {
    for (const auto& endpoint : TheHub().endpoints)
        if (std::memcmp(endpoint->address.bytes.data(), address, 16) == 0)
            return endpoint.get();
    return nullptr;
}

// Wakes each endpoint's service thread when a packet of its inbox falls due;
// it looks at least every 5 ms so that a test clock's jumps are seen.
void HubThread() {
    Hub& hub = TheHub();
    for (;;) {
        uint32_t wait = host::kInfinite;
        {
            std::lock_guard guard(hub.mutex);
            if (hub.stop)
                return;
            // The clock is read only while packets wait, so that an idle hub
            // (a single-player game) never looks at a test's clock.
            const bool pending = std::any_of(hub.endpoints.begin(), hub.endpoints.end(),
                                             [](const auto& e) { return !e->inbox.Empty(); });
            const uint32_t now = pending ? Now() : 0;
            for (const auto& endpoint : hub.endpoints) {
                if (!pending)
                    break;
                // As used here, 0 means a packet can be taken now, a positive value is the
                // milliseconds left and a negative one means an empty inbox.
                const int32_t due = endpoint->inbox.NextDue(now);
                if (due == 0 && endpoint->serviceEvent)
                    endpoint->serviceEvent->Set();
                // The shortest wait over all endpoints wins, held to 1 to 5 ms: due in 40 gives 5,
                // due in 3 gives 3. A packet already due but not yet taken gives 1, so its owner
                // is signalled again soon without a busy loop. With nothing pending the wait stays
                // infinite until Signal sets the wake event.
                if (due >= 0)
                    wait = std::min<uint32_t>(wait, uint32_t(std::clamp(due, 1, 5)));
            }
        }
        hub.wake.Wait(wait);
    }
}

// Called under the hub's mutex after something was queued. The service thread is woken to look at
// once, and the hub thread to work out its wait again, as it may be sleeping without limit.
void Signal(Endpoint& endpoint) {
    if (endpoint.serviceEvent)
        endpoint.serviceEvent->Set();
    TheHub().wake.Set();
}

// Binds the calling context. A repeated call keeps the endpoint with its number, address and
// inbox, and replaces only the event and the link model.
uint32_t HubInitialize(const PROGRAMDATA*, const PLAYERDATA*, const INTERFACEDATA*, const VERSIONDATA*,
                       host::Event* serviceEvent) {
    Hub& hub = TheHub();
    std::lock_guard guard(hub.mutex);
    KNetContext* context = KNetCurrentContext();
    Endpoint* endpoint = EndpointOf(context);
    if (!endpoint) {
        hub.endpoints.push_back(std::make_unique<Endpoint>());
        endpoint = hub.endpoints.back().get();
        endpoint->context = context;
        const uint32_t number = hub.nextNumber++;
        endpoint->number = number;
        // Copies four bytes, the terminating zero included, so the number starts at offset 4 and
        // makes each address distinct.
        std::memcpy(endpoint->address.bytes.data(), "HUB", 4);
        std::memcpy(endpoint->address.bytes.data() + 4, &number, 4);
    }
    endpoint->serviceEvent = serviceEvent;
    // The link model is built from the settings as they are now, which is why a later
    // KNetHubConfigure does not alter endpoints already bound.
    endpoint->link = std::make_unique<KNetLinkModel>(hub.settings.link);
    if (!hub.thread) {
        hub.stop = false;
        hub.thread = std::make_unique<host::Thread>(HubThread);
    }
    return 1;
}

uint32_t HubDestroy() {
    Hub& hub = TheHub();
    std::unique_ptr<host::Thread> finished;
    {
        std::lock_guard guard(hub.mutex);
        KNetContext* context = KNetCurrentContext();
        // Erasing the endpoint also frees its waiting packets, its advert and whatever it had lent
        // out, so pointers obtained from the hub must not be used after this.
        std::erase_if(hub.endpoints, [context](const auto& e) { return e->context == context; });
        if (hub.endpoints.empty() && hub.thread) {
            hub.stop = true;
            // The thread is moved out under the mutex but joined after its release, because
            // HubThread needs the mutex to see the stop flag.
            finished = std::move(hub.thread);
        }
    }
    if (finished) {
        hub.wake.Set();
        finished->Join();
    }
    return 1;
}

// Sends one packet to several addresses. An address with no endpoint is skipped and the call still
// returns 1, as on a real network where the sender does not learn of it; 0 means only that the
// caller is not bound.
uint32_t HubSendPacket(uint32_t count, const uint8_t* const* addresses, const uint8_t* data, uint32_t size) {
    Hub& hub = TheHub();
    std::lock_guard guard(hub.mutex);
    Endpoint* sender = EndpointOf(KNetCurrentContext());
    if (!sender)
        return 0;
    const uint32_t now = Now();
    for (uint32_t i = 0; i < count; ++i) {
        Endpoint* target = EndpointAt(addresses[i]);
        if (!target)
            continue;
        // Each due time yields one copy: an empty result loses the packet, two times deliver it
        // twice. The sender's link is asked separately for each target, so one target may miss
        // what another receives.
        for (const uint32_t due : sender->link->Deliveries(size, now))
            target->inbox.Push(sender->address, data, size, due);
        Signal(*target);
    }
    return 1;
}

// Returns 0 both when the caller is unbound and when no packet can be taken yet; no error code is
// set here to tell them apart.
uint32_t HubReceivePacket(const uint8_t** address, uint8_t** data, uint32_t* size) {
    std::lock_guard guard(TheHub().mutex);
    Endpoint* endpoint = EndpointOf(KNetCurrentContext());
    return endpoint && endpoint->inbox.Take(Now(), address, data, size);
}

uint32_t HubFreePacket(const uint8_t*, uint8_t* data, uint32_t) {
    std::lock_guard guard(TheHub().mutex);
    Endpoint* endpoint = EndpointOf(KNetCurrentContext());
    return endpoint && endpoint->inbox.Release(data);
}

uint32_t HubReceiveServerMessage(const char** sender, const char** recipient, const char** text) {
    std::lock_guard guard(TheHub().mutex);
    Endpoint* endpoint = EndpointOf(KNetCurrentContext());
    // One message at a time: until HubFreeServerMessage is called, this returns 0 even if more are
    // queued.
    if (!endpoint || endpoint->serverMessages.empty() || endpoint->lentMessage)
        return 0;
    // The message is moved to its own allocation before the pointers are taken, since a short
    // string keeps its characters inside the object and they would go with the queue entry.
    endpoint->lentMessage = std::make_unique<ServerMessage>(std::move(endpoint->serverMessages.front()));
    endpoint->serverMessages.pop_front();
    *sender = endpoint->lentMessage->sender.c_str();
    *recipient = endpoint->lentMessage->recipient.c_str();
    *text = endpoint->lentMessage->text.c_str();
    return 1;
}

uint32_t HubFreeServerMessage(const char*, const char*, const char*) {
    std::lock_guard guard(TheHub().mutex);
    if (Endpoint* endpoint = EndpointOf(KNetCurrentContext()))
        endpoint->lentMessage.reset();
    return 1;
}

uint32_t HubAdvertiseGame(const char* name, const char*, const char* description, uint32_t mode, uint32_t,
                          uint32_t gameType, uint32_t, uint32_t, const void* status, uint32_t statusSize) {
    std::lock_guard guard(TheHub().mutex);
    Endpoint* endpoint = EndpointOf(KNetCurrentContext());
    if (!endpoint)
        return 0;
    // A new advert replaces the earlier one, so a host can call this again to change its mode or
    // status.
    endpoint->advert = std::make_unique<KNetAdvert>(KNetMakeAdvert(
        endpoint->number, endpoint->address, name, description, mode, gameType, status, statusSize));
    return 1;
}

uint32_t HubStopAdvertising() {
    std::lock_guard guard(TheHub().mutex);
    if (Endpoint* endpoint = EndpointOf(KNetCurrentContext()))
        endpoint->advert.reset();
    return 1;
}

// Lists every advertised game of the hub, in order of binding.
uint32_t HubGetGameList(uint32_t, uint32_t, void** first) {
    std::lock_guard guard(TheHub().mutex);
    Endpoint* self = EndpointOf(KNetCurrentContext());
    if (!self || !first)
        return 0;
    std::vector<const KNetAdvert*> adverts;
    for (const auto& endpoint : TheHub().endpoints)
        if (endpoint->advert)
            adverts.push_back(endpoint->advert.get());
    *first = self->lentLists.Lend(adverts);
    return 1;
}

uint32_t HubFreeGameList(void* first, uint32_t*) {
    std::lock_guard guard(TheHub().mutex);
    if (Endpoint* endpoint = EndpointOf(KNetCurrentContext()))
        endpoint->lentLists.Release(first);
    return 1;
}

// A peer with an opened device reaches a game by the number of its host.
bool IsDialled(const Endpoint& caller, const Endpoint& host, uint32_t gameId, const char* name) {
    return caller.device && host.device && gameId == 0 && name && PhoneNumberOf(host) == name;
}

// Finds the game by its id, or by its name (any letter case) for id 0, or
// by its host's number when dialled from a device.
uint32_t HubJoinGame(uint32_t gameId, const char* name, const char*, void* gameRecord) {
    KNetDialStatusFn status = nullptr;
    bool found = false;
    bool dialled = false;
    {
        std::lock_guard guard(TheHub().mutex);
        const Endpoint* caller = EndpointOf(KNetCurrentContext());
        // Copied under the mutex because the endpoint must not be touched once the lock is
        // released.
        status = caller ? caller->dialStatus : nullptr;
        for (const auto& endpoint : TheHub().endpoints) {
            if (!endpoint->advert || endpoint->context == KNetCurrentContext())
                continue;
            // Set anew for each candidate. A dialled match ends the loop, so after it this is true
            // only if the game found was reached by its number.
            dialled = caller && IsDialled(*caller, *endpoint, gameId, name);
            if (!dialled && !KNetAdvertIsAsked(endpoint->advert->record, gameId, name))
                continue;
            // Filled while the mutex is held, as the host could withdraw its advert at any moment
            // after that.
            KNetFillJoinRecord(endpoint->advert->record, gameRecord);
            found = true;
            break;
        }
    }
    // The status goes out without the hub's lock: the caller's callback
    // takes its own.
    if (status && dialled) {
        status("Dialling", 1, 1, 0, CancelDial);
        status("Connected", 2, 0, 0, nullptr);
    }
    if (found)
        return 1;
    KErrSetLastError(KERR_NET_PROVIDER_FAILED);
    return 0;
}

uint32_t HubGetDeviceList(DEVICEREC** first) {
    std::lock_guard guard(TheHub().mutex);
    Endpoint* endpoint = EndpointOf(KNetCurrentContext());
    if (!endpoint || !first)
        return 0;
    const std::vector<std::string>& names = TheHub().settings.devices;
    // The vector gets its full size before any link is set; growing it later would move the
    // records and break the next pointers.
    endpoint->lentDevices.assign(names.size(), DEVICEREC{});
    for (size_t i = 0; i < names.size(); ++i) {
        DEVICEREC& d = endpoint->lentDevices[i];
        // Ids start at 1 because 0 stands for no opened device.
        d.id = uint32_t(i + 1);
        KStrCopy(d.name, names[i].c_str(), sizeof d.name);
        KStrCopy(d.description, "A test line of the loopback hub", sizeof d.description);
        d.next = i + 1 < names.size() ? &endpoint->lentDevices[i + 1] : nullptr;
    }
    *first = endpoint->lentDevices.empty() ? nullptr : endpoint->lentDevices.data();
    return 1;
}

// Nothing to free: the records stay with the endpoint until its next HubGetDeviceList or its end.
uint32_t HubFreeDeviceList(DEVICEREC*) {
    return 1;
}

uint32_t HubInitializeDevice(uint32_t deviceId, const PROGRAMDATA*, const PLAYERDATA*,
                             const INTERFACEDATA* interfaceData, const VERSIONDATA*) {
    std::lock_guard guard(TheHub().mutex);
    Endpoint* endpoint = EndpointOf(KNetCurrentContext());
    // With two devices configured, ids 1 and 2 pass while 0 and 3 fail. A failed call leaves a
    // device opened earlier as it was.
    if (!endpoint || deviceId == 0 || deviceId > TheHub().settings.devices.size()) {
        KErrSetLastError(KERR_NET_PROVIDER_FAILED);
        return 0;
    }
    endpoint->device = deviceId;
    // The callback word is read only if the caller's structure is large enough to hold it;
    // otherwise the dial runs without status reports.
    endpoint->dialStatus =
        interfaceData && interfaceData->size >= KNET_INTERFACEDATA_SIZE
            ? reinterpret_cast<KNetDialStatusFn>(interfaceData->words[KNET_INTERFACE_DIAL_STATUS_WORD])
            : nullptr;
    return 1;
}

// Joins the hub's functions to the provider interface. Slots not set here keep the table's
// defaults.
PROVIDERTABLE MakeTable() {
    PROVIDERTABLE table{};
    table.size = KNET_TABLE_MIN_SIZE;
    table.Destroy = HubDestroy;
    table.FreePacket = HubFreePacket;
    table.FreeServerMessage = HubFreeServerMessage;
    table.Initialize = HubInitialize;
    table.ReceivePacket = HubReceivePacket;
    table.ReceiveServerMessage = HubReceiveServerMessage;
    table.SendPacket = HubSendPacket;
    table.AdvertiseGame = HubAdvertiseGame;
    table.StopAdvertising = HubStopAdvertising;
    table.GetGameList = HubGetGameList;
    table.FreeGameList = HubFreeGameList;
    table.JoinGame = HubJoinGame;
    table.GetDeviceList = HubGetDeviceList;
    table.FreeDeviceList = HubFreeDeviceList;
    table.InitializeDevice = HubInitializeDevice;
    return table;
}

const PROVIDERTABLE kTable = MakeTable();
constexpr const char* kName = "Loopback hub";
constexpr const char* kDescription = "Players in this program, for a game on this machine";

// A function rather than a constant, so that each query sees the caps last configured.
NETCAPS DeclaredCaps() {
    return TheHub().Current().caps;
}

} // namespace

const KNetSingleProvider kKNetHubProvider = {KNET_HUB_ID, kName, kDescription, DeclaredCaps, &kTable};
const KNetLinkedModule kKNetHubModule = KNetSingleProviderModule<kKNetHubProvider>::Set("kavel:hub");

void KNetHubConfigure(const KNetHubSettings& settings) {
    TheHub().Configure(settings);
}

void KNetHubSetCaps(const NETCAPS& caps) {
    std::lock_guard guard(TheHub().mutex);
    TheHub().settings.caps = caps;
}

// Leaves the address untouched when it returns false.
bool KNetHubLocalAddress(KNetAddress& address) {
    std::lock_guard guard(TheHub().mutex);
    const Endpoint* endpoint = EndpointOf(KNetCurrentContext());
    if (endpoint)
        address = endpoint->address;
    return endpoint != nullptr;
}

bool KNetHubInject(const KNetAddress& from, const KNetAddress& to, const uint8_t* data, uint32_t size) {
    std::lock_guard guard(TheHub().mutex);
    Endpoint* target = EndpointAt(to.bytes.data());
    if (!target)
        return false;
    // Due at once and past the link model, so an injected packet is not lost, delayed or doubled.
    // The sender's address is not looked up and need not belong to an endpoint.
    target->inbox.Push(from, data, size, Now());
    Signal(*target);
    return true;
}

void KNetHubQueueServerMessage(const char* sender, const char* recipient, const char* text) {
    std::lock_guard guard(TheHub().mutex);
    Endpoint* endpoint = EndpointOf(KNetCurrentContext());
    if (!endpoint)
        return;
    // Null texts become empty strings, because building a std::string from a null pointer is
    // undefined. The copies let the caller reuse its buffers.
    endpoint->serverMessages.push_back({sender ? sender : "", recipient ? recipient : "", text ? text : ""});
    Signal(*endpoint);
}

int32_t KNetHubNextDue() {
    std::lock_guard guard(TheHub().mutex);
    int32_t next = -1;
    const uint32_t now = Now();
    for (const auto& endpoint : TheHub().endpoints) {
        const int32_t due = endpoint->inbox.NextDue(now);
        // The negative start value means none found yet, and empty inboxes are skipped: results of
        // -1, 12 and 5 give 5.
        if (due >= 0 && (next < 0 || due < next))
            next = due;
    }
    return next;
}

std::string KNetHubPhoneNumber() {
    std::lock_guard guard(TheHub().mutex);
    const Endpoint* endpoint = EndpointOf(KNetCurrentContext());
    return endpoint ? PhoneNumberOf(*endpoint) : std::string();
}

uint32_t KNetHubOpenedDevice() {
    std::lock_guard guard(TheHub().mutex);
    const Endpoint* endpoint = EndpointOf(KNetCurrentContext());
    return endpoint ? endpoint->device : 0;
}
