// The resident face table: the typeface a select command names, the estimate mark it carries,
// and the select command built for a face, size and symbol set.

#include "printer/pcl_faces.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvorin {
namespace {

const std::string kEsc = "\x1b";

TEST(PclFaces, TheTypefaceOfASelectCommand) {
  struct Case {
    std::string select;
    std::optional<int> typeface;
  } cases[] = {
      {kEsc + "(10U" + kEsc + "(s1p12v0s0b16901T", 16901},
      {kEsc + "(8U" + kEsc + "(s1p6v0s0b4101T", 4101},
      {kEsc + "(s0p10.00h0s3b4099T", 4099},
      // Lower-case parameters carry on, the upper-case one ends the group.
      {kEsc + "(s1p12v4101t0S", 4101},
      // A later group replaces the earlier typeface.
      {kEsc + "(s4101T" + kEsc + "(s16602T", 16602},
      {kEsc + "(10U" + kEsc + "(s1p12V", std::nullopt},
      {kEsc + "(s1p12v999999999999T", std::nullopt},
      {"", std::nullopt},
      {kEsc + "(s", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(selectTypeface(c.select), c.typeface) << c.select.substr(1);
}

TEST(PclFaces, OnlyFacesWithoutTheirOwnWidthsAreEstimates) {
  EXPECT_TRUE(widthsAreEstimate(kEsc + "(10U" + kEsc + "(s1p12v0s0b4101T"));   // CG Times
  EXPECT_TRUE(widthsAreEstimate(kEsc + "(10U" + kEsc + "(s1p12v0s0b4148T"));   // Univers
  EXPECT_FALSE(widthsAreEstimate(kEsc + "(10U" + kEsc + "(s1p12v0s0b16901T"));  // Times New Roman
  EXPECT_FALSE(widthsAreEstimate(kEsc + "(10U" + kEsc + "(s1p12v0s0b16602T"));  // Arial
  // A face the table does not know is the user's own business: no mark.
  EXPECT_FALSE(widthsAreEstimate(kEsc + "(10U" + kEsc + "(s1p12v0s0b5T"));
  EXPECT_FALSE(widthsAreEstimate(""));
  // Every estimated face still names a file to estimate from, every face four styles.
  for (const ResidentFace& f : residentFaces())
    for (const auto& file : f.files) EXPECT_FALSE(file.empty()) << f.name;
}

TEST(PclFaces, SelectCommandsForProportionalAndFixedFaces) {
  const ResidentFace* tnr = faceOfTypeface(16901);
  const ResidentFace* courier = faceOfTypeface(4099);
  ASSERT_NE(tnr, nullptr);
  ASSERT_NE(courier, nullptr);
  struct Case {
    FaceRequest request;
    std::string command;  // empty: refused
    std::string error;
  } cases[] = {
      {{tnr, FaceStyle::Regular, 1200, "10U"}, kEsc + "(10U" + kEsc + "(s1p12v0s0b16901T", ""},
      {{tnr, FaceStyle::BoldItalic, 1050, "8U"}, kEsc + "(8U" + kEsc + "(s1p10.5v1s3b16901T", ""},
      // A fixed face is sized by its pitch: 120 / 9 points = 13.33 characters per inch.
      {{courier, FaceStyle::Bold, 900, "10U"}, kEsc + "(10U" + kEsc + "(s0p13.33h0s3b4099T", ""},
      {{courier, FaceStyle::Regular, 1200, "10U"}, kEsc + "(10U" + kEsc + "(s0p10h0s0b4099T", ""},
      // 26 characters: more than a font record holds.
      {{tnr, FaceStyle::Italic, 1025, "10U"}, "", "would be 26 characters"},
      {{tnr, FaceStyle::Regular, 1210, "10U"}, "", "steps of a quarter point"},
      {{tnr, FaceStyle::Regular, 0, "10U"}, "", "steps of a quarter point"},
      {{tnr, FaceStyle::Regular, 1200, "U10"}, "", "symbol set"},
      {{tnr, FaceStyle::Regular, 1200, "10U\x1b"}, "", "symbol set"},
      {{nullptr, FaceStyle::Regular, 1200, "10U"}, "", "typeface"},
  };
  for (const Case& c : cases) {
    const BuiltSelect b = buildSelect(c.request);
    EXPECT_EQ(b.command, c.command) << c.command.substr(1) << c.error;
    if (c.error.empty()) {
      EXPECT_EQ(b.error, "");
      EXPECT_LE(b.command.size(), 25u);
      EXPECT_EQ(selectTypeface(b.command), c.request.face->typeface);
    } else {
      EXPECT_NE(b.error.find(c.error), std::string::npos) << b.error;
    }
  }
}

}  // namespace
}  // namespace talvorin
