#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

#include "GuidePages.h"
#include "GuideStage.h"

namespace guide_pages {

// One page drawn in one language, with what a caption may name.
struct RenderedPage {
  QImage image;
  std::vector<std::string> labelKeys;    // the label keys its caption names
  std::vector<std::string> namedLabels;  // their texts in the page's language
  std::vector<std::string> shownLabels;  // the titles of the buttons its screen pictures show
  // The caption's labels that its pictures do not show.
  std::vector<std::string> unshownLabels() const;
};

// Draws `page` with `texts`; the interface language must be the texts' language.
RenderedPage renderPage(GuideStage& stage, const PageTexts& texts, const Page& page);

// What writeAllPages did: the pages written, or why it stopped (nothing is written then).
struct WriteResult {
  int written = 0;
  std::string error;
};

// Draws every page of every mode in every interface language with the texts in `texts` and writes
// each as <folder>/<imageName>.png. Refuses, before writing anything, when a page text is missing or
// a caption names a label its pictures do not show.
WriteResult writeAllPages(const std::filesystem::path& folder, const std::filesystem::path& texts = textsFolder());

}  // namespace guide_pages
