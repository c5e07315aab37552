#pragma once
// The chart, grid, summary and journal windows as the web server's file requests reach them:
// their persistent windows by GUID, the temporary per-object chart, grid and summary windows of
// the device requests, and the image lists the windows offer.
#include <string>

namespace km {

class TImageList;

// The image list a window offers under the component name aList: "ImageList" is aOwn, and the
// program-wide lists answer to their own names; none for any other name.
const TImageList* WebWindowImageList(const TImageList& aOwn, const std::string& aList);

// Registers the windows with the web server's file requests.
void RegisterWebStatisticFiles();

}  // namespace km
