// A fixture over the synthetic install: written once per suite into a
// private folder, its archive opened for each test and closed after it.
#pragma once
#include "glue/glues.h"
#include "kavel/core/KFile.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"

#include <gtest/gtest.h>

#include <string>

class GlueInstallTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        install = new testsupport::TestHome;
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(install->Path(), why)) << why;
    }
    static void TearDownTestSuite() { delete install; }
    void SetUp() override {
        ASSERT_EQ(KFileOpenArchive(install->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
    }
    void TearDown() override {
        GlueStringFree(0);
        KFileCloseArchive(archive);
        KFileDestroy();
    }
    static inline testsupport::TestHome* install = nullptr;
    HKARCHIVE archive = nullptr;
};
