#include "shell/images/ImagesDataModuleUnit.h"

#include <gtest/gtest.h>

#include <string>

namespace km {
namespace {

// The indices other parts of the program name, by list.
const int kCommonNamed[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 14, 15, 16, 19, 20, 21,
                            24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 37, 38, 39, 41, 42, 43};
const int kDeviceMenuNamed[] = {0, 1, 2, 3, 4, 9, 10, 12, 13, 14};

void ExpectPNG(const TImageList& aList, int aIndex) {
  const std::string_view png = aList.PNG(aIndex);
  ASSERT_GT(png.size(), 33u) << aList.Name() << " " << aIndex;
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8)) << aList.Name() << " " << aIndex;
  EXPECT_GT(aList.Width(aIndex), 0);
  EXPECT_LT(png.size(), 4096u) << "kept small";
}

TEST(ImagesDataModule, EveryNamedIndexHoldsAPNGPicture) {
  const TImagesDataModule& images = TImagesDataModule::Instance();
  for (int index : kCommonNamed) ExpectPNG(images.CommonImageList(), index);
  for (int index : kDeviceMenuNamed) ExpectPNG(images.DeviceMenuImageList(), index);
  EXPECT_EQ(images.CommonImageList().Count(), 44);
  // The devices trees name all 44 of theirs by index.
  ASSERT_EQ(images.DevicesTreeImageList().Count(), 44);
  for (int index = 0; index < 44; ++index) ExpectPNG(images.DevicesTreeImageList(), index);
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
  EXPECT_EQ(images.FindImageList("ImageList"), nullptr);
  const TImageList& list = images.DeviceMenuImageList();
  EXPECT_TRUE(list.PNG(-1).empty());
  EXPECT_TRUE(list.PNG(list.Count()).empty());
  EXPECT_EQ(list.Width(list.Count()), 0);
}

}  // namespace
}  // namespace km
