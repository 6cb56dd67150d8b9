// The shooting-instructions pages of every mode and language, drawn again from the capture screens:
// every page text is there, a caption names only labels that its page's screen shows, a caption that
// names another label stops the generator, and the pages in the resources are the ones it draws
// (a screen, label or text changed without drawing the pages again shows here).
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "GuidePages.h"
#include "GuideRender.h"
#include "GuideStage.h"
#include "Utils/Bundle.h"
#include "Utils/LocalizationHelper.h"

namespace guide_pages {
namespace {

namespace fs = std::filesystem;
using vantelle::CameraSDKLanguage;

struct Drawn {
  std::string name;
  RenderedPage page;
};

// Every page in every language, drawn once for the suite.
class GuidePagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drawn_ = new std::vector<Drawn>;
    GuideStage stage;
    for (const CameraSDKLanguage language : vantelle::kAllCameraSDKLanguages) {
      vantelle::LocalizationHelper::shared().setLanguage(language);
      const PageTexts texts = PageTexts::load(textsFolder(), language);
      for (const Page& page : pages()) drawn_->push_back({imageName(page, language), renderPage(stage, texts, page)});
    }
    vantelle::LocalizationHelper::shared().setLanguage(CameraSDKLanguage::English);
  }
  static void TearDownTestSuite() {
    delete drawn_;
    drawn_ = nullptr;
  }
  static const std::vector<Drawn>& drawn() { return *drawn_; }

 private:
  static inline std::vector<Drawn>* drawn_ = nullptr;
};

// How far two pictures differ: the share of pixels with a channel more than 24 apart (none when their
// sizes differ: 1).
double differingShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1;
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  long long differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int column = 0; column < x.width(); ++column) {
      if (std::abs(qRed(p[column]) - qRed(q[column])) > 24 || std::abs(qGreen(p[column]) - qGreen(q[column])) > 24 ||
          std::abs(qBlue(p[column]) - qBlue(q[column])) > 24) {
        ++differing;
      }
    }
  }
  return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

TEST_F(GuidePagesTest, EveryLanguageHasEveryPageText) {
  for (const CameraSDKLanguage language : vantelle::kAllCameraSDKLanguages) {
    EXPECT_EQ(PageTexts::load(textsFolder(), language).missingKeys(), std::vector<std::string>{})
        << vantelle::code(language);
  }
}

TEST_F(GuidePagesTest, ACaptionNamesOnlyLabelsItsScreenShows) {
  ASSERT_EQ(drawn().size(), pages().size() * vantelle::kAllCameraSDKLanguages.size());
  std::map<std::string, int> named;  // label key: pages naming it
  for (const Drawn& page : drawn()) {
    EXPECT_EQ(page.page.unshownLabels(), std::vector<std::string>{}) << page.name;
    for (const std::string& key : page.page.labelKeys) ++named[key];
  }
  // The photo-series pages name undo and submit, the flow pages submit (the review's button).
  EXPECT_EQ(named["Undo"], 9);
  EXPECT_EQ(named["submit"], 18);
}

TEST_F(GuidePagesTest, TheResourcesHoldThePagesAsDrawn) {
  const fs::path out = fs::path(VANTELLE_SCREENSHOT_DIR) / "GuidePagesTest";
  fs::create_directories(out);
  for (const Drawn& page : drawn()) {
    const auto file = vantelle::Bundle::module().path(page.name, "png");
    ASSERT_TRUE(file) << page.name << " is not among the resources";
    const double share = differingShare(page.page.image, QImage(QString::fromStdString(file->string())));
    if (share > 0.001) {
      page.page.image.save(QString::fromStdString((out / (page.name + ".png")).string()));
      ADD_FAILURE() << page.name << " differs from the page drawn now in " << share * 100
                    << " % of its pixels (drawn: " << (out / page.name).string()
                    << ".png); draw the pages again: guide_pages <repository>/resources";
    }
  }
  // A page a person looks at: the photo-series controls in French, the longest labels.
  for (const Drawn& page : drawn()) {
    if (page.name == "img_classic_stitching_guide_fr_3" || page.name == "img_flow_stitching_guide_MM_2") {
      page.page.image.save(QString::fromStdString((out / (page.name + ".png")).string()));
    }
  }
}

// The wrong label of the old photo-series page: "Finish" is on no screen; a caption naming the video
// mode's or any other absent button stops the generator before it writes anything.
TEST_F(GuidePagesTest, ACaptionNamingALabelItsScreenDoesNotShowStopsTheGenerator) {
  QTemporaryDir texts;
  QTemporaryDir out;
  for (const CameraSDKLanguage language : vantelle::kAllCameraSDKLanguages) {
    const std::string folder = std::string(vantelle::code(language)) + ".lproj";
    fs::create_directories(fs::path(texts.path().toStdString()) / folder);
    fs::copy_file(textsFolder() / folder / "GuidePages.strings",
                  fs::path(texts.path().toStdString()) / folder / "GuidePages.strings");
  }
  std::ofstream(fs::path(texts.path().toStdString()) / "en.lproj" / "GuidePages.strings", std::ios::app)
      << "\n\"classic_3_caption\" = \"Shoot when the box turns green, then tap “{btn_quit}”.\";\n";
  const WriteResult result = writeAllPages(out.path().toStdString(), texts.path().toStdString());
  EXPECT_EQ(result.written, 0);
  EXPECT_NE(result.error.find("img_classic_stitching_guide_en_3"), std::string::npos) << result.error;
  EXPECT_TRUE(fs::is_empty(out.path().toStdString())) << "nothing written";
}

}  // namespace
}  // namespace guide_pages
