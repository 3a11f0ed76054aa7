// League names, conditions, result texts, replay copies and the picture.
#include "match/LeagueSupport.h"

#include "host/HostPath.h"
#include "kavel/core/KFile.h"
#include "kavel/graphics/KBmpFormats.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetGame.h"
#include "match/GameDescription.h"
#include "match/NetSession.h"
#include "match/ReplayFile.h"
#include "match/ScoreHooks.h"
#include "match/Sha1Digest.h"
#include "scenario/MapArchive.h"
#include "scenario/ScenarioReader.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

// Ties a match to the league the online service names. SetLeagueName stores the name, and an empty
// name switches the replay copy, the report and the picture off. A report is made in two steps:
// PrepareLeagueReport builds the text and game id when the result is known, and ReportLeagueGame
// later copies the replay and hands everything to the provider. The map condition check stands
// apart from this and reads the network game's description instead of the name.
std::string LeagueName;

namespace {

constexpr uint8_t kLastLeagueCondition = 6;

} // namespace

uint32_t SetLeagueName(const char* text) {
    std::string name = text ? text : "";
    // The cut comes before the check, so a long name is shortened to 29 characters, not refused;
    // the thirtieth byte is for a terminator.
    if (name.size() > kLeagueNameBytes - 1)
        name.resize(kLeagueNameBytes - 1);
    // The name becomes a folder and a file name: nothing else may be named.
    LeagueName = IsValidFileName(name, kLeagueNameBytes - 1) ? name : std::string();
    return 1;
}

bool MapMatchesLeagueCondition(bool onlineService, uint32_t saveId, uint8_t condition, bool playback,
                               int32_t mapLeagueValue) {
    // Offline games, resumed games, games without a condition and replays pass whatever the map
    // holds.
    if (!onlineService || saveId != 0 || condition == 0 || playback)
        return true;
    // A negative value means the map's condition could not be read. With condition 3, a map value
    // of 3 passes, while 0 or -1 fails; condition 7 fails even against a map value of 7.
    if (mapLeagueValue < 0 || condition > kLastLeagueCondition)
        return false;
    return mapLeagueValue == condition;
}

bool CurrentMapMeetsLeagueCondition() {
    const bool online = NetProviderId == KNetFourCC("GATH");
    const GameDescription& game = NetGameDescription;
    int32_t mapValue = -1;
    // The archive is opened just when the answer depends on it; otherwise -1 goes on to a function
    // that accepts these cases before looking at the value.
    if (online && game.savedGameId == 0 && game.leagueCondition != 0 && !ReplayPlayback) {
        uint32_t condition = 0;
        if (OpenMapArchive(CurrentMapPath, &condition, false, nullptr))
            mapValue = int32_t(condition);
    }
    return MapMatchesLeagueCondition(online, game.savedGameId, game.leagueCondition, ReplayPlayback,
                                     mapValue);
}

std::string LeagueResultText(const std::array<uint32_t, 8>& codes, const std::array<const char*, 8>& names,
                             const char* first, const char* second) {
    std::string results, players;
    for (uint32_t i = 0; i < 8; ++i) {
        // The separator goes before each entry but the first, so codes and names stay in the same
        // order, slot by slot.
        results += (i ? " " : "") + std::to_string(codes[i]);
        players += (i ? " " : "") + std::string(names[i] && *names[i] ? names[i] : "(nonplayer)");
    }
    std::string text = "<gameresult>" + results + "</gameresult><playernames>" + players +
                       "</playernames>\r\n" + (first ? first : "") + "\r\n" + (second ? second : "") + "\r\n";
    // At most 3071 bytes are kept, which leaves one for the terminator; a cut takes the end of the
    // second text first.
    if (text.size() > kLeagueResultBytes - 1)
        text.resize(kLeagueResultBytes - 1);
    return text;
}

uint32_t LeagueGameId(const std::string& localName, const std::string& mapPath, uint32_t time) {
    SHA1CONTEXT context;
    Sha1Init(context);
    Sha1Update(context, localName.data(), uint32_t(localName.size()));
    Sha1Update(context, mapPath.data(), uint32_t(mapPath.size()));
    // The time enters the digest as its four bytes lie in memory.
    Sha1Update(context, &time, sizeof time);
    Sha1Digest digest{};
    Sha1Final(context, digest.data());
    uint32_t id = 0;
    // Takes the 20 digest bytes four at a time, highest byte first: 01 02 03 04 becomes 0x01020304
    // before it is combined into the id.
    for (uint32_t i = 0; i < kSha1DigestBytes; i += 4)
        id ^= uint32_t(digest[i]) << 24 | uint32_t(digest[i + 1]) << 16 | uint32_t(digest[i + 2]) << 8 |
              digest[i + 3];
    return id;
}

std::string CopyLeagueReplay() {
    if (LeagueName.empty())
        return {};
    const std::string folder = host::ProgramDir() + "leagues/" + LeagueName;
    // The folder is not created here; without it there is no copy, and ReportLeagueGame then
    // reports nothing.
    if (!host::IsFolder(folder))
        return {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // tm_mon counts from 0 and tm_year from 1900, so January prints as 01 and a tm_year of 124 as
    // 24.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d_%02d%02d%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string target = folder + "/" + LeagueName + "_" + stamp + ".rep";
    const std::string source = ReplayPath(kLastReplayName);
    return !source.empty() && CopyFileInPieces(source, target) ? target : std::string();
}

std::vector<uint8_t> LeaguePictureFromPcx(const uint8_t* data, uint32_t size) {
    // The first pass has no pixel buffer and yields the size. The product is taken in 64 bits so
    // that large dimensions cannot wrap below the limit; 270 x 200 is exactly 54,000 and passes.
    kbmp::DecodeRequest probe{data, size, nullptr, nullptr, 0, false};
    if (!data || !kbmp::DecodePcx(probe) || uint64_t(probe.width) * probe.height > kLeaguePictureBytes)
        return {};
    // The result has its full size whatever the picture's own, with zeros where a smaller picture
    // leaves off.
    std::vector<uint8_t> pixels(kLeaguePictureBytes, 0);
    kbmp::DecodeRequest request{data, size, nullptr, pixels.data(), kLeaguePictureBytes, false};
    if (!kbmp::DecodePcx(request))
        return {};
    return pixels;
}

std::vector<uint8_t> LoadLeaguePicture() {
    if (LeagueName.empty())
        return {};
    const std::string path = "leagues\\" + LeagueName + "\\" + LeagueName + ".grv";
    HKARCHIVE archive = nullptr;
    if (!KFileOpenArchive(path.c_str(), 0, 0, &archive))
        return {};
    void* buffer = nullptr;
    uint32_t size = 0;
    std::vector<uint8_t> pixels;
    if (KFileLoadFileEx(archive, "profile.pcx", &buffer, &size, 0, 0, nullptr)) {
        // The pixels are copied out before the loaded file is released, and the file is released
        // before its archive closes.
        pixels = LeaguePictureFromPcx(static_cast<const uint8_t*>(buffer), size);
        KFileUnloadFile(buffer);
    }
    KFileCloseArchive(archive);
    return pixels;
}

namespace {

// The report prepared when the result was reported, for the match end.
struct LeagueReport {
    uint32_t gameId = 0;
    std::string text;
};
LeagueReport gLeagueReport;

} // namespace

void PrepareLeagueReport(const std::array<uint32_t, 8>& codes) {
    // Cleared before the league check, so a match without a league cannot hand on the previous
    // match's report.
    gLeagueReport = {};
    if (LeagueName.empty())
        return;
    char names[8][KNET_PROVIDER_NAME_SIZE] = {};
    KNetGetPlayerNameList(names);
    std::array<const char*, 8> pointers{};
    for (uint32_t i = 0; i < 8; ++i) {
        // Ends each name within its field, because the result text reads it as a C string.
        names[i][KNET_PROVIDER_NAME_SIZE - 1] = 0;
        pointers[i] = names[i];
    }
    // The map and result texts of the score table; empty when they cannot
    // be made. Their game id is the one the provider gets.
    std::array<char, kLeagueMapTextSize> mapText{};
    std::array<char, kLeagueScoreTextSize> scoreText{};
    const ScoreHooks& scores = ScoreHooksInUse();
    if (!scores.formatLeagueResult ||
        !scores.formatLeagueResult(mapText.data(), uint32_t(mapText.size()), scoreText.data(),
                                   uint32_t(scoreText.size()))) {
        // A failed formatter may have written part of a text, so both are emptied.
        mapText[0] = scoreText[0] = 0;
    }
    gLeagueReport.text = LeagueResultText(codes, pointers, mapText.data(), scoreText.data());
    // The score table's id is used when its map text was made, so that text and id agree;
    // otherwise an id is computed from name, map and time.
    gLeagueReport.gameId = scores.leagueGameId && mapText[0]
                               ? scores.leagueGameId()
                               : LeagueGameId(LocalPlayerName, CurrentMapPath, uint32_t(std::time(nullptr)));
}

void ReportLeagueGame() {
    // The report is taken out before the copy is tried, so it is forgotten even when the copy
    // fails.
    const LeagueReport report = std::exchange(gLeagueReport, LeagueReport{});
    const std::string copy = CopyLeagueReplay();
    if (copy.empty())
        return;
    KNetProviderReportGame(copy.c_str(), report.gameId, report.text.empty() ? nullptr : report.text.c_str());
}
