#pragma once
// The monitoring panels and the devices lists as the web server's file requests reach them: a
// panel's picture by its GUID, and the image lists both windows offer.
namespace km {

void RegisterWebNavigationFiles();

}  // namespace km
