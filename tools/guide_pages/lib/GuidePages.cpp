/*
 * Holds the fixed list of guide pages and finds the image name and texts for each. Mode and page
 * number form the key under which a title or caption is looked up in one language's string table.
 * Captions are templates: names in braces are replaced with labels from the shared localization
 * helper, not from that table. Missing texts show up as their keys, and a separate check lists
 * them.
 */
#include "GuidePages.h"

#include "StitchModules/Views/InstructionsModel.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/NumberText.h"
#include "Utils/StringTable.h"

namespace guide_pages {
namespace {

// Joins mode, number and part with underscores, as in classic_1_title; the string tables must use
// the same form.
std::string keyOf(const Page& page, std::string_view part) {
  return std::string(guideType(page.mode)) + "_" + vantelle::integerText(page.number) + "_" + std::string(part);
}

}  // namespace

std::string_view guideType(Mode mode) {
  switch (mode) {
    case Mode::classic: return "classic";
    case Mode::video: return "video";
    case Mode::flow: return "flow";
  }
  // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
  // when a new mode is not handled.
  return "classic";
}

const std::vector<Page>& pages() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<Page> all = {
      {Mode::classic, 1, Picture::standAtShelf},   {Mode::classic, 2, Picture::overlappingShots},
      {Mode::classic, 3, Picture::photoSeriesHintBox}, {Mode::video, 1, Picture::videoStart},
      {Mode::video, 2, Picture::videoRing},        {Mode::video, 3, Picture::videoStopFinish},
      {Mode::flow, 1, Picture::flowRecord},        {Mode::flow, 2, Picture::flowStopSubmit},
  };
  return all;
}

std::string imageName(const Page& page, vantelle::CameraSDKLanguage language) {
  return vantelle::guidePageImageName(guideType(page.mode), vantelle::guideLocaleCode(vantelle::code(language)),
                                      page.number);
}

PageTexts PageTexts::load(const std::filesystem::path& folder, vantelle::CameraSDKLanguage language) {
  return PageTexts(vantelle::StringTable::load(folder / (std::string(vantelle::code(language)) + ".lproj") /
                                               "GuidePages.strings"));
}

// A missing text yields its own key, which makes the gap visible on the page instead of leaving it
// blank.
std::string PageTexts::text(const std::string& key) const { return table_.find(key).value_or(key); }

std::string PageTexts::title(const Page& page) const { return text(keyOf(page, "title")); }

std::string PageTexts::captionTemplate(const Page& page) const { return text(keyOf(page, "caption")); }

// For "Tap {start} now" the braces are at 4 and 10: "Tap " is copied, the label for start is
// added, and the scan goes on at 11 with " now".
std::string PageTexts::caption(const Page& page) const {
  std::string filled;
  const std::string written = captionTemplate(page);
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t open = written.find('{', at);
    const std::size_t close = open == std::string::npos ? open : written.find('}', open);
    // With no complete pair of braces left, the rest is copied as it stands, including a brace
    // that is never closed.
    if (close == std::string::npos) {
      filled += written.substr(at);
      break;
    }
    filled += written.substr(at, open - at);
    filled += vantelle::LocalizationHelper::shared().localizedString(written.substr(open + 1, close - open - 1));
    // Continues in the template, not in the filled text, so braces inside an inserted label are
    // not expanded.
    at = close + 1;
  }
  return filled;
}

std::vector<std::string> PageTexts::missingKeys() const {
  std::vector<std::string> missing;
  for (const Page& page : pages()) {
    for (const char* part : {"title", "caption"}) {
      // Asks the table directly, because text() would hide a gap by returning the key. Keys are
      // listed in page order, title before caption.
      if (!table_.find(keyOf(page, part))) missing.push_back(keyOf(page, part));
    }
  }
  return missing;
}

// Finds braces by the same rule as PageTexts::caption, so it names the labels that caption() would
// look up. Repeated names are kept, and an unclosed brace ends the search.
std::vector<std::string> labelKeys(std::string_view caption) {
  std::vector<std::string> keys;
  for (std::size_t at = 0;;) {
    const std::size_t open = caption.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = caption.find('}', open);
    if (close == std::string_view::npos) break;
    keys.emplace_back(caption.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return keys;
}

std::filesystem::path textsFolder() { return GUIDE_PAGES_TEXTS_DIR; }

}  // namespace guide_pages
