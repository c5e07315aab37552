#include "service/RestorePlanUnit.h"

#include "base/StringUtils.h"
#include "model/BackupThreadUnit.h"
#include "platform/FolderSharing.h"
#include "platform/ResourceString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

namespace km {

namespace fs = std::filesystem;

KM_RESOURCESTRING(SRestorePlanDamaged, "План восстановления \"%s\" повреждён или указывает пути вне своих папок");
KM_RESOURCESTRING(SRestoreWorkFolderMissing, "нет рабочей папки восстановления \"%s\"");
KM_RESOURCESTRING(SRestoreFileLost, "файла \"%s\" нет ни на своём месте, ни в \"%s\"");
KM_RESOURCESTRING(SRestoreFileInTheWay, "в \"%s\" лежит файл, которого восстановление туда не клало");
KM_RESOURCESTRING(SRestoreStepsOutOfOrder, "шаг плана для \"%s\" сделан, а шаг перед ним, для \"%s\", нет");

namespace {

constexpr std::string_view kHeader = "KavexMerovia restore plan 1";
constexpr std::string_view kUnpackedPrefix = ".restore-new-";
constexpr std::string_view kAsidePrefix = ".restore-old-";

// Why a plan is refused does not help the administrator, who finds the plan beside its work
// folders: one text says it.
[[noreturn]] void RaiseDamaged() {
  throw std::runtime_error(LoadResStringFormat(SRestorePlanDamaged, {TRestorePlan::MarkerName}));
}

// A field of a line: every byte that would end a field or a line, and the escape itself, as %XX.
std::string Escape(std::string_view aText) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (const char c : aText) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '%') {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view aField) {
  std::string out;
  for (size_t i = 0; i < aField.size(); ++i) {
    if (aField[i] != '%') {
      out += aField[i];
      continue;
    }
    if (i + 2 >= aField.size()) RaiseDamaged();  // a broken escape
    const int high = HexDigit(aField[i + 1]), low = HexDigit(aField[i + 2]);
    if (high < 0 || low < 0) RaiseDamaged();  // a broken escape
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// A path that stays inside the folder it is relative to: no root, no "." or "..", no empty part.
bool IsInside(std::string_view aPath) {
  if (aPath.empty() || aPath.find('\0') != std::string_view::npos) return false;
  for (const std::string& part : SplitString(aPath, '/'))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

// aPath lies below one of aFolders.
bool IsBelowOneOf(const std::string& aPath, const std::vector<std::string>& aFolders) {
  for (const std::string& folder : aFolders)
    if (aPath.size() > folder.size() + 1 && aPath.starts_with(folder) && aPath[folder.size()] == '/') return true;
  return false;
}

// A work folder as the record names it: its area's folder (none for ".") and one part beginning
// with aPrefix.
bool IsWorkFolderOf(const std::string& aArea, const std::string& aFolder, std::string_view aPrefix) {
  const std::string prefix = aArea == "." ? std::string() : aArea + "/";
  if (!aFolder.starts_with(prefix)) return false;
  const std::string_view name = std::string_view(aFolder).substr(prefix.size());
  return name.size() > aPrefix.size() && name.starts_with(aPrefix) && name.find('/') == std::string_view::npos &&
         IsInside(name);
}

// Makes the parents of aPath below aRoot that are missing, as its group's folders where the
// configuration folder is a group's.
void MakeParents(const fs::path& aRoot, const fs::path& aPath) {
  const fs::path parent = aPath.parent_path();
  if (parent.empty() || parent == aRoot || IsRestoreFolder(parent)) return;
  MakeParents(aRoot, parent);
  if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) RaiseRestoreError(parent.string());
  ShareFolderLikeItsParent(parent.string());
}

void Rename(const fs::path& aFrom, const fs::path& aTo) {
  if (rename(aFrom.c_str(), aTo.c_str()) != 0) RaiseRestoreError(aFrom.string() + " -> " + aTo.string());
}

// A work folder the plan names is there: the folder itself, never a link made in its place.
bool IsWorkFolderThere(const fs::path& aFolder) {
  struct stat st {};
  return lstat(aFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path of the configuration a step is about.
const std::string& ConfigurationPathOf(const TRestorePlan::TStep& aStep) {
  return aStep.Kind == TRestorePlan::TKind::MoveAside ? aStep.From : aStep.To;
}

// aFolder is a folder with another mount than the folder it is in.
bool IsMountPoint(const fs::path& aFolder) {
  struct stat st {};
  if (lstat(aFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  try {
    return RestoreMountOf(aFolder.string()) != RestoreMountOf(aFolder.parent_path().string());
  } catch (const std::runtime_error&) {
    return true;  // what cannot be told is left as it is
  }
}

struct TParsed {
  TRestorePlan Plan;
  std::vector<std::string> Unpacked, Aside;
  bool Ended = false;
};

void ParseWorkFolders(const std::vector<std::string>& aFields, TParsed& aParsed) {
  if (aFields.size() != 4) RaiseDamaged();  // a line of work folders
  const std::string& area = aFields[1];
  if (area != "." && (!IsInside(area) || area.find('/') != std::string::npos || IsRestoreWorkPath(area)))
    RaiseDamaged();  // an area outside the folder
  if (!IsWorkFolderOf(area, aFields[2], kUnpackedPrefix) || !IsWorkFolderOf(area, aFields[3], kAsidePrefix))
    RaiseDamaged();  // a work folder outside its area
  aParsed.Plan.WorkFolders.push_back({area, aFields[2], aFields[3]});
  aParsed.Unpacked.push_back(aFields[2]);
  aParsed.Aside.push_back(aFields[3]);
}

void ParseStep(const std::string& aVerb, const std::vector<std::string>& aFields, TParsed& aParsed) {
  using TKind = TRestorePlan::TKind;
  TRestorePlan::TStep step;
  const auto configuration = [](const std::string& aPath) { return IsInside(aPath) && !IsRestoreWorkPath(aPath); };
  if (aVerb == "mkdir" && aFields.size() == 2 && configuration(aFields[1])) {
    step = {TKind::MakeFolder, {}, aFields[1]};
  } else if (aVerb == "aside" && aFields.size() == 3 && configuration(aFields[1]) && IsInside(aFields[2]) &&
             IsBelowOneOf(aFields[2], aParsed.Aside)) {
    step = {TKind::MoveAside, aFields[1], aFields[2]};
  } else if (aVerb == "in" && aFields.size() == 3 && IsInside(aFields[1]) &&
             IsBelowOneOf(aFields[1], aParsed.Unpacked) && configuration(aFields[2])) {
    step = {TKind::MoveIn, aFields[1], aFields[2]};
  } else {
    RaiseDamaged();  // a step that is none or leaves its folders
  }
  aParsed.Plan.Steps.push_back(std::move(step));
}

void ParseLine(std::string_view aLine, TParsed& aParsed) {
  if (aParsed.Ended) RaiseDamaged();  // a line after its end
  std::vector<std::string> fields;
  for (const std::string& field : SplitString(aLine, ' ')) fields.push_back(Unescape(field));
  const std::string& verb = fields[0];
  if (verb == "backup" && fields.size() == 2) {
    try {
      size_t used = 0;
      aParsed.Plan.BackupTimestamp = std::stoll(fields[1], &used);
      if (used != fields[1].size()) RaiseDamaged();  // a backup time that is no number
    } catch (const std::logic_error&) {
      RaiseDamaged();  // a backup time that is no number
    }
  } else if (verb == "user" && fields.size() == 2) {
    aParsed.Plan.User = fields[1] == "-" ? std::string() : fields[1];
  } else if (verb == "folders") {
    ParseWorkFolders(fields, aParsed);
  } else if (verb == "end" && fields.size() == 2) {
    if (fields[1] != std::to_string(aParsed.Plan.Steps.size())) RaiseDamaged();  // an end that counts other steps
    aParsed.Ended = true;
  } else {
    ParseStep(verb, fields, aParsed);
  }
}

const char* Verb(TRestorePlan::TKind aKind) {
  switch (aKind) {
    case TRestorePlan::TKind::MakeFolder: return "mkdir";
    case TRestorePlan::TKind::MoveAside: return "aside";
    case TRestorePlan::TKind::MoveIn: return "in";
  }
  return "";
}

}  // namespace

void RaiseRestoreError(const std::string& aWhat) { throw std::runtime_error(aWhat + ": " + std::strerror(errno)); }

void SyncRestoreFolder(const std::string& aFolder) {
  const int fd = open(aFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return;  // gone with a work folder: nothing of it has to last
  if (fd < 0) RaiseRestoreError(aFolder);
  const int synced = fsync(fd);
  const int error = errno;
  close(fd);
  errno = error;
  if (synced != 0) RaiseRestoreError(aFolder);
}

void WriteRestoreFile(int aFd, std::string_view aData, const std::string& aFile) {
  for (size_t written = 0; written < aData.size();) {
    const ssize_t n = write(aFd, aData.data() + written, aData.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseRestoreError(aFile);
    written += static_cast<size_t>(n);
  }
}

bool RestorePathExists(const std::string& aPath) {
  struct stat st {};
  return lstat(aPath.c_str(), &st) == 0;
}

bool IsRestoreFolder(const std::string& aPath) {
  struct stat st {};
  return stat(aPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t RestoreMountOf(const std::string& aPath) {
  struct statx st {};
  if (statx(AT_FDCWD, aPath.c_str(), 0, STATX_MNT_ID, &st) != 0) RaiseRestoreError(aPath);
  if (st.stx_mask & STATX_MNT_ID) return st.stx_mnt_id;
  // A kernel that does not tell mounts apart: the device then stands for the mount.
  return uint64_t(makedev(st.stx_dev_major, st.stx_dev_minor)) | (uint64_t(1) << 63);
}

std::string TRestorePlan::Text() const {
  std::string text = std::string(kHeader) + "\n";
  text += "backup " + std::to_string(BackupTimestamp) + "\n";
  text += "user " + (User.empty() ? std::string("-") : Escape(User)) + "\n";
  for (const TWorkFolders& folders : WorkFolders)
    text += "folders " + Escape(folders.Area) + " " + Escape(folders.Unpacked) + " " + Escape(folders.Aside) + "\n";
  for (const TStep& step : Steps) {
    text += Verb(step.Kind);
    if (step.Kind != TKind::MakeFolder) text += " " + Escape(step.From);
    text += " " + Escape(step.To) + "\n";
  }
  return text + "end " + std::to_string(Steps.size()) + "\n";
}

std::optional<TRestorePlan> TRestorePlan::Parse(std::string_view aText) {
  if (aText.size() > MaxMarkerSize) RaiseDamaged();  // larger than any plan
  TParsed parsed;
  size_t start = 0;
  bool first = true;
  while (start < aText.size()) {
    const size_t end = aText.find('\n', start);
    // A last line without its line break was cut while written.
    if (end == std::string_view::npos) break;
    const std::string_view line = aText.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kHeader) RaiseDamaged();  // no plan of this system
      first = false;
      continue;
    }
    ParseLine(line, parsed);
  }
  if (first && !kHeader.starts_with(aText)) RaiseDamaged();  // no plan of this system
  if (!parsed.Ended) return std::nullopt;
  return std::move(parsed.Plan);
}

void TRestorePlan::WriteMarker(const std::string& aFolder) const {
  const std::string file = (fs::path(aFolder) / MarkerName).string();
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, FileModeIn(aFolder, 0600));
  if (fd < 0) RaiseRestoreError(file);
  struct TFd {
    int Fd;
    ~TFd() { close(Fd); }
  } closer{fd};
  WriteRestoreFile(fd, Text(), file);
  if (fsync(fd) != 0) RaiseRestoreError(file);
  SyncRestoreFolder(aFolder);
}

void TRestorePlan::RemoveMarker(const std::string& aFolder) {
  const fs::path file = fs::path(aFolder) / MarkerName;
  if (unlink(file.c_str()) != 0 && errno != ENOENT) RaiseRestoreError(file.string());
  SyncRestoreFolder(aFolder);
}

TRestorePlan::TAssessment TRestorePlan::Assess(const std::string& aFolder) const {
  const fs::path root(aFolder);
  TAssessment result;
  for (const TWorkFolders& folders : WorkFolders)
    for (const std::string& folder : {folders.Unpacked, folders.Aside})
      if (!IsWorkFolderThere(root / folder))
        result.Problems.push_back(LoadResStringFormat(SRestoreWorkFolderMissing, {(root / folder).string()}));
  // Nothing is judged from files that a missing folder (or a file system not mounted) may hold.
  if (!result.Problems.empty()) return result;

  const std::vector<TStepState> states = StepStates(root);
  result.Forward = result.Backward = true;
  for (size_t i = 0; i < Steps.size(); ++i) {
    const TStep& step = Steps[i];
    switch (states[i]) {
      case TStepState::Lost:
        // An old file gone from both its places (a database's log its last reader removed) is no
        // loss of finishing, which replaces it; it cannot be put back.
        (step.Kind == TKind::MoveAside ? result.Backward : result.Forward) = false;
        result.Problems.push_back(step.Kind == TKind::MoveAside
                                      ? LoadResStringFormat(SRestoreFileLost, {step.From, step.To})
                                      : LoadResStringFormat(SRestoreFileLost, {step.To, step.From}));
        break;
      case TStepState::InTheWay:
        result.Forward = false;
        result.Problems.push_back(LoadResStringFormat(SRestoreFileInTheWay, {step.To}));
        break;
      default: break;
    }
  }
  // Steps are taken and undone in order: a step taken after one that is not is no state a restore
  // leaves, but one made by hand. Folders made count as taken up to the first step that is not:
  // undoing one removes it only when it is empty.
  std::optional<size_t> firstPending;
  bool ordered = true;
  for (size_t i = 0; i < Steps.size(); ++i) {
    if ((states[i] == TStepState::Pending || states[i] == TStepState::InTheWay) && !firstPending) firstPending = i;
    if (states[i] == TStepState::Done && firstPending && ordered) {
      ordered = result.Forward = result.Backward = false;
      result.Problems.push_back(LoadResStringFormat(
          SRestoreStepsOutOfOrder, {ConfigurationPathOf(Steps[i]), ConfigurationPathOf(Steps[*firstPending])}));
    }
  }
  result.Done = firstPending.value_or(Steps.size());
  // Undone, every old file goes back to a place that is free, or that holds an archive's file
  // going back first.
  std::set<std::string> movedIn;
  for (size_t i = 0; i < Steps.size(); ++i)
    if (Steps[i].Kind == TKind::MoveIn && states[i] == TStepState::Done) movedIn.insert(Steps[i].To);
  for (size_t i = 0; i < Steps.size(); ++i)
    if (Steps[i].Kind == TKind::MoveAside && states[i] == TStepState::Done &&
        RestorePathExists((root / Steps[i].From).string()) && !movedIn.contains(Steps[i].From)) {
      result.Backward = false;
      result.Problems.push_back(LoadResStringFormat(SRestoreFileInTheWay, {Steps[i].From}));
    }
  return result;
}

std::vector<TRestorePlan::TStepState> TRestorePlan::StepStates(const std::filesystem::path& aRoot) const {
  const auto exists = [&](const std::string& aPath) { return RestorePathExists((aRoot / aPath).string()); };
  std::vector<TStepState> states(Steps.size(), TStepState::Neutral);
  std::map<std::string, size_t> asideOf;  // a file of the configuration: the step that sets it aside
  for (size_t i = 0; i < Steps.size(); ++i) {
    const TStep& step = Steps[i];
    if (step.Kind == TKind::MoveAside) {
      asideOf[step.From] = i;
      states[i] = exists(step.To) ? TStepState::Done : exists(step.From) ? TStepState::Pending : TStepState::Lost;
    } else if (step.Kind == TKind::MoveIn) {
      // The file where this one goes has left, if it was there: its place is free for this one.
      const auto aside = asideOf.find(step.To);
      const bool placeLeft = aside == asideOf.end() || states[aside->second] == TStepState::Done;
      const bool taken = placeLeft && exists(step.To);
      if (exists(step.From))
        states[i] = taken ? TStepState::InTheWay : TStepState::Pending;
      else
        states[i] = taken ? TStepState::Done : TStepState::Lost;
    }
  }
  return states;
}

void TRestorePlan::RunForward(const std::string& aFolder) const {
  const fs::path root(aFolder);
  for (const TWorkFolders& folders : WorkFolders)
    for (const std::string& folder : {folders.Unpacked, folders.Aside})
      if (!IsWorkFolderThere(root / folder))
        throw std::runtime_error(LoadResStringFormat(SRestoreWorkFolderMissing, {(root / folder).string()}));
  for (const TStep& step : Steps) {
    const fs::path to = root / step.To;
    switch (step.Kind) {
      case TKind::MakeFolder:
        if (IsRestoreFolder(to)) break;
        MakeParents(root, to);
        if (mkdir(to.c_str(), 0777) != 0) RaiseRestoreError(to.string());
        ShareFolderLikeItsParent(to.string());
        break;
      case TKind::MoveAside:
        // Done once it is in the work folder; a file that is gone has nothing to set aside.
        if (RestorePathExists(to) || !RestorePathExists(root / step.From)) break;
        MakeParents(root, to);
        Rename(root / step.From, to);
        break;
      case TKind::MoveIn:
        if (!RestorePathExists(root / step.From)) break;
        Rename(root / step.From, to);
        break;
    }
  }
}

bool TRestorePlan::RunBackward(const std::string& aFolder, size_t aDone, std::string& aErrors) const {
  const fs::path root(aFolder);
  // A step past them was never taken, whatever its files look like: an archive's file lost from
  // its work folder does not make the old file in its place the archive's.
  for (auto it = Steps.rbegin() + static_cast<std::ptrdiff_t>(Steps.size() - std::min(aDone, Steps.size()));
       it != Steps.rend(); ++it) {
    const fs::path from = root / it->From, to = root / it->To;
    try {
      switch (it->Kind) {
        case TKind::MakeFolder:
          rmdir(to.c_str());  // ours, as the plan makes only missing folders; kept unless empty
          break;
        case TKind::MoveAside:
          // Back once its work folder has it no more.
          if (!RestorePathExists(to)) break;
          MakeParents(root, from);
          Rename(to, from);
          break;
        case TKind::MoveIn:
          // Back once its unpacked copy is there again.
          if (RestorePathExists(from) || !RestorePathExists(to)) break;
          MakeParents(root, from);
          Rename(to, from);
          break;
      }
    } catch (const std::runtime_error& e) {
      aErrors = e.what();
      return false;
    }
  }
  return true;
}

void TRestorePlan::SyncTouchedFolders(const std::string& aFolder) const {
  const fs::path root(aFolder);
  std::set<fs::path> folders{root};
  for (const TStep& step : Steps) {
    if (step.Kind != TKind::MakeFolder) folders.insert((root / step.From).parent_path());
    folders.insert((root / step.To).parent_path());
  }
  for (const fs::path& folder : folders) SyncRestoreFolder(folder.string());
}

void TRestorePlan::RemoveEmptiedFolders(const std::string& aFolder) const {
  std::set<std::string> kept;
  for (const TStep& step : Steps)
    if (step.Kind == TKind::MakeFolder) kept.insert(step.To);
  std::set<fs::path> folders;
  for (const TStep& step : Steps)
    if (step.Kind == TKind::MoveAside)
      for (fs::path folder = fs::path(step.From).parent_path(); !folder.empty(); folder = folder.parent_path())
        if (!kept.contains(folder.generic_string())) folders.insert(folder);
  // Deepest first; a folder that still holds anything stays, and so does a mount point: an empty
  // one may be a volume not mounted yet.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (const fs::path folder = fs::path(aFolder) / *it; !IsMountPoint(folder)) rmdir(folder.c_str());
}

void TRestorePlan::RemoveWorkFolders(const std::string& aFolder) const {
  for (const TWorkFolders& folders : WorkFolders)
    for (const std::string& folder : {folders.Unpacked, folders.Aside}) {
      std::error_code ignored;  // a folder left behind is removed by the next start
      fs::remove_all(fs::path(aFolder) / folder, ignored);
    }
}

}  // namespace km
