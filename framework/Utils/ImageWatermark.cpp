// The watermark half of ImageUtils: laying a text out over the top of a photo, and formatting the
// pieces of a watermark line.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

#include "Utils/ImageUtils.h"

namespace vantelle {
namespace {

constexpr int kFontHeight = 15;  // pixels
constexpr int kLineHeight = 18;  // pixels from one line's top to the next
constexpr int kMargin = 10;      // pixels around the text

// The Noto faces Debian installs (fonts-noto-cjk, fonts-noto-core): one covers Latin and CJK text,
// two the scripts it lacks.
enum class Face { cjk, thai, myanmar };

struct FaceFile {
  const char* path;  // the font file
  int index;         // the face within it
};

FaceFile faceFile(Face face) {
  switch (face) {
    case Face::thai:
      return {"/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", 0};
    case Face::myanmar:
      return {"/usr/share/fonts/truetype/noto/NotoSansMyanmar-Regular.ttf", 0};
    case Face::cjk:
      break;
  }
  return {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2};  // "Noto Sans CJK SC"
}

// One user-perceived character: a code point with the marks that join it.
struct Cluster {
  std::string text;          // its UTF-8 bytes
  Face face = Face::cjk;     // the face that draws it
  bool space = false;        // a space, where lines may break and which a line end drops
  bool newline = false;      // a forced line break
  bool breakBefore = false;  // a line may break before it
};

// Decodes one code point at `at`, moving past it; none for bytes that are not UTF-8.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  char32_t value = length == 1 ? lead : lead & (0x7f >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return std::nullopt;
    value = value << 6 | (byte(at + i) & 0x3f);
  }
  at += length;
  return value;
}

bool isThai(char32_t c) { return c >= 0x0e00 && c <= 0x0e7f; }
bool isMyanmar(char32_t c) { return (c >= 0x1000 && c <= 0x109f) || (c >= 0xa9e0 && c <= 0xa9ff) || (c >= 0xaa60 && c <= 0xaa7f); }

// Marks and joiners that belong to the character before them.
bool isJoining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036f) || c == 0x0e31 || (c >= 0x0e34 && c <= 0x0e3a) || (c >= 0x0e47 && c <= 0x0e4e) ||
         (c >= 0x102b && c <= 0x103e) || (c >= 0x1056 && c <= 0x1059) || (c >= 0x105e && c <= 0x1060) ||
         (c >= 0x1062 && c <= 0x1064) || (c >= 0x1067 && c <= 0x106d) || (c >= 0x1071 && c <= 0x1074) ||
         (c >= 0x1082 && c <= 0x108d) || c == 0x108f || (c >= 0x109a && c <= 0x109d) || (c >= 0x1ab0 && c <= 0x1aff) ||
         (c >= 0x1dc0 && c <= 0x1dff) || c == 0x200c || c == 0x200d || (c >= 0x20d0 && c <= 0x20ff) ||
         (c >= 0xfe00 && c <= 0xfe0f);
}

// Scripts written without spaces, where a line may break between any two characters.
bool breaksAnywhere(char32_t c) {
  return isThai(c) || isMyanmar(c) || (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7af) ||
         (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff00 && c <= 0xffef) || c >= 0x20000;
}

// `text` as clusters with their faces and break opportunities; none when it is not UTF-8.
std::optional<std::vector<Cluster>> clusters(std::string_view text) {
  std::vector<Cluster> result;
  bool previousBreaksAnywhere = false;
  char32_t previous = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const auto c = nextCodePoint(text, at);
    if (!c) return std::nullopt;
    const std::string_view bytes = text.substr(start, at - start);
    // A mark, or a Myanmar consonant stacked under the one before by its virama, joins the cluster.
    if (!result.empty() && !result.back().newline && (isJoining(*c) || previous == 0x1039)) {
      result.back().text.append(bytes);
      previous = *c;
      continue;
    }
    Cluster cluster;
    cluster.text = bytes;
    cluster.newline = *c == '\n';
    cluster.space = *c == ' ';
    cluster.face = isThai(*c) ? Face::thai : isMyanmar(*c) ? Face::myanmar : Face::cjk;
    // A space keeps the face of the text before it (each face has one), so that a run stays whole.
    if (cluster.space && !result.empty()) cluster.face = result.back().face;
    if (!result.empty()) {
      cluster.breakBefore = result.back().space || breaksAnywhere(*c) || previousBreaksAnywhere;
    }
    previousBreaksAnywhere = breaksAnywhere(*c);
    previous = *c;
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
    auto& slot = fonts_[static_cast<int>(face)];
    if (!slot && !failed_[static_cast<int>(face)]) {
      try {
        slot = cv::freetype::createFreeType2();
        const FaceFile file = faceFile(face);
        slot->loadFontData(file.path, file.index);
      } catch (const cv::Exception&) {
        slot.release();
        failed_[static_cast<int>(face)] = true;
      }
    }
    return slot;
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

}  // namespace

std::optional<cv::Mat> ImageUtils::addWatermark(const cv::Mat& image, std::string_view text) {
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 3 && image.channels() != 4)) return std::nullopt;
  const auto characters = clusters(text);
  if (!characters) return std::nullopt;
  Typesetter typesetter;
  for (const auto& cluster : *characters) {
    if (!typesetter.ready(cluster.face)) return std::nullopt;
  }
  if (!typesetter.ready(Face::cjk)) return std::nullopt;

  const int width = image.cols;
  const auto lines = characters->empty() ? std::vector<std::vector<Cluster>>{}
                                         : wrap(*characters, width - 2 * kMargin, typesetter);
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
