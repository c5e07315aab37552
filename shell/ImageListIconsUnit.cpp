/*
 * Pictures stored as PNG bytes in the image lists become Qt pixmaps and icons here. The named
 * functions each pick one list of the images module and pass through ImageListIcon to
 * ImageListPixmap, which decodes on first use and caches. The cache has no lock and holds QPixmap
 * objects, so these calls belong on the GUI thread.
 */
#include "shell/ImageListIconsUnit.h"

#include "shell/images/ImagesDataModuleUnit.h"

#include <map>
#include <utility>

namespace km {

QPixmap ImageListPixmap(const TImageList& aList, int aIndex) {
  // Decoded once per picture; the lists never change while the program runs.
  static std::map<std::pair<const TImageList*, int>, QPixmap> cache;
  // The key uses the list's address, so equal indexes in different lists stay apart. An entry that
  // already exists is returned without decoding.
  auto [it, added] = cache.try_emplace({&aList, aIndex});
  if (added) {
    const std::string_view png = aList.PNG(aIndex);
    // Missing or undecodable data leaves a null pixmap in the cache, so it is not tried again.
    if (!png.empty())
      it->second.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG");
  }
  return it->second;
}

QIcon ImageListIcon(const TImageList& aList, int aIndex) {
  const QPixmap pixmap = ImageListPixmap(aList, aIndex);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QIcon CommonImage(int aIndex) { return ImageListIcon(TImagesDataModule::Instance().CommonImageList(), aIndex); }
QIcon DeviceMenuImage(int aIndex) { return ImageListIcon(TImagesDataModule::Instance().DeviceMenuImageList(), aIndex); }
QIcon ChartStatisticImage(int aIndex) {
  return ImageListIcon(TImagesDataModule::Instance().ChartStatisticImageList(), aIndex);
}
QIcon StatisticTableImage(int aIndex) {
  return ImageListIcon(TImagesDataModule::Instance().StatisticTableImageList(), aIndex);
}
QIcon AttachableFramePopupMenuImage(int aIndex) {
  return ImageListIcon(TImagesDataModule::Instance().AttachableFramePopupMenuImageList(), aIndex);
}
QIcon MonitoringImage(int aIndex) { return ImageListIcon(TImagesDataModule::Instance().MonitoringImageList(), aIndex); }

}  // namespace km
