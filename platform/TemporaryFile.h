#pragma once
// New files written whole beside their target and then renamed into place. A temporary file's
// name is ".<stem>.tmp-" followed by six random letters or digits: made with O_EXCL from random
// bytes, it cannot meet another writer's whatever PID namespace either runs in. Its writer holds
// an open-file-description lock on it from before anybody can judge it until it has taken its
// place, so a file of that shape that nobody holds a lock on was left by a writer that is gone,
// and only such a file is ever removed. Locks of this kind belong to the file, not to a process
// number, and hold across PID namespaces.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace km {

class TTemporaryFile {
 public:
  // Creates and locks a temporary file in aFolder for aStem (usually the target's name; cut to
  // what a file name may hold), with aMode less the umask. Opened() tells whether it worked;
  // errno says why not.
  TTemporaryFile(const std::string& aFolder, std::string_view aStem, mode_t aMode);
  // Closes the file and removes it unless it took its place.
  ~TTemporaryFile();
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  bool Opened() const { return FDescriptor >= 0; }
  int Descriptor() const { return FDescriptor; }
  const std::string& Path() const { return FPath; }
  // Writes all of aData; false with errno set.
  bool Write(std::string_view aData);
  // Brings the data to the disk and renames the file to aTarget while it is still locked, so no
  // remover can take it on the way; false with errno set (the file is then removed when this
  // object goes).
  bool Commit(const std::string& aTarget);

 private:
  std::string FPath;
  int FDescriptor = -1;
  bool FCommitted = false;
};

// The stem a temporary file was made for, when aName has the shape of one.
std::optional<std::string_view> TemporaryFileStem(std::string_view aName);

// Removes from aFolder (not its subfolders) the files whose names aLeftover accepts and on which
// nobody holds a lock, and only plain files: a link is never followed nor removed. Returns how
// many went.
size_t RemoveUnlockedFiles(const std::string& aFolder, const std::function<bool(std::string_view aName)>& aLeftover);

}  // namespace km
