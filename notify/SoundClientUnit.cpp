/*
 * Plays a WAV image by piping it into a child aplay process and keeps the process-wide client
 * behind its own mutex. PlaySound validates the image, reports start and end through the callback
 * and calls Play, which spawns, feeds and reaps the player under one deadline, blocking the
 * calling thread meanwhile. The image is set only by the constructor and so is read without a
 * lock, while the callback and the device are guarded by FSettingsLock and FPlaying admits one
 * playback at a time.
 */
#include "notify/SoundClientUnit.h"

#include "base/LanguageManagerUnit.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace km {

namespace {

KM_RESOURCESTRING(SSoundNotLoaded, "Звуковой файл не был загружен!");
KM_RESOURCESTRING(SSoundNotWAV, "Звуковой файл имеет формат отличный от WAV!");

constexpr size_t HeaderSize = 44;
// A notification sound is short; a larger file is not read whole into memory.
constexpr std::uintmax_t MaxImageSize = 64u << 20;

// Returns an empty string for a missing, non-regular or oversized file, which PlaySound later
// reports as not loaded; a file of exactly 64 MiB is still read.
std::string ReadImage(const std::string& aFile) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(aFile, ec)) return {};
  if (std::filesystem::file_size(aFile, ec) > MaxImageSize || ec) return {};
  std::ifstream in(aFile, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Ends aplay when the limit has passed and reaps it.
void Reap(pid_t aPid, std::chrono::steady_clock::time_point aDeadline) {
  int status = 0;
  while (true) {
    // WNOHANG keeps this wait from blocking, so the deadline is checked about every 10 ms; an
    // error other than EINTR means there is no child left to wait for.
    pid_t done = waitpid(aPid, &status, WNOHANG);
    if (done == aPid || (done < 0 && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= aDeadline) {
      kill(aPid, SIGKILL);
      // After SIGKILL a blocking wait collects the child, so no zombie process stays behind.
      while (waitpid(aPid, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

TSoundClient::TSoundClient() : TSoundClient(WAVFile()) {}

TSoundClient::TSoundClient(const std::string& aFile) : FImage(ReadImage(aFile)) {}

std::string TSoundClient::WAVFile() {
  return (std::filesystem::path(ExeFileName()).parent_path() / "notification.wav").string();
}

void TSoundClient::SetNotificationInProcessCallback(TNotificationInProcessCallback aCallback) {
  std::lock_guard lock(FSettingsLock);
  FNotificationInProcessCallback = std::move(aCallback);
}

void TSoundClient::SetPlaybackDevice(const std::string& aDevice) {
  std::lock_guard lock(FSettingsLock);
  FPlaybackDevice = aDevice;
}

void TSoundClient::PlaySound() {
  if (FImage.empty()) throw std::runtime_error(LoadResString(SSoundNotLoaded));
  // The header is only looked at in an image longer than itself.
  if (FImage.size() <= HeaderSize || FImage.compare(0, 4, "RIFF") != 0 || FImage.compare(8, 4, "WAVE") != 0)
    throw std::runtime_error(LoadResString(SSoundNotWAV));
  TNotificationInProcessCallback callback;
  {
    std::lock_guard lock(FSettingsLock);
    // The callback runs from a copy outside the lock, so it may call the setters without a
    // deadlock, and one playback reports its start and end to the same callback.
    callback = FNotificationInProcessCallback;
  }
  if (callback) callback(true);
  try {
    Play();
  } catch (...) {
    if (callback) callback(false);
    throw;
  }
  if (callback) callback(false);
}

void TSoundClient::Play() {
  std::unique_lock playing(FPlaying, std::try_to_lock);
  // The lock is held until Reap returns, so a second caller gets here at once, yet its PlaySound
  // still reports true and then false.
  if (!playing.owns_lock()) return;
  std::vector<std::string> args{"aplay", "-q"};
  {
    std::lock_guard lock(FSettingsLock);
    if (!FPlaybackDevice.empty()) args.insert(args.end(), {"-D", FPlaybackDevice});
  }
  args.push_back("-");
  // A socket rather than a pipe: a player that dies early cannot raise SIGPIPE in the service.
  int channel[2];
  // SOCK_CLOEXEC keeps the sending end out of the player, which would otherwise hold its own input
  // open and never see its end.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return;
  pid_t pid = 0;
  try {
    pid = SpawnProcess(args, {.Input = channel[1], .Output = TChildStart::Null, .Error = TChildStart::Null});
  } catch (const std::runtime_error&) {
    // A sound that cannot be played is not reported.
    close(channel[0]);
    close(channel[1]);
    return;
  }
  // With the parent's copy closed, the death of the player shows up as an error on channel[0].
  close(channel[1]);
  const auto deadline = std::chrono::steady_clock::now() + PlayLimit;
  size_t sent = 0;
  while (sent < FImage.size()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{channel[0], POLLOUT, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      if (errno == EINTR) continue;
      break;
    }
    // MSG_DONTWAIT sends only what fits now; a blocking send of the remaining image could outlast
    // the deadline.
    ssize_t n = send(channel[0], FImage.data() + sent, FImage.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      break;
    }
    sent += static_cast<size_t>(n);
  }
  // Closing the channel is the end of input for aplay; Reap then gets only the time left, so 5 s
  // of feeding leaves 55 s.
  close(channel[0]);
  Reap(pid, deadline);
}

namespace {
std::mutex gSoundClientLock;
std::shared_ptr<TSoundClient> gSoundClient;
}  // namespace

// The returned shared pointer keeps the client alive for its caller even when another one is
// installed meanwhile.
std::shared_ptr<TSoundClient> GlobalSoundClient() {
  std::lock_guard lock(gSoundClientLock);
  return gSoundClient;
}

void SetGlobalSoundClient(std::shared_ptr<TSoundClient> aClient) {
  std::lock_guard lock(gSoundClientLock);
  gSoundClient = std::move(aClient);
}

// The English twins of this module's texts.
void RegisterSoundClientTexts() {
  AddEnglishResourceStrings({
      {&SSoundNotLoaded, "The sound file was not loaded!"},
      {&SSoundNotWAV, "The sound file is in a format other than WAV!"},
  });
}

}  // namespace km
