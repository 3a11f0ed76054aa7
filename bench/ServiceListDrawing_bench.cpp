// Drawing the service's user list (200 items, each a rank icon with its
// number and a name) against blitting the same finished icons and drawing
// the same names: what the list code adds to the bare drawing. Both lists
// end in the same picture, checked once before timing.
#include "bench/BenchRatio.h"
#include "glue/ServiceListDrawing.h"
#include "kavel/core/KFile.h"
#include "tools/Datakit.h"
#include "tools/DatakitService.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int32_t kItems = 200, kWidth = 240, kRowHeight = 16;

// Holds what both drawings share. DrawList must run once before DrawReference, because it fills
// the icons that the reference blits.
struct ListFixture {
    std::filesystem::path folder;
    HKARCHIVE archive = nullptr;
    host::FontHandle font = 0;
    std::vector<std::string> names, stats;
    std::vector<std::vector<uint8_t>> icons; // each item's finished icon
    std::vector<uint8_t> ours = std::vector<uint8_t>(size_t(kWidth) * kItems * kRowHeight, 0);
    // Copies the zeroed picture above, so this member has to stay declared after it. Both pictures
    // start equal, and a pixel that neither drawing touches still compares equal.
    std::vector<uint8_t> reference = ours;
    // Stays false when the constructor returns early; the destructor still runs then, so the
    // caller need only test this and leave.
    bool ok = false;

    ListFixture() {
        std::error_code ec;
        folder = std::filesystem::temp_directory_path(ec) / "korvantis-bench-service-list";
        std::filesystem::create_directories(folder, ec);
        const std::string path = (folder / "service.grv").string();
        tools::DatakitInstall install;
        std::string error;
        tools::DatakitAddService(install, error);
        // The archive is opened only if it was written, since the || stops at the first failure.
        if (!tools::WriteDatakitArchive(install, path, false, error) ||
            !KFileOpenArchive(path.c_str(), 2000, 0, &archive))
            return;
        LoadIconTable();
        LoadRankDigits();
        font = host::CreateFont(-12, 400, false, "DejaVu Sans");
        for (int32_t i = 0; i < kItems; ++i) {
            names.push_back("Player " + std::to_string(i * 37));
            // Varies the rank data from row to row: item 4 gets "VROK 212 1 4 ...", while every
            // third item, such as 3, gets a zero first number: "VROK 0 0 3 ...".
            stats.push_back("VROK " + std::to_string(i % 3 ? i * 53 : 0) + " " + std::to_string(i % 3) + " " +
                            std::to_string(i % 12) + " 0 0 0 0 0 abcd");
        }
        ok = font != 0;
    }
    ~ListFixture() {
        FreeRankDigits();
        FreeIconTable();
        host::DeleteFont(font);
        KFileCloseArchive(archive);
        KFileDestroy();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // The canvas borrows the vector's memory, so the vector must outlive it and not be resized
    // meanwhile.
    ServiceCanvas Canvas(std::vector<uint8_t>& pixels) const {
        ServiceCanvas c;
        c.pixels = pixels.data();
        c.width = c.pitch = kWidth;
        c.height = kItems * kRowHeight;
        c.font = font;
        return c;
    }
    ServiceDrawItem Item(ServiceCanvas& canvas, int32_t i) const {
        ServiceDrawItem item;
        item.canvas = &canvas;
        // Rows stack without gaps, each bottom being the next top: item 3 covers 48 to 64.
        item.rect = RECT{0, i * kRowHeight, kWidth, (i + 1) * kRowHeight};
        return item;
    }
    void DrawList() {
        ServiceCanvas canvas = Canvas(ours);
        for (int32_t i = 0; i < kItems; ++i) {
            ServiceDrawItem item = Item(canvas, i);
            DrawServiceListItem(nullptr, kServiceListUser, names[size_t(i)].c_str(), stats[size_t(i)].c_str(),
                                0, 1, 0, nullptr, 0, &item);
            // The work buffer is shared by all items, so each icon is copied right after its own
            // draw. Once 200 are stored, later passes pay only for this size test.
            if (icons.size() < size_t(kItems))
                icons.emplace_back(IconWorkBuffer(), IconWorkBuffer() + kIconWidth * kIconHeight);
        }
    }
    void DrawReference() {
        ServiceCanvas canvas = Canvas(reference);
        ServiceTextMetrics metrics;
        GetServiceTextMetrics(font, metrics);
        canvas.textColour = 0x00FFFFFF;
        canvas.backColour = 0;
        for (int32_t i = 0; i < kItems; ++i) {
            const int32_t top = i * kRowHeight;
            // Centres the icon on the text height, then moves it one row down: text 4 rows taller
            // than the icon puts it 3 rows below the top.
            ServiceCanvasBlit(canvas, 0, top + (metrics.height - kIconHeight) / 2 + 1,
                              icons[size_t(i)].data(), kIconWidth, kIconHeight, kIconWidth,
                              RECT{0, 0, kIconWidth, kIconHeight});
            const RECT area{kIconWidth + 2, top, kWidth, top + kRowHeight};
            ServiceTextOut(canvas, kIconWidth + 3, top, kServiceTextClipped | kServiceTextOpaque, &area,
                           names[size_t(i)]);
        }
    }
};

void BM_ServiceUserList(benchmark::State& state) {
    ListFixture f;
    if (!f.ok) {
        state.SkipWithError("the service's files could not be made");
        return;
    }
    // This order matters: the reference indexes an icon for every item, and the list is empty
    // until DrawList has run.
    f.DrawList();
    f.DrawReference();
    if (f.ours != f.reference) {
        state.SkipWithError("the list and the reference drew different pictures");
        return;
    }
    ReportProcessorTimeRatio(
        state, [&] { f.DrawList(); }, [&] { f.DrawReference(); }, 20, "list_time_over_bare_drawing");
}
BENCHMARK(BM_ServiceUserList)->Iterations(20);

} // namespace
