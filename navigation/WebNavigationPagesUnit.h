#pragma once
// The devices-list and monitoring windows as the web pages read them: registered with the
// servers by the family's registration.
namespace km {

void RegisterWebNavigationPages();

}  // namespace km
