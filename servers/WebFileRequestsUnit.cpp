#include "servers/WebFileRequestsUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "servers/WebConnectionsUnit.h"
#include "servers/WebServerUnit.h"
#include "servers/WebWindowLookupUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <functional>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SWebImageListNotFound, "Не найден список изображений!");
KM_RESOURCESTRING(SWebImageNotFound, "Изображение не найдено!");
KM_RESOURCESTRING(SWebUnknownFileFormat, "Неизвестный формат файла %d!");

namespace {

const std::vector<TWebFileFormat> kPictureFormats{
    {".jpg", "image/jpeg"}, {".png", "image/png"}, {".pdf", "application/pdf"}};
const std::vector<TWebFileFormat> kTableFormats{
    {".txt", "text/plain"}, {".csv", "text/csv"}, {".pdf", "application/pdf"}};
const std::vector<TWebFileFormat> kSummaryFormats{{".txt", "text/plain"}, {".pdf", "application/pdf"}};

// The right each kind asks for; monitoring asks for none.
std::optional<TUserPermission> KindPermission(TWebFileKind aKind) {
  switch (aKind) {
    case TWebFileKind::Chart: return TUserPermission::upViewChartStatistic;
    case TWebFileKind::Grid: return TUserPermission::upViewGridStatistic;
    case TWebFileKind::Summary: return TUserPermission::upViewSummaryStatistic;
    case TWebFileKind::Journal: return TUserPermission::upViewJournal;
    case TWebFileKind::Monitoring: break;
  }
  return std::nullopt;
}

// Runs a request's work on the main thread: a picture one at a time per client and behind the
// pages; a long file's (a grid's or a summary's) in its turn among the long files' pieces, so that
// many files asked at once never put more than one such work ahead of a page, and none is done for
// a client already gone; anything else as it comes.
void RunOnMainThread(TWebServer& aServer, const TWebQuery& aQuery, TWebFileKind aKind,
                     const std::function<void()>& aWork) {
  if (aKind == TWebFileKind::Chart || aKind == TWebFileKind::Monitoring)
    aServer.SynchronizePicture(aQuery.Client(), aWork);
  else if (aKind == TWebFileKind::Grid || aKind == TWebFileKind::Summary)
    aServer.SynchronizeFilePiece(aWork);
  else
    aServer.SynchronizeWork(aWork);
}

// A grid's or a summary's file is a long file answer: its place among them is taken before any
// work is done for it (EWebServerBusy past the bounds) and held until its answer has gone out.
// The pieces' memory goes back to the system once no file is under way, not after every file
// (giving it back holds the allocator, and the main thread with it, a while): each connection
// asks once its answer is freed, since a place goes before its answer's body does and the one
// whose place went last may not be the last to free its memory.
std::shared_ptr<TWebFileTurns::TPlace> LongFilePlace(TWebServer& aServer, const TWebQuery& aQuery, TWebFileKind aKind) {
  if (aKind != TWebFileKind::Grid && aKind != TWebFileKind::Summary) return nullptr;
  std::shared_ptr<TWebFileTurns::TPlace> place = aServer.FileTurns().Enter(aQuery.Client());
  GiveMemoryBackAfterAnswerWhen([&aServer] { return aServer.FileTurns().Files() == 0; });
  return place;
}

// A file made in pieces, each piece on the main thread in a hand-over of its own and in its turn
// among the long files, so that pages wait for one piece at most, and a client gone or a stop
// ends the file between two (in the measuring of the rows too). A file that comes out whole is
// made before the answer; any other goes out as it is made. The file holds its place until then.
void AnswerPieces(TWebServer& aServer, std::shared_ptr<IWebFilePieces> aPieces,
                  std::shared_ptr<TWebFileTurns::TPlace> aPlace, TWebAnswer& aAnswer) {
  const auto next = [&aServer, aPieces, aPlace](std::string& aOut) {
    bool more = false;
    aServer.SynchronizeFilePiece([&] { more = aPieces->Next(aOut); });
    return more;
  };
  if (aPieces->Whole()) {
    while (next(aAnswer.Body)) {
    }
    return;
  }
  aAnswer.BodyPieces = next;
}

struct TFileParameters {
  TDateTime Start = 0;
  TDateTime End = 0;
  int64_t ChunkType = 0;
  int64_t ChunkValue = 0;
  int64_t TimeChunk = 0;
  const TWebFileFormat* Format = nullptr;
};

// In the order the requests read them: start, end, the slice (summaries), the format.
TFileParameters ReadFileParameters(const TWebQuery& aQuery, TWebFileKind aKind) {
  TFileParameters result;
  if (aKind != TWebFileKind::Monitoring) {
    result.Start = WebRequestDateTime(aQuery, "start");
    result.End = WebRequestDateTime(aQuery, "end");
  }
  if (aKind == TWebFileKind::Summary) {
    result.ChunkType = WebRequestInteger(aQuery, "chunk-type", 0);
    result.ChunkValue = WebRequestInteger(aQuery, "chunk-value", 0);
    result.TimeChunk = WebSliceLength(result.ChunkType, result.ChunkValue);
  }
  result.Format = &WebRequestFileFormat(aQuery, aKind);
  return result;
}

TWebAnswer WindowFileRequest(TWebServer& aServer, const TWebQuery& aQuery, TWebFileKind aKind) {
  const TGUID guid = WebRequestGUID(aQuery);
  const TFileParameters parameters = ReadFileParameters(aQuery, aKind);
  const std::shared_ptr<TWebFileTurns::TPlace> place = LongFilePlace(aServer, aQuery, aKind);
  const TUser* user = aQuery.User().get();
  TWebAnswer answer;
  answer.NoCache = true;
  answer.ContentType = parameters.Format->ContentType;
  std::shared_ptr<IWebFilePieces> pieces;
  RunOnMainThread(aServer, aQuery, aKind, [&] {
    std::shared_ptr<IWebFileWindow> window = FindWebFileWindow(aKind, guid);
    if (!window)
      RaiseWebObjectNotFound(aKind == TWebFileKind::Monitoring ? aQuery.Parameter("guid") : GUIDToString(guid));
    AssertWebObjectAccessible(aQuery.User(), window->GUID(), window->Caption());
    if (std::optional<TUserPermission> permission = KindPermission(aKind))
      AssertWebPermission(aQuery.User(), *permission);
    answer.FileName = window->Caption() + parameters.Format->Extension;
    // The service lets go of the rows read for the file however the request ends: a failed read
    // or export must not leave a whole period in memory until the window's next use.
    struct TReleaseAfter {
      IWebFileWindow* Window;
      ~TReleaseAfter() {
        if (Window) Window->ReleaseData();
      }
    } release{aServer.ServiceProgram() ? window.get() : nullptr};
    // A window in automatic update mode is taken as it stands; the journal always re-reads.
    if (aKind != TWebFileKind::Monitoring && !window->AutoUpdateMode())
      pieces = window->FilePiecesFromWebInterface(user, parameters.Start, parameters.End, parameters.TimeChunk,
                                                  parameters.Format->Extension);
    if (pieces) return;
    if (aKind != TWebFileKind::Monitoring && !window->AutoUpdateMode())
      window->UpdateFromWebInterface(user, parameters.Start, parameters.End, parameters.TimeChunk);
    answer.Body = window->SaveFile(user, parameters.Format->Extension);
  });
  if (pieces) AnswerPieces(aServer, std::move(pieces), place, answer);
  return answer;
}

TWebAnswer DeviceFileRequest(TWebServer& aServer, const TWebQuery& aQuery, TWebFileKind aKind) {
  const TGUID guid = WebRequestGUID(aQuery);
  const TFileParameters parameters = ReadFileParameters(aQuery, aKind);
  const TUserPtr& user = aQuery.User();
  if (aKind == TWebFileKind::Summary)
    aServer.SetLastUsedTimeChunk(user, {static_cast<int>(parameters.ChunkType), parameters.ChunkValue});
  const TGUID objectGUID = aQuery.Parameter("object").empty() ? TGUID::Empty() : WebRequestGUID(aQuery, "object");
  const std::shared_ptr<TWebFileTurns::TPlace> place = LongFilePlace(aServer, aQuery, aKind);
  TWebAnswer answer;
  answer.NoCache = true;
  answer.ContentType = parameters.Format->ContentType;
  std::shared_ptr<IWebFilePieces> pieces;
  RunOnMainThread(aServer, aQuery, aKind, [&] {
    const TWebDevice device = FindWebDevice(user, guid);
    AssertWebPermission(user, *KindPermission(aKind));
    const TGUID wanted = objectGUID.IsEmpty() ? device.Device->GUID() : objectGUID;
    auto* object = dynamic_cast<TVisualObject*>(device.Device->FindObject(wanted));
    if (!object) RaiseWebObjectNotFound(GUIDToString(wanted));
    aServer.SetLastUsedRange(user, {parameters.Start, parameters.End});
    // Freed when the request ends, whatever happens on the way.
    std::unique_ptr<IWebFileWindow> window = MakeWebObjectWindow(aKind, *object, user.get());
    if (!window) RaiseWebObjectNotFound(GUIDToString(wanted));
    pieces = window->FilePiecesFromWebInterface(user.get(), parameters.Start, parameters.End, parameters.TimeChunk,
                                                parameters.Format->Extension);
    if (pieces) return;
    window->UpdateFromWebInterface(user.get(), parameters.Start, parameters.End, parameters.TimeChunk);
    answer.Body = window->SaveFile(user.get(), parameters.Format->Extension);
  });
  if (pieces) AnswerPieces(aServer, std::move(pieces), place, answer);
  return answer;
}

TWebAnswer ImageRequest(TWebServer& aServer, const TWebQuery& aQuery) {
  const TGUID guid = WebRequestGUID(aQuery);
  const int64_t index = WebRequestInteger(aQuery, "index");
  const std::string listName = aQuery.Parameter("list");
  const TImageList* list = nullptr;
  if (guid.IsEmpty())
    list = TImagesDataModule::Instance().FindImageList(listName);
  else
    aServer.SynchronizeWork([&] { list = FindWebWindowImageList(guid, listName); });
  if (!list) throw EWebObjectNotFound(LoadResString(SWebImageListNotFound));
  // The pictures are stored once, at their largest size, as PNG files.
  const std::string_view png =
      index < 0 || index >= list->Count() ? std::string_view() : list->PNG(static_cast<int>(index));
  if (png.empty()) throw EWebObjectNotFound(LoadResString(SWebImageNotFound));
  TWebAnswer answer;
  answer.Body = std::string(png);
  answer.ContentType = "image/png";
  answer.CacheControl = "max-age=31536000";
  return answer;
}

}  // namespace

const std::vector<TWebFileFormat>& WebFileFormats(TWebFileKind aKind) {
  switch (aKind) {
    case TWebFileKind::Grid:
    case TWebFileKind::Journal: return kTableFormats;
    case TWebFileKind::Summary: return kSummaryFormats;
    case TWebFileKind::Chart:
    case TWebFileKind::Monitoring: break;
  }
  return kPictureFormats;
}

std::optional<int64_t> WebDefaultFileFormat(TWebFileKind aKind) {
  switch (aKind) {
    case TWebFileKind::Chart:
    case TWebFileKind::Monitoring: return 1;
    case TWebFileKind::Summary: return 0;
    case TWebFileKind::Grid:
    case TWebFileKind::Journal: break;
  }
  return std::nullopt;
}

const TWebFileFormat& WebRequestFileFormat(const TWebQuery& aQuery, TWebFileKind aKind) {
  const int64_t index = WebRequestInteger(aQuery, "format", WebDefaultFileFormat(aKind));
  const std::vector<TWebFileFormat>& formats = WebFileFormats(aKind);
  if (index < 0 || index >= static_cast<int64_t>(formats.size()))
    throw std::invalid_argument(LoadResStringFormat(SWebUnknownFileFormat, {index}));
  return formats[static_cast<size_t>(index)];
}

void RegisterWebFileRequests() {
  AddEnglishResourceStrings({
      {&SWebImageListNotFound, "Image list not found!"},
      {&SWebImageNotFound, "Image not found!"},
      {&SWebUnknownFileFormat, "Unknown file format %d!"},
  });
  RegisterWebRequestHandler("image", ImageRequest);
  const std::pair<const char*, TWebFileKind> windowRequests[] = {{"chart", TWebFileKind::Chart},
                                                                 {"grid", TWebFileKind::Grid},
                                                                 {"summary", TWebFileKind::Summary},
                                                                 {"monitoring", TWebFileKind::Monitoring},
                                                                 {"journal", TWebFileKind::Journal}};
  for (const auto& [name, kind] : windowRequests)
    RegisterWebRequestHandler(name, [kind](TWebServer& aServer, const TWebQuery& aQuery) {
      return WindowFileRequest(aServer, aQuery, kind);
    });
  const std::pair<const char*, TWebFileKind> deviceRequests[] = {{"device-chart", TWebFileKind::Chart},
                                                                 {"device-grid", TWebFileKind::Grid},
                                                                 {"device-summary", TWebFileKind::Summary}};
  for (const auto& [name, kind] : deviceRequests)
    RegisterWebRequestHandler(name, [kind](TWebServer& aServer, const TWebQuery& aQuery) {
      return DeviceFileRequest(aServer, aQuery, kind);
    });
}

}  // namespace km
