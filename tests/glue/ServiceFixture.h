// The online service's files of the synthetic install in an archive of
// their own (with the glue strings), opened for each test.
#pragma once
#include "glue/glues.h"
#include "kavel/core/KFile.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/DatakitDialogs.h"
#include "tools/DatakitService.h"
#include "tools/TblWriter.h"

#include "glue/ServiceMessageBoxes.h"
#include "glue/ServicePictures.h"
#include "host/HostControls.h"
#include "host/HostSystem.h"
#include "host/HostVideo.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDraw.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The program's frame window on a headless display with the standard
// controls; the dialog layer's modal loops call `idle` whenever they have
// nothing to do.
struct HeadlessDialogFrame {
    // False when the frame cannot be made.
    bool Open(const char* frameClass, void (*idle)(uint32_t)) {
        setenv("KORVANTIS_VIDEO", "headless", 1);
        host::VideoResetBackend();
        host::ClearMessageQueue();
        className = frameClass;
        if (KDrawCreateFrame(&instance, className.c_str(), "Frame", nullptr, 1, 640, 480, 8) != 1)
            return false;
        window = KDrawGetFrameWindow(nullptr);
        host::RegisterStandardControls();
        KDlgSetSleepFunction(idle);
        return true;
    }
    void Close() {
        KDlgDestroy();
        KDlgSetSleepFunction(nullptr);
        KDrawDestroy();
        if (window)
            host::DestroyWindow(window);
        window = 0;
        host::VideoClose();
        host::UnregisterWindowClass(className.c_str());
        host::ClearMessageQueue();
    }
    int instance = 0;
    host::WindowHandle window = 0;
    std::string className;
};

class ServiceFilesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TestHome>();
        tools::DatakitInstall install;
        std::string error;
        ASSERT_TRUE(tools::DatakitAddService(install, error)) << error;
        std::vector<uint8_t> table;
        ASSERT_TRUE(WriteStringTable(tools::DatakitGlueStrings({}), table, error)) << error;
        install.AddArchiveFile("rez\\gluAll.tbl", std::move(table));
        ASSERT_TRUE(tools::WriteDatakitArchive(install, home->File("service.grv"), false, error)) << error;
    }
    static void TearDownTestSuite() { home.reset(); }
    void SetUp() override {
        ASSERT_EQ(KFileOpenArchive(home->File("service.grv").c_str(), 2000, 0, &archive), 1u);
    }
    void TearDown() override {
        GlueStringFree(0);
        KFileCloseArchive(archive);
        KFileDestroy();
    }
    static inline std::unique_ptr<testsupport::TestHome> home;
    HKARCHIVE archive = nullptr;
};

// The service's dialogs on a headless display over the install's resource
// file. `Answer` runs whenever a modal loop has nothing to do: the service's
// boxes are answered with `boxAnswer` (their texts kept in `boxes`), and each step
// runs once, in turn, while the dialog `find` names is open.
class ServiceDialogTest : public ServiceFilesTest {
  protected:
    void SetUp() override {
        ServiceFilesTest::SetUp();
        ASSERT_TRUE(display.Open("ServiceDialogFrame", IdleStep));
        frame = display.window;
        SetServiceResourceFile(tools::ServiceResourceFile());
    }
    void TearDown() override {
        Idle() = nullptr;
        ClearServiceResourceFile();
        display.Close();
        ServiceFilesTest::TearDown();
    }
    using Step = std::function<void(host::WindowHandle)>;
    // The open top-level window that has a control of the id.
    static host::WindowHandle OpenDialogWith(uint32_t controlId) {
        for (const host::WindowHandle w : host::GetTopLevelWindows())
            if (host::IsWindowVisible(w) && host::GetDlgItem(w, controlId))
                return w;
        return 0;
    }
    // Runs `run` with the steps answering the dialog that has `controlId`.
    template <typename Run>
    auto Answer(uint32_t controlId, std::vector<Step> steps, Run run) {
        size_t next = 0;
        Idle() = [this, controlId, &steps, &next] {
            if (const host::WindowHandle box = OpenServiceBox()) {
                boxes.push_back(host::GetWindowTitle(host::GetDlgItem(box, kServiceBoxText)));
                host::PostMessage(box, host::kWmCommand, boxAnswer, 0);
                return;
            }
            const host::WindowHandle dialog = OpenDialogWith(controlId);
            if (dialog && next < steps.size())
                steps[next++](dialog);
        };
        auto result = run();
        Idle() = nullptr;
        return result;
    }
    static void Press(host::WindowHandle dialog, uint32_t id) {
        host::PostMessage(dialog, host::kWmCommand, id, 0);
    }
    static std::function<void()>& Idle() {
        static std::function<void()> idle;
        return idle;
    }
    static void IdleStep(uint32_t) {
        host::Sleep(1);
        if (Idle())
            Idle()();
    }
    HeadlessDialogFrame display;
    host::WindowHandle frame = 0;
    std::vector<std::string> boxes;
    uint32_t boxAnswer = kServiceBoxOk;
};
