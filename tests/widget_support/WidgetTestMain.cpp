// The main of every widget suite: the tests run inside a QApplication, on the offscreen platform
// unless the environment names another, with view animations ending at once.
#include <QApplication>
#include <QByteArray>
#include <gtest/gtest.h>

#include "platform/qt/Animation.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const QApplication app(argc, argv);
  platform::setAnimationDurationFactor(0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
