#include "shell/ImageListIconsUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(ImageListIcons, IconsWrapTheImagesModulesPictures) {
  EXPECT_EQ(CommonImage(0).availableSizes().value(0), QSize(16, 16));
  EXPECT_EQ(ImageListPixmap(TImagesDataModule::Instance().CommonImageList(), LogoImageIndex).size(), QSize(64, 64));
  EXPECT_FALSE(DeviceMenuImage(12).isNull());
  EXPECT_TRUE(CommonImage(44).isNull());
}

}  // namespace
}  // namespace km
