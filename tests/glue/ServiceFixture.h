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

#include <gtest/gtest.h>
#include <memory>
#include <string>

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
