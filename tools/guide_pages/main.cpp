// Draws the shooting-instructions pages of every capture mode in every interface language from the
// capture screens themselves, and writes them as <folder>/img_<mode>_stitching_guide_<code>_<n>.png.
//   guide_pages <folder>      (the framework's resources folder to update them in place)
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <QApplication>
#include <QTemporaryDir>

#include "GuidePages.h"
#include "GuideRender.h"

int main(int argc, char** argv) {
  const bool help = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
  if (argc != 2 || help) {
    (help ? std::cout : std::cerr) << "usage: guide_pages <folder>\n"
                                      "Draws every guide page of every mode and language from the capture screens and\n"
                                      "writes them as <folder>/img_<mode>_stitching_guide_<code>_<n>.png.\n";
    return help ? 0 : 2;
  }
  const std::filesystem::path out = argv[1];
  // The screens read and write user settings: a home of the run's own, never the user's.
  QTemporaryDir home;
  if (!home.isValid()) {
    std::cerr << "guide_pages: cannot make a temporary folder\n";
    return 1;
  }
  for (const char* variable : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(variable, home.path().toLocal8Bit().constData(), 1);
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  std::error_code error;
  std::filesystem::create_directories(out, error);
  const guide_pages::WriteResult result = guide_pages::writeAllPages(out);
  if (!result.error.empty()) {
    std::cerr << "guide_pages: " << result.error << "\n";
    return 1;
  }
  std::cout << "wrote " << result.written << " pages to " << out.string() << "\n";
  return 0;
}
