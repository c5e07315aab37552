#include "shell/images/ImagesDataModuleUnit.h"

#include <gtest/gtest.h>

#include <string>

namespace km {
namespace {

// The indices the program's commands, marks and windows use, by list.
const int kCommonUsed[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                           23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 44, 45};
const int kDeviceMenuUsed[] = {0, 1, 2, 3, 4, 7, 8, 9, 10, 12, 13, 14};
const int kChartUsed[] = {2, 3, 4, 5, 6, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const int kStatisticTableUsed[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

void ExpectPNG(const TImageList& aList, int aIndex) {
  const std::string_view png = aList.PNG(aIndex);
  ASSERT_GT(png.size(), 33u) << aList.Name() << " " << aIndex;
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8)) << aList.Name() << " " << aIndex;
  EXPECT_GT(aList.Width(aIndex), 0);
  EXPECT_LT(png.size(), 4096u) << "kept small";
}

TEST(ImagesDataModule, EveryUsedIndexHoldsAPNGPicture) {
  const TImagesDataModule& images = TImagesDataModule::Instance();
  for (int index : kCommonUsed) ExpectPNG(images.CommonImageList(), index);
  for (int index : kDeviceMenuUsed) ExpectPNG(images.DeviceMenuImageList(), index);
  for (int index : kChartUsed) ExpectPNG(images.ChartStatisticImageList(), index);
  for (int index : kStatisticTableUsed) ExpectPNG(images.StatisticTableImageList(), index);
  // The main window's 44, and the journal's two marks of the status bar after them.
  EXPECT_EQ(images.CommonImageList().Count(), 46);
  EXPECT_EQ(JournalWarningImageIndex, 44);
  EXPECT_EQ(JournalErrorImageIndex, 45);
  // The devices trees name all 44 of theirs by index, the tab menu its 6.
  ASSERT_EQ(images.DevicesTreeImageList().Count(), 44);
  for (int index = 0; index < 44; ++index) ExpectPNG(images.DevicesTreeImageList(), index);
  ASSERT_EQ(images.AttachableFramePopupMenuImageList().Count(), 6);
  for (int index = 0; index < 6; ++index) ExpectPNG(images.AttachableFramePopupMenuImageList(), index);
  // The monitoring window's three help buttons, each a picture of its own.
  ASSERT_EQ(images.MonitoringImageList().Count(), 3);
  for (int index = 0; index < 3; ++index) ExpectPNG(images.MonitoringImageList(), index);
  EXPECT_EQ(images.CommonImageList().Width(0), 16);
  EXPECT_EQ(images.CommonImageList().Height(0), 16);
  EXPECT_EQ(images.CommonImageList().Width(LogoImageIndex), 64);
  EXPECT_EQ(images.CommonImageList().Height(LogoImageIndex), 64);
}

TEST(ImagesDataModule, ListsAreFoundByComponentNameAndOutsideIndicesAreEmpty) {
  const TImagesDataModule& images = TImagesDataModule::Instance();
  EXPECT_EQ(images.FindImageList("CommonImageList"), &images.CommonImageList());
  EXPECT_EQ(images.FindImageList("DeviceMenuImageList"), &images.DeviceMenuImageList());
  EXPECT_EQ(images.FindImageList("DevicesTreeImageList"), &images.DevicesTreeImageList());
  // A window's own list is reached through its window only; the tab menu's is not served.
  EXPECT_EQ(images.FindImageList("ImageList"), nullptr);
  EXPECT_EQ(images.FindImageList("AttachableFramePopupMenuImageList"), nullptr);
  EXPECT_EQ(images.ChartStatisticImageList().Name(), "ImageList");
  EXPECT_EQ(images.StatisticTableImageList().Name(), "ImageList");
  EXPECT_EQ(images.MonitoringImageList().Name(), "ImageList");
  const TImageList& list = images.DeviceMenuImageList();
  EXPECT_TRUE(list.PNG(-1).empty());
  EXPECT_TRUE(list.PNG(list.Count()).empty());
  EXPECT_EQ(list.Width(list.Count()), 0);
}

}  // namespace
}  // namespace km
