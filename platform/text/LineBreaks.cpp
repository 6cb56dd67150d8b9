/*
 * Splits UTF-8 text into grapheme clusters with ICU and marks where a line may break. The bytes
 * are validated first, then two iterators work on the same text: one walks the clusters, the other
 * is asked at a cluster's start whether a line boundary falls there.
 */
#include "platform/text/LineBreaks.h"

#include <climits>
#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace platform {
namespace {

struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

std::optional<std::vector<TextCluster>> textClusters(std::string_view text) {
  // ICU's offsets here are 32-bit, so a longer text is refused before the cast.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, length, c);
    if (c < 0) return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UText, UTextCloser> utf8(utext_openUTF8(nullptr, text.data(), length, &status));
  const std::unique_ptr<icu::BreakIterator> graphemes(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const std::unique_ptr<icu::BreakIterator> lineBreaks(
      icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
  // One check covers the three calls above, since ICU functions do nothing once `status` holds a
  // failure.
  if (U_FAILURE(status)) return std::nullopt;
  graphemes->setText(utf8.get(), status);  // each iterator keeps a shallow clone of the text
  lineBreaks->setText(utf8.get(), status);
  if (U_FAILURE(status)) return std::nullopt;

  std::vector<TextCluster> result;
  for (std::int32_t start = graphemes->first(), end = graphemes->next(); end != icu::BreakIterator::DONE;
       start = end, end = graphemes->next()) {
    TextCluster cluster;
    cluster.text = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    std::int32_t at = start;
    UChar32 first = 0;
    U8_NEXT(text.data(), at, length, first);
    cluster.first = static_cast<char32_t>(first);
    cluster.newline = cluster.text.find('\n') != std::string::npos;
    cluster.space = first == ' ';
    // The text's start is a boundary too but gets no mark. In "a b" the mark falls on "b", as the
    // break comes after the space.
    cluster.breakBefore = !result.empty() && lineBreaks->isBoundary(start);
    result.push_back(std::move(cluster));
  }
  return result;
}

}  // namespace platform
