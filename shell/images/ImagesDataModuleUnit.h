#pragma once
// The program's image lists: DeviceMenuImageList (the icons of the device menus), CommonImageList
// (the icons the windows share: menus, tabs, status bar; image 1 is the logo of the PDF exports and
// the web pages), DevicesTreeImageList (node states, node kinds and the devices trees' commands),
// and the own lists of the chart window, of the grid, summary and journal windows, of the tab
// menu and of the monitoring window. Only the indices other parts name are fixed; the pictures are PNG files of our
// own, each a pictogram of what its commands do. Headless: both programs, the exports and the web server read the
// bytes; the desktop wraps them into icons.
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
  // A chart window's own list ("ImageList" of the window).
  const TImageList& ChartStatisticImageList() const { return FChartStatisticImageList; }
  // The own list of the grid, summary and journal windows ("ImageList" of each): one set of
  // indices, so a command looks the same in all three.
  const TImageList& StatisticTableImageList() const { return FStatisticTableImageList; }
  // The main window's list of the tab popup menu.
  const TImageList& AttachableFramePopupMenuImageList() const { return FAttachableFramePopupMenuImageList; }
  // A monitoring window's own list: its help buttons, one picture each.
  const TImageList& MonitoringImageList() const { return FMonitoringImageList; }
  // The program-wide list with that component name, or null; a window's own list is the window's.
  const TImageList* FindImageList(std::string_view aName) const;
  // The program's 32 x 32 icon file (ICO), as stored.
  std::string_view ProgramIcon() const;

 private:
  TImagesDataModule();
  TImageList FDeviceMenuImageList;
  TImageList FCommonImageList;
  TImageList FDevicesTreeImageList;
  TImageList FChartStatisticImageList;
  TImageList FStatisticTableImageList;
  TImageList FAttachableFramePopupMenuImageList;
  TImageList FMonitoringImageList;
};

// The index of the logo in CommonImageList.
constexpr int LogoImageIndex = 1;

// Pictures of CommonImageList beyond the main window's 44: the status bar's marks of unviewed
// journal warnings and errors (the same pictures as the journal window's severity marks).
constexpr int JournalWarningImageIndex = 44;
constexpr int JournalErrorImageIndex = 45;

// The tab popup menu's pictures in AttachableFramePopupMenuImageList.
namespace tab_menu_image {
constexpr int Rename = 0;
constexpr int Deattach = 1;
constexpr int Left = 2;
constexpr int Right = 3;
constexpr int Delete = 4;
constexpr int Save = 5;
}  // namespace tab_menu_image

}  // namespace km
