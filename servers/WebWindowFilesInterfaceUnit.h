#pragma once
// What the file requests of the web server ask of the windows: a persistent window of a kind by
// its GUID, a temporary per-object window of a device object, and the image lists a window
// offers by component name. The window families register the implementations, so the server
// knows no window class. Everything here runs on the main thread.
#include "base/DateUtils.h"
#include "base/GUID.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TImageList;
class TUser;
class TVisualObject;

enum class TWebFileKind { Chart, Grid, Summary, Monitoring, Journal };

// A file made piece by piece on the main thread, so that neither the memory nor the main
// thread is held by a whole long period at once.
class IWebFilePieces {
 public:
  virtual ~IWebFilePieces() = default;
  // Main thread: does the next piece of work, appending to aOut what of the file it made (maybe
  // nothing yet); false once the file is whole.
  virtual bool Next(std::string& aOut) = 0;
  // The file comes out only once it is whole (a PDF): the request makes it whole before it
  // answers, so a refusal on the way is answered as one.
  virtual bool Whole() const = 0;
};

// A window as a file request drives it.
class IWebFileWindow {
 public:
  virtual ~IWebFileWindow() = default;
  virtual TGUID GUID() const = 0;
  virtual std::string Caption() const = 0;
  // Automatic update mode: a request takes the window as it stands. The journal never is.
  virtual bool AutoUpdateMode() const = 0;
  // Sets the period (and the slice length in milliseconds, read by summaries only) and refills
  // the window; a chart also replots for aUser. A monitoring panel has nothing to refill.
  virtual void UpdateFromWebInterface(const TUser* aUser, TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) = 0;
  // The file of that extension (".jpg", ".png", ".pdf", ".txt", ".csv") made for aUser.
  virtual std::string SaveFile(const TUser* aUser, const std::string& aExtension) = 0;
  // In place of UpdateFromWebInterface and SaveFile where the window makes the file in pieces:
  // the period set as UpdateFromWebInterface sets it, and the file of the period's stored rows
  // made piece by piece. None where the window makes its files whole.
  virtual std::unique_ptr<IWebFilePieces> FilePiecesFromWebInterface(const TUser*, TDateTime, TDateTime, int64_t,
                                                                     const std::string&) {
    return nullptr;
  }
  // Lets go of the rows the file was made from, keeping the period: the service's windows are
  // shown nowhere, and every later use of them reads again.
  virtual void ReleaseData() {}
};

// The persistent window of the kind with that GUID (the last one when several have it); none.
using TWebFileWindowFinder = std::function<std::shared_ptr<IWebFileWindow>(const TGUID& aGUID)>;
// A temporary per-object window of aObject (a device, channel or parameter), captioned with the
// kind's word and the object's name, holding the settings aUser keeps for such a window of that
// object when the file exists.
using TWebObjectWindowMaker =
    std::function<std::unique_ptr<IWebFileWindow>(TVisualObject& aObject, const TUser* aUser)>;
// The image list named aList of the persistent window with that GUID; none when there is no such
// window or it offers no list of that name.
using TWebWindowImageListFinder = std::function<const TImageList*(const TGUID& aWindow, const std::string& aList)>;

// A second registration of a kind replaces the first.
void RegisterWebFileWindowFinder(TWebFileKind aKind, TWebFileWindowFinder aFinder);
void RegisterWebObjectWindowMaker(TWebFileKind aKind, TWebObjectWindowMaker aMaker);
// Several families register one each; the lists are asked in registration order.
void RegisterWebWindowImageListFinder(TWebWindowImageListFinder aFinder);

// The last persistent window of a family's list with that GUID; none.
template <class TFrameRef>
TFrameRef LastPersistentWindow(const std::vector<TFrameRef>& aFrames, const TGUID& aGUID) {
  for (auto it = aFrames.rbegin(); it != aFrames.rend(); ++it)
    if ((*it)->Persistent() && (*it)->GUID() == aGUID) return *it;
  return nullptr;
}

std::shared_ptr<IWebFileWindow> FindWebFileWindow(TWebFileKind aKind, const TGUID& aGUID);
// None when the kind has no per-object windows or none is registered.
std::unique_ptr<IWebFileWindow> MakeWebObjectWindow(TWebFileKind aKind, TVisualObject& aObject, const TUser* aUser);
const TImageList* FindWebWindowImageList(const TGUID& aWindow, const std::string& aList);

}  // namespace km
