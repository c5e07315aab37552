#pragma once
// The users commands of the main window: the users dialog and the login (also asked when the
// window is first shown while users are defined).
namespace km {

class TMainForm;

// Asks who logs in; a login is journalled, remembered as the last user and shown in the caption.
void Login(TMainForm& aForm);

}  // namespace km
