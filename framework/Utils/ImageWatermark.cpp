// The watermark half of ImageUtils: laying a text out over the top of a photo, and formatting the
// pieces of a watermark line.
#include "Utils/ImageWatermark.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>
#include <unicode/uscript.h>

#include "Utils/FontMatch.h"
#include "Utils/ImageUtils.h"
#include "platform/text/LineBreaks.h"

namespace vantelle {
namespace {

constexpr int kFontHeight = 15;  // pixels
constexpr int kLineHeight = 18;  // pixels from one line's top to the next
constexpr int kMargin = 10;      // pixels around the text

// The faces a watermark is drawn in, each the one fontconfig matches for a language: the Chinese face
// also covers Latin text, the other two the scripts it lacks.
enum class Face { cjk, thai, myanmar };
constexpr const char* kFaceLanguages[] = {"zh-cn", "th", "my"};
constexpr const char* kFamily = "sans-serif";

// One user-perceived character with the face that draws it.
struct Cluster : platform::TextCluster {
  Face face = Face::cjk;
};

// The face for a cluster that starts with `c`.
Face faceFor(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(c, &status)) {
    case USCRIPT_THAI: return Face::thai;
    case USCRIPT_MYANMAR: return Face::myanmar;
    default: return Face::cjk;
  }
}

// `text` as clusters with their faces and line-break opportunities; none when it is not UTF-8.
std::optional<std::vector<Cluster>> clusters(std::string_view text) {
  auto plain = platform::textClusters(text);
  if (!plain) return std::nullopt;
  std::vector<Cluster> result;
  result.reserve(plain->size());
  for (auto& character : *plain) {
    Cluster cluster{std::move(character)};
    // A space keeps the face of the text before it, so that a run stays whole.
    cluster.face = cluster.space && !result.empty() ? result.back().face : faceFor(static_cast<UChar32>(cluster.first));
    result.push_back(std::move(cluster));
  }
  return result;
}

// Measures and draws text in the three faces, loading each face on first use.
class Typesetter {
 public:
  // False when the face cannot be loaded.
  bool ready(Face face) { return font(face) != nullptr; }

  // The width of `line` in pixels.
  int width(const std::vector<Cluster>& line) {
    int total = 0;
    forEachRun(line, [&](Face face, const std::string& run) {
      int baseline = 0;
      total += font(face)->getTextSize(run, kFontHeight, -1, &baseline).width;
    });
    return total;
  }

  // Draws `line` in white with its top left at `origin` into the 3-channel `canvas`.
  void draw(cv::Mat& canvas, const std::vector<Cluster>& line, cv::Point origin) {
    forEachRun(line, [&](Face face, const std::string& run) {
      int baseline = 0;
      font(face)->putText(canvas, run, origin, kFontHeight, cv::Scalar::all(255), -1, cv::LINE_AA, false);
      origin.x += font(face)->getTextSize(run, kFontHeight, -1, &baseline).width;
    });
  }

 private:
  cv::Ptr<cv::freetype::FreeType2>& font(Face face) {
    const auto i = static_cast<std::size_t>(face);
    if (!fonts_[i] && !failed_[i]) {
      fonts_[i] = load(matchFont(kFamily, kFaceLanguages[i]));
      failed_[i] = !fonts_[i];
    }
    return fonts_[i];
  }

  // The face in `file` ready to draw; null when there is none or it cannot be loaded.
  static cv::Ptr<cv::freetype::FreeType2> load(const std::optional<FontFace>& file) {
    if (!file) return {};
    try {
      auto font = cv::freetype::createFreeType2();
      font->loadFontData(file->file.string(), file->index);
      return font;
    } catch (const cv::Exception&) {
      return {};
    }
  }

  template <class Visit>
  static void forEachRun(const std::vector<Cluster>& line, Visit visit) {
    std::string run;
    Face face = Face::cjk;
    for (const auto& cluster : line) {
      if (!run.empty() && cluster.face != face) visit(face, std::exchange(run, {}));
      face = cluster.face;
      run += cluster.text;
    }
    if (!run.empty()) visit(face, run);
  }

  cv::Ptr<cv::freetype::FreeType2> fonts_[3];
  bool failed_[3] = {false, false, false};
};

void dropTrailingSpaces(std::vector<Cluster>& line) {
  while (!line.empty() && line.back().space) line.pop_back();
}

// Breaks `text` into lines no wider than `maxWidth`: at spaces and between characters of scripts
// written without them, or anywhere when a word alone is too wide.
std::vector<std::vector<Cluster>> wrap(const std::vector<Cluster>& text, int maxWidth, Typesetter& typesetter) {
  std::vector<std::vector<Cluster>> lines;
  std::vector<Cluster> line;
  const auto endLine = [&](std::vector<Cluster> finished) {
    dropTrailingSpaces(finished);
    lines.push_back(std::move(finished));
  };
  for (const auto& cluster : text) {
    if (cluster.newline) {
      endLine(std::exchange(line, {}));
      continue;
    }
    line.push_back(cluster);
    if (line.size() == 1 || typesetter.width(line) <= maxWidth) continue;
    line.pop_back();
    if (cluster.space) {  // the space that overflows ends the line and goes with it
      endLine(std::exchange(line, {}));
      continue;
    }
    line.push_back(cluster);
    auto split = std::find_if(line.rbegin(), line.rend() - 1, [](const Cluster& c) { return c.breakBefore; });
    const auto at = split == line.rend() - 1 ? line.end() - 1 : split.base() - 1;
    std::vector<Cluster> rest(at, line.end());
    line.erase(at, line.end());
    endLine(std::move(line));
    while (!rest.empty() && rest.front().space) rest.erase(rest.begin());
    line = std::move(rest);
    // What moved down is one word; when it alone is too wide, it breaks anywhere.
    while (line.size() > 1 && typesetter.width(line) > maxWidth) {
      auto fits = line.end() - 1;
      while (fits - line.begin() > 1 && typesetter.width({line.begin(), fits}) > maxWidth) --fits;
      endLine({line.begin(), fits});
      line.erase(line.begin(), fits);
    }
  }
  if (!line.empty() || lines.empty() || text.back().newline) endLine(std::move(line));
  return lines;
}

// `text` in lines no wider than `maxWidth`; none when it is not UTF-8 or a face it needs cannot be loaded.
std::optional<std::vector<std::vector<Cluster>>> layOut(std::string_view text, int maxWidth, Typesetter& typesetter) {
  const auto characters = clusters(text);
  if (!characters || !typesetter.ready(Face::cjk)) return std::nullopt;
  for (const auto& cluster : *characters) {
    if (!typesetter.ready(cluster.face)) return std::nullopt;
  }
  if (characters->empty()) return std::vector<std::vector<Cluster>>{};
  return wrap(*characters, maxWidth, typesetter);
}

}  // namespace

std::optional<std::vector<std::string>> watermarkLines(std::string_view text, int maxWidth) {
  Typesetter typesetter;
  const auto lines = layOut(text, maxWidth, typesetter);
  if (!lines) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& line : *lines) {
    std::string& joined = texts.emplace_back();
    for (const auto& cluster : line) joined += cluster.text;
  }
  return texts;
}

std::optional<cv::Mat> ImageUtils::addWatermark(const cv::Mat& image, std::string_view text) {
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 3 && image.channels() != 4)) return std::nullopt;
  const int width = image.cols;
  Typesetter typesetter;
  const auto laidOut = layOut(text, width - 2 * kMargin, typesetter);
  if (!laidOut) return std::nullopt;
  const auto& lines = *laidOut;
  const int textHeight = static_cast<int>(lines.size()) * kLineHeight;

  // White text drawn with coverage c over a band of 30 % black: v' = v + c (255 - v) after v = 0.7 v
  // (alpha: a = 0.7 a + 0.3), as drawing with normal blending does.
  cv::Mat coverage(std::min(image.rows, textHeight + 2 * kMargin), width, CV_8UC3, cv::Scalar::all(0));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    typesetter.draw(coverage, lines[i], {kMargin, kMargin + static_cast<int>(i) * kLineHeight});
  }
  cv::Mat result = image.clone();
  const int channels = image.channels();
  for (int y = 0; y < coverage.rows; ++y) {
    std::uint8_t* row = result.ptr<std::uint8_t>(y);
    const std::uint8_t* covered = coverage.ptr<std::uint8_t>(y);
    for (int x = 0; x < width; ++x) {
      const double c = covered[3 * x] / 255.0;
      for (int k = 0; k < channels; ++k) {
        double v = row[channels * x + k];
        v = k == 3 ? 0.7 * v + 0.3 * 255 : 0.7 * v;
        row[channels * x + k] = cv::saturate_cast<std::uint8_t>(v + c * (255 - v));
      }
    }
  }
  return result;
}

std::string ImageUtils::watermarkFormatter(const std::map<std::string, std::string>& separator,
                                           const nlohmann::json& data, bool isLast) {
  const auto separatorText = [&](const char* key, std::string fallback) {
    const auto found = separator.find(key);
    return found == separator.end() ? fallback : found->second;
  };
  std::string piece;
  if (data.is_object() && !data.empty()) {
    const nlohmann::json& value = data.begin().value();
    const bool texts = value.is_object() && std::all_of(value.begin(), value.end(),
                                                        [](const nlohmann::json& v) { return v.is_string(); });
    if (texts) {
      const auto text = [&](const char* key) { return value.contains(key) ? value[key].get<std::string>() : ""; };
      piece = value.contains("label") ? text("label") + separatorText("item", "") + text("value") : text("value");
    }
  }
  if (!isLast) piece += separatorText("items", "  ");
  return piece;
}

}  // namespace vantelle
