#include "Utils/FontMatch.h"

#include <memory>
#include <string>

#include <fontconfig/fontconfig.h>

namespace vantelle {
namespace {

const FcChar8* fcText(const std::string& text) { return reinterpret_cast<const FcChar8*>(text.c_str()); }

}  // namespace

std::optional<FontFace> matchFont(std::string_view family, std::string_view language) {
  if (FcInit() != FcTrue) return std::nullopt;  // reads the configuration once; later calls return at once
  const std::string familyName(family), languageName(language);
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), &FcPatternDestroy);
  const std::unique_ptr<FcLangSet, decltype(&FcLangSetDestroy)> languages(FcLangSetCreate(), &FcLangSetDestroy);
  if (!pattern || !languages) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, fcText(familyName));
  FcLangSetAdd(languages.get(), fcText(languageName));
  FcPatternAddLangSet(pattern.get(), FC_LANG, languages.get());
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());

  FcResult result = FcResultNoMatch;
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(FcFontMatch(nullptr, pattern.get(), &result),
                                                                      &FcPatternDestroy);
  FcChar8* file = nullptr;
  FcLangSet* covered = nullptr;
  int index = 0;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch ||
      FcPatternGetLangSet(match.get(), FC_LANG, 0, &covered) != FcResultMatch ||
      FcLangSetHasLang(covered, fcText(languageName)) == FcLangDifferentLang) {
    return std::nullopt;
  }
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  return FontFace{reinterpret_cast<const char*>(file), index};
}

}  // namespace vantelle
