#pragma once
// The program-wide image lists: DeviceMenuImageList (the icons of the device menus),
// CommonImageList (the icons the windows share; image 1 is the logo of the PDF exports and the
// web pages) and DevicesTreeImageList (node states, node kinds and the devices trees' commands). Only the indices other
// parts name are fixed; the pictures are PNG files of our own. Headless: both programs, the exports and the web server
// read the bytes; the desktop wraps them into icons.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace km {

namespace detail {
struct TEmbeddedPicture {
  const unsigned char* Data;
  size_t Size;
};
}  // namespace detail

class TImageList {
 public:
  TImageList(std::string aName, const detail::TEmbeddedPicture* aPictures, size_t aCount);
  // The component name the web pages ask for ("CommonImageList").
  const std::string& Name() const { return FName; }
  int Count() const { return static_cast<int>(FCount); }
  // The PNG file of an image; empty for an index outside the list.
  std::string_view PNG(int aIndex) const;
  // The picture's size in pixels (the size it is stored at); 0 outside the list.
  int Width(int aIndex) const;
  int Height(int aIndex) const;

 private:
  std::string FName;
  const detail::TEmbeddedPicture* FPictures;
  size_t FCount;
};

class TImagesDataModule {
 public:
  static const TImagesDataModule& Instance();
  const TImageList& DeviceMenuImageList() const { return FDeviceMenuImageList; }
  const TImageList& CommonImageList() const { return FCommonImageList; }
  const TImageList& DevicesTreeImageList() const { return FDevicesTreeImageList; }
  // The list with that component name, or null.
  const TImageList* FindImageList(std::string_view aName) const;
  // The program's 32 x 32 icon file (ICO), as stored.
  std::string_view ProgramIcon() const;

 private:
  TImagesDataModule();
  TImageList FDeviceMenuImageList;
  TImageList FCommonImageList;
  TImageList FDevicesTreeImageList;
};

// The index of the logo in CommonImageList.
constexpr int LogoImageIndex = 1;

}  // namespace km
