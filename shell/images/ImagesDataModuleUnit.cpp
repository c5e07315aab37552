/*
 * Gives access to the PNG pictures and the icon compiled into the program, without decoding or
 * copying them. One instance, built on first use, holds the image lists; each list is a name plus
 * a pointer into an embedded table, and the bytes go out as views. Sizes are read straight from
 * the PNG header, so an index outside a list gives an empty view and from that a size of 0.
 */
#include "shell/images/ImagesDataModuleUnit.h"

namespace km {

namespace detail {
// Generated from pictures/ at build time.
extern const TEmbeddedPicture k_common_pictures[];
// A const at namespace scope is private to its source file unless declared extern, and the count
// must match the table it belongs to, because it is the sole bound PNG() checks against.
extern const size_t k_common_picture_count;
extern const TEmbeddedPicture k_devicemenu_pictures[];
extern const size_t k_devicemenu_picture_count;
extern const TEmbeddedPicture k_devicestree_pictures[];
extern const size_t k_devicestree_picture_count;
extern const TEmbeddedPicture k_chart_pictures[];
extern const size_t k_chart_picture_count;
extern const TEmbeddedPicture k_statistictable_pictures[];
extern const size_t k_statistictable_picture_count;
extern const TEmbeddedPicture k_tabmenu_pictures[];
extern const size_t k_tabmenu_picture_count;
extern const TEmbeddedPicture k_monitoring_pictures[];
extern const size_t k_monitoring_picture_count;
extern const unsigned char k_program_icon[];
extern const size_t k_program_icon_size;
}  // namespace detail

namespace {

// A big-endian 32-bit field of the PNG header (width at 16, height at 20).
int HeaderField(std::string_view aPNG, size_t aOffset) {
  // Too little data, including the empty view of a bad index, reads as 0.
  if (aPNG.size() < aOffset + 4) return 0;
  uint32_t value = 0;
  // The bytes 00 00 01 00 build up to 256. The cast to unsigned keeps bytes from 0x80 up from
  // being sign-extended.
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(aPNG[aOffset + i]);
  // Without the top bit the result cannot turn negative as an int.
  return static_cast<int>(value & 0x7FFFFFFF);
}

}  // namespace

TImageList::TImageList(std::string aName, const detail::TEmbeddedPicture* aPictures, size_t aCount)
    : FName(std::move(aName)), FPictures(aPictures), FCount(aCount) {}

// The negative test must come before the cast, which would turn -1 into a huge index.
std::string_view TImageList::PNG(int aIndex) const {
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= FCount) return {};
  const auto& picture = FPictures[aIndex];
  return {reinterpret_cast<const char*>(picture.Data), picture.Size};
}

int TImageList::Width(int aIndex) const { return HeaderField(PNG(aIndex), 16); }
int TImageList::Height(int aIndex) const { return HeaderField(PNG(aIndex), 20); }

TImagesDataModule::TImagesDataModule()
    : FDeviceMenuImageList("DeviceMenuImageList", detail::k_devicemenu_pictures, detail::k_devicemenu_picture_count),
      FCommonImageList("CommonImageList", detail::k_common_pictures, detail::k_common_picture_count),
      FDevicesTreeImageList("DevicesTreeImageList", detail::k_devicestree_pictures,
                            detail::k_devicestree_picture_count),
      FChartStatisticImageList("ImageList", detail::k_chart_pictures, detail::k_chart_picture_count),
      FStatisticTableImageList("ImageList", detail::k_statistictable_pictures, detail::k_statistictable_picture_count),
      FAttachableFramePopupMenuImageList("AttachableFramePopupMenuImageList", detail::k_tabmenu_pictures,
                                         detail::k_tabmenu_picture_count),
      FMonitoringImageList("ImageList", detail::k_monitoring_pictures, detail::k_monitoring_picture_count) {}

const TImagesDataModule& TImagesDataModule::Instance() {
  static const TImagesDataModule instance;
  return instance;
}

// The lists called "ImageList" cannot be told apart by name, so they are left out here, as is the
// tab menu's list.
const TImageList* TImagesDataModule::FindImageList(std::string_view aName) const {
  if (aName == FDeviceMenuImageList.Name()) return &FDeviceMenuImageList;
  if (aName == FCommonImageList.Name()) return &FCommonImageList;
  if (aName == FDevicesTreeImageList.Name()) return &FDevicesTreeImageList;
  return nullptr;
}

std::string_view TImagesDataModule::ProgramIcon() const {
  return {reinterpret_cast<const char*>(detail::k_program_icon), detail::k_program_icon_size};
}

}  // namespace km
