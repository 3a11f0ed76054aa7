// A dialog run over the synthetic install: the run of DialogRunSupport.h
// with the install written into the test's home and its archive open, and
// the program active.
#pragma once
#include "kavel/core/KFile.h"
#include "tests/shell/dlg/DialogRunSupport.h"

namespace dlgrun {

class InstallRunTest : public DialogRunTest {
  protected:
    void SetUp() override {
        DialogRunTest::SetUp();
        ASSERT_TRUE(opened);
        std::string error;
        ASSERT_TRUE(tools::WriteDatakit(home.Path(), error)) << error;
        ASSERT_EQ(KFileOpenArchive(home.File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        AppActive = 1;
    }
    void TearDown() override {
        DialogRunTest::TearDown();
        if (archive)
            KFileCloseArchive(archive);
        KFileDestroy();
    }
    HKARCHIVE archive = nullptr;
};

} // namespace dlgrun
