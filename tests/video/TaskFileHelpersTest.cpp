#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "video/cpp/src/CompactJson.h"
#include "video/cpp/src/MD5.h"

namespace Retail {
namespace {

std::string md5Of(const std::string& text) { return MD5::md5(text.data(), text.size()); }

TEST(MD5, RfcTestSuite) {
  EXPECT_EQ(md5Of(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Of("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(md5Of("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5Of("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(md5Of("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
  EXPECT_EQ(md5Of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            "d174ab98d277d9f5a5611c2c9f419d9f");
  EXPECT_EQ(md5Of("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(MD5, LengthsAroundTheBlock) {
  // Up to 55 bytes the length fits in the last block; from 56 on the padding needs a second one.
  const std::pair<std::size_t, const char*> cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
      {57, "652b906d60af96844ebd21b674f35e93"},  {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"},  {65, "c743a45e0d2e6a95cb859adae0248435"},
      {127, "020406e1d05cdc2aa287641f7ae2cc39"}, {128, "e510683b3f5ffe4093d021808bc6ff70"},
  };
  for (const auto& [length, digest] : cases) {
    EXPECT_EQ(md5Of(std::string(length, 'a')), digest) << length;
  }
  const unsigned char bytes[] = {0x00, 0xff, 0x80};
  EXPECT_EQ(MD5::md5(bytes, sizeof bytes), "4fd64cb80c3f86e1e9d0f559af8b370f");
}

TEST(CompactJson, ShotRecordShape) {
  nlohmann::json references = nlohmann::json::object();
  references["9"] = {1.5, 2.0, 3.25, -4.0};
  references["10"] = nlohmann::json::array();
  const nlohmann::json info = {
      {"plane", {0.0, -0.0, 0.1, 0.0, 0.0, 0.0}},
      {"images", {{{"row", 0}, {"md5", "d41d8cd98f00b204e9800998ecf8427e"}, {"index", 12},
                   {"col", -3}, {"references", references}}}},
      {"camera", {{"focal", 240.0}, {"cy", 160.0}, {"cx", 90.0}}},
  };
  EXPECT_EQ(toCompactJson(info),
            R"({"camera": {"cx": 90, "cy": 160, "focal": 240}, )"
            R"("images": [{"col": -3, "index": 12, "md5": "d41d8cd98f00b204e9800998ecf8427e", )"
            R"("references": {"10": [], "9": [1.5, 2, 3.25, -4]}, "row": 0}], )"
            R"("plane": [0, -0, 0.10000000000000001, 0, 0, 0]})");
}

TEST(CompactJson, Numbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const nlohmann::json numbers = {1e-5, 1e21, 123456789012345678.0, 2.5e-300, 1.0 / 3, nan, inf, -inf,
                                  -2147483648, 4294967296, 0};
  EXPECT_EQ(toCompactJson(numbers),
            "[1.0000000000000001e-05, 1e+21, 1.2345678901234568e+17, 2.5e-300, "
            "0.33333333333333331, null, null, null, -2147483648, 4294967296, 0]");
}

TEST(CompactJson, ScalarsAndStrings) {
  EXPECT_EQ(toCompactJson(nullptr), "null");
  EXPECT_EQ(toCompactJson(true), "true");
  EXPECT_EQ(toCompactJson(nlohmann::json::object()), "{}");
  EXPECT_EQ(toCompactJson(nlohmann::json::array({nlohmann::json::array(), false})), "[[], false]");
  EXPECT_EQ(toCompactJson("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f"),
            R"("q\"b\\s/\b\f\n\r\t\u0001\u001f)" "\x7f\"");
  // Non-ASCII text passes as UTF-8, except the two line separators JavaScript cannot hold.
  EXPECT_EQ(toCompactJson("正常\u2028\u2029"), R"("正常\u2028\u2029")");
  EXPECT_EQ(toCompactJson(nlohmann::json{{"é", 1}, {"z", 2}}), R"({"z": 2, "é": 1})");
}

TEST(CompactJson, BinaryValuesAreRefused) {
  EXPECT_THROW(toCompactJson(nlohmann::json::binary({1, 2})), std::invalid_argument);
}

}  // namespace
}  // namespace Retail
