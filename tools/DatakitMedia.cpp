// The install's movies and music: the cinematics of the base game (the
// maker's logo and the opening movie a few seconds long with sound, the
// campaign movies short and silent), composed scenes of the art kit, and
// the title music as a WAVE file.
#include "tools/Datakit.h"
#include "tools/DatakitMovies.h"
#include "tools/SmkWriter.h"
#include "tools/WaveWriter.h"

#include <array>

namespace tools {
namespace {

// Ids 0 to 23 of the cinematics table; the expansion's (24 to 27) are not
// part of the base install.
constexpr std::array<const char*, 24> kCinematics = {
    "smk\\quelmarn.smk",    "smk\\korvintr.smk",     "smk\\PreOrvani_1.smk",  "smk\\PreOrvani_2.smk",
    "smk\\PreOrvani_3.smk", "smk\\PreOrvani_4.smk",  "smk\\Orvani1.smk",      "smk\\Orvani2.smk",
    "smk\\Orvani3.smk",     "smk\\Orvani4.smk",      "smk\\PreKril_2.smk",    "smk\\PreKril_3.smk",
    "smk\\PreKril_4.smk",   "smk\\Kril1.smk",        "smk\\Kril2.smk",        "smk\\Kril3.smk",
    "smk\\Kril4.smk",       "smk\\PreElthari_1.smk", "smk\\PreElthari_2.smk", "smk\\PreElthari_3.smk",
    "smk\\Elthari1.smk",    "smk\\Elthari2.smk",     "smk\\Elthari3.smk",     "smk\\Elthari4.smk",
};

constexpr uint32_t kFirstRunMovies = 2; // the logo and the opening movie

} // namespace

bool DatakitAddMedia(DatakitInstall& install, std::string& error) {
    const std::vector<uint8_t> campaign = WriteSmk(DatakitSceneMovie(2), &error);
    if (campaign.empty())
        return false;
    for (uint32_t id = 0; id < kCinematics.size(); ++id) {
        // The logo and the opening are composed scenes with sound; every
        // campaign movie shows the short silent scene.
        std::vector<uint8_t> bytes =
            id < kFirstRunMovies ? WriteSmk(DatakitSceneMovie(id), &error) : campaign;
        if (bytes.empty())
            return false;
        install.AddArchiveFile(kCinematics[id], std::move(bytes));
    }
    const WaveFormatSpec music{2, 22050, 16};
    install.AddArchiveFile("music\\title.wav", WriteWave(music, MakeToneData(music, 3 * 22050, 330.0)));
    return true;
}

} // namespace tools
