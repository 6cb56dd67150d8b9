/*
 * Pins the JSON form of lens types and lens configs in both directions, so a changed key, a
 * changed raw text or a looser decoder shows up here. Decoding gives either a value or an error
 * text that names the key at fault.
 */
#include <string>

#include <gtest/gtest.h>

#include "StitchModules/Managers/LensConfig.h"
#include "Utils/JsonCoding.h"
#include "Utils/JsonReader.h"

namespace vantelle {
namespace {

TEST(LensType, RawTextsRoundTripAndNothingElseIsALens) {
  // In the order of allLensTypes, whose index is used here too: a new lens type needs its text
  // added, or the loop reads past the end.
  const char* raws[] = {"ultra_wide", "wide", "telephoto"};
  for (std::size_t i = 0; i < allLensTypes.size(); ++i) {
    EXPECT_EQ(rawValue(allLensTypes[i]), raws[i]);
    EXPECT_EQ(lensTypeFromRaw(raws[i]), allLensTypes[i]);
    EXPECT_EQ(toJson(allLensTypes[i]), raws[i]);
  }
  for (const char* other : {"", "Wide", "ultraWide", "ultra-wide", "tele"}) {
    EXPECT_FALSE(lensTypeFromRaw(other)) << other;
  }
  EXPECT_FALSE(decodeJsonText<LensType>("\"macro\"").value);
}

TEST(LensConfig, WritesBothKeysAndRequiresBoth) {
  // Keys come out in alphabetical order, and 0.002f as 0.002 rather than with the extra digits of
  // its double value.
  EXPECT_EQ(writeJson(toJson(LensConfig{0.002f, 400})).text, R"({"iso":400.0,"shutterSpeed":0.002})");
  EXPECT_EQ(decodeJsonText<LensConfig>(R"({"shutterSpeed":0.004,"iso":800})").value, (LensConfig{0.004f, 800}));

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"iso":800})", "shutterSpeed: missing"},
      {R"({"shutterSpeed":0.004})", "iso: missing"},
      {R"({"shutterSpeed":"fast","iso":800})", "shutterSpeed: expected a number"},
      {R"([0.004,800])", "expected an object"},
  };
  for (const auto& c : refused) {
    const auto decoded = decodeJsonText<LensConfig>(c.text);
    EXPECT_FALSE(decoded.value) << c.text;
    EXPECT_NE(decoded.error.find(c.error), std::string::npos) << decoded.error;
  }
}

}  // namespace
}  // namespace vantelle
