/*
 * Checks the program's icon lists in two ways: a few known indices must give a picture of the
 * right size or none at all, and related pictures must stay distinguishable without colour. For
 * the second, each picture is flattened to grey over white, and the pixels that clearly differ are
 * counted for each pair within a group.
 */
#include "shell/ImageListIconsUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

namespace km {
namespace {

TEST(ImageListIcons, IconsWrapTheImagesModulesPictures) {
  // value(0) yields an invalid size when the icon has none, so a missing picture fails the
  // comparison instead of reading past the list.
  EXPECT_EQ(CommonImage(0).availableSizes().value(0), QSize(16, 16));
  EXPECT_EQ(ImageListPixmap(TImagesDataModule::Instance().CommonImageList(), LogoImageIndex).size(), QSize(64, 64));
  EXPECT_FALSE(DeviceMenuImage(12).isNull());
  EXPECT_FALSE(ChartStatisticImage(16).isNull());
  EXPECT_FALSE(StatisticTableImage(11).isNull());
  EXPECT_FALSE(AttachableFramePopupMenuImage(tab_menu_image::Delete).isNull());
  EXPECT_TRUE(CommonImage(46).isNull());
}

// The picture as an operator who cannot tell the colours apart sees it: grey levels over white.
QImage Grey(const QPixmap& aPicture) {
  QImage image = aPicture.toImage().convertToFormat(QImage::Format_ARGB32);
  QImage grey(image.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      const int a = qAlpha(p);
      // Blends over white by alpha, then repeats the level in red, green and blue: black at alpha
      // 128 gives 255 * 127 / 255 = 127, a mid grey. The result never exceeds 255, so no channel
      // carries into the next.
      grey.setPixel(x, y, qRgb(0, 0, 0) + (qGray(p) * a + 255 * (255 - a)) / 255 * 0x010101);
    }
  return grey;
}

// Walks aOne's area, so aOther must be at least as large. Levels 100 and 160 count as alike, 100
// and 161 as different.
int Differing(const QImage& aOne, const QImage& aOther) {
  int count = 0;
  for (int y = 0; y < aOne.height(); ++y)
    for (int x = 0; x < aOne.width(); ++x)
      if (std::abs(qGray(aOne.pixel(x, y)) - qGray(aOther.pixel(x, y))) > 60) ++count;
  return count;
}

// Pictures that say different things differ in their grey levels too, not in colour alone: the
// devices trees' node states and threshold marks, and commands that stand side by side.
TEST(ImageListIcons, StatesAndNeighboursDifferWithoutColour) {
  const TImagesDataModule& images = TImagesDataModule::Instance();
  struct TGroup {
    const char* Name;
    const TImageList& List;
    std::vector<int> Indices;
  };
  const TGroup groups[] = {
      {"node states", images.DevicesTreeImageList(), {18, 19, 20, 21, 31}},
      {"threshold marks", images.DevicesTreeImageList(), {22, 23, 24, 25}},
      {"start and stop", images.DevicesTreeImageList(), {1, 2}},
      {"chart: update, autoupdate, colours, periods", images.ChartStatisticImageList(), {6, 14, 15, 16, 17}},
      {"tables: update, autoupdate, the row marks", images.StatisticTableImageList(), {12, 18, 6, 7, 17, 10, 11}},
      {"exit, language, update check", images.CommonImageList(), {4, 41, 33, 34, 8}},
  };
  for (const TGroup& group : groups)
    for (size_t i = 0; i < group.Indices.size(); ++i)
      for (size_t j = i + 1; j < group.Indices.size(); ++j) {
        SCOPED_TRACE(std::string(group.Name) + ": " + std::to_string(group.Indices[i]) + " and " +
                     std::to_string(group.Indices[j]));
        EXPECT_GE(Differing(Grey(ImageListPixmap(group.List, group.Indices[i])),
                            Grey(ImageListPixmap(group.List, group.Indices[j]))),
                  20);
      }
}

}  // namespace
}  // namespace km
