/*
 * Draws guide pages and saves them as PNG files. For each interface language, writeAllPages
 * switches the shared localization, loads the texts and passes the pages to renderPage, which
 * gathers pictures from a drawn scene or the stage's crops and hands them with title and caption
 * to composePage. One stage serves the whole run. Labels named by a caption are compared with the
 * button titles in the crops, and a mismatch ends the run.
 */
#include "GuideRender.h"

#include <algorithm>
#include <map>

#include "GuideArt.h"
#include "Utils/LocalizationHelper.h"

namespace guide_pages {

std::vector<std::string> RenderedPage::unshownLabels() const {
  std::vector<std::string> missing;
  for (const std::string& label : namedLabels) {
    // Whole texts are compared, so a label must equal a button title exactly.
    if (std::find(shownLabels.begin(), shownLabels.end(), label) == shownLabels.end()) missing.push_back(label);
  }
  return missing;
}

RenderedPage renderPage(GuideStage& stage, const PageTexts& texts, const Page& page) {
  RenderedPage rendered;
  rendered.labelKeys = labelKeys(texts.captionTemplate(page));
  for (const std::string& key : rendered.labelKeys) {
    rendered.namedLabels.push_back(vantelle::LocalizationHelper::shared().localizedString(key));
  }
  std::vector<QImage> pictures;
  // The two drawn scenes add nothing to shownLabels, so writeAllPages refuses a caption that names
  // a label on such a page.
  switch (page.picture) {
    case Picture::standAtShelf: pictures.push_back(standAtShelfScene()); break;
    case Picture::overlappingShots: pictures.push_back(overlappingShotsScene()); break;
    default:
      for (ScreenCrop& crop : stage.crops(page.picture)) {
        pictures.push_back(framedScreen(crop.image));
        rendered.shownLabels.insert(rendered.shownLabels.end(), crop.labels.begin(), crop.labels.end());
      }
  }
  rendered.image = composePage(page.number, QString::fromStdString(texts.title(page)),
                               QString::fromStdString(texts.caption(page)), pictures);
  return rendered;
}

WriteResult writeAllPages(const std::filesystem::path& folder, const std::filesystem::path& textFolder) {
  GuideStage stage;
  // Images wait here until the last page has passed its checks, so a refused page leaves the
  // folder untouched.
  std::map<std::string, QImage> drawn;
  for (const vantelle::CameraSDKLanguage language : vantelle::kAllCameraSDKLanguages) {
    // Must come before the drawing: renderPage looks labels up in this shared helper.
    vantelle::LocalizationHelper::shared().setLanguage(language);
    const PageTexts texts = PageTexts::load(textFolder, language);
    if (const auto missing = texts.missingKeys(); !missing.empty()) {
      return {0, std::string(vantelle::code(language)) + " has no text for " + missing.front()};
    }
    for (const Page& page : pages()) {
      RenderedPage rendered = renderPage(stage, texts, page);
      if (const auto unshown = rendered.unshownLabels(); !unshown.empty()) {
        return {0, imageName(page, language) + " names \"" + unshown.front() + "\", which its screen does not show"};
      }
      drawn[imageName(page, language)] = std::move(rendered.image);
    }
  }
  for (const auto& [name, image] : drawn) {
    const std::filesystem::path file = folder / (name + ".png");
    if (!image.save(QString::fromStdString(file.string()), "PNG")) return {0, "cannot write " + file.string()};
  }
  return {static_cast<int>(drawn.size()), {}};
}

}  // namespace guide_pages
