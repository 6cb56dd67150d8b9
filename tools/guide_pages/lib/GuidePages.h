#pragma once

// The pages of the shooting-instructions panel, one set per capture mode and interface language,
// drawn from the capture screens themselves: a page that shows a control shows it as the mode's real
// screen draws it, in the page's language, so a page cannot name or show what its screen does not.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/CameraSDKLanguage.h"
#include "Utils/StringTable.h"

namespace guide_pages {

enum class Mode { classic, video, flow };

// "classic", "video" or "flow": the guide type the screens give the panel.
std::string_view guideType(Mode mode);

// What a page shows between its title and its caption.
enum class Picture {
  standAtShelf,        // a phone upright in front of a shelf
  overlappingShots,    // two shots overlapping along a shelf, the phone moving right
  photoSeriesHintBox,  // the photo-series screen: the hint box over the shelf, undo, shutter, submit
  videoStart,          // the video screen before a task: the record button over the shelf
  videoRing,           // the video screen while shooting: the ring, the dot, the switch with its count
  videoStopFinish,     // the video screen's switch, then its check mark once the switch is slid
  flowRecord,          // the flow screen before recording: the record button
  flowStopSubmit,      // the flow screen while recording, then the review's top bar with submit
};

struct Page {
  Mode mode;
  int number;  // from 1
  Picture picture;
};

// Every page of every mode, in mode and page order.
const std::vector<Page>& pages();

// The resource name of `page` in `language`, e.g. "img_classic_stitching_guide_en_3".
std::string imageName(const Page& page, vantelle::CameraSDKLanguage language);

// The page texts of one language: "<mode>_<n>_title" and "<mode>_<n>_caption". A caption names a
// control's label only by its string-table key in braces ("tap “{submit}”"), filled in from the
// framework's table of the same language.
class PageTexts {
 public:
  // The table of `language` in `folder` (<folder>/<language code>.lproj/GuidePages.strings); keys
  // missing from it read as the key itself.
  static PageTexts load(const std::filesystem::path& folder, vantelle::CameraSDKLanguage language);

  std::string title(const Page& page) const;
  // The caption as written, with its label keys in braces.
  std::string captionTemplate(const Page& page) const;
  // The caption with each label key replaced by its text in the current interface language.
  std::string caption(const Page& page) const;
  // The keys of the table that are missing (every page's title and caption must be there).
  std::vector<std::string> missingKeys() const;

 private:
  explicit PageTexts(vantelle::StringTable table) : table_(std::move(table)) {}
  std::string text(const std::string& key) const;
  vantelle::StringTable table_;
};

// The label keys a caption names, in order.
std::vector<std::string> labelKeys(std::string_view caption);

// The folder of the page texts in the source tree.
std::filesystem::path textsFolder();

}  // namespace guide_pages
