#include <filesystem>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "photo/cpp/LogInfo.h"

namespace {

using IMS::LogInfo;

class LogInfoFile : public testing::Test {
 protected:
  void TearDown() override { LogInfo::getInstance()->initConfig("", ""); }

  photo_test::TempDir dir;
  LogInfo& log = *LogInfo::getInstance();
  std::string path = (dir.path() / "engine.log").string();
};

TEST_F(LogInfoFile, WritesNumbersLikeADefaultStreamInTheCLocale) {
  log.initConfig(path, "12:00:01.5");
  log << log.getTime() << " SDK_LOG " << "i:" << 42 << " n:" << -5 << " b:" << true << false << " f:" << 0.1f
      << " d:" << 2.5 << " big:" << 123456789.0 << " small:" << 1e-7 << " whole:" << 100000.0 << " e6:" << 1e6;
  log.logNewLine();
  log.closeConfig();
  EXPECT_EQ(dir.read("engine.log"),
            "12:00:01.5 SDK_LOG i:42 n:-5 b:10 f:0.1 d:2.5 big:1.23457e+08 small:1e-07 whole:100000 e6:1e+06\n");
}

TEST_F(LogInfoFile, AppendsAcrossCallsAndDropsWritesWhileClosed) {
  log.initConfig(path, "A");
  log << log.getTime() << "one";
  log.logNewLine();
  log.closeConfig();
  log << "lost";
  log.logNewLine();
  log.initConfig(path, "B");
  log << log.getTime() << "two";
  log.logNewLine();
  log.closeConfig();
  EXPECT_EQ(dir.read("engine.log"), "Aone\nBtwo\n");
}

TEST_F(LogInfoFile, WithoutAPathNothingIsWritten) {
  log.initConfig("", "A");
  EXPECT_EQ(log.getTime(), "A");
  log << "text" << 1;
  log.logNewLine();
  log.closeConfig();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(LogInfoFile, AFileThatCannotBeOpenedDisablesWriting) {
  log.initConfig((dir.path() / "missing" / "engine.log").string(), "A");
  log << "text";
  log.logNewLine();
  log.closeConfig();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
