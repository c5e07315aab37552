#pragma once
// The sound of the sound notification: "notification.wav" next to the program, read into memory
// once when the client is made, checked for a WAV header and played through ALSA by `aplay`
// (started without a shell, fed the image on its standard input). One sound at a time: a sound
// asked for while another plays is skipped, as the platform's own call would skip it.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace km {

class TSoundClient {
 public:
  using TNotificationInProcessCallback = std::function<void(bool aInProcess)>;

  // A sound that has not ended by then is cut off: the polling thread that plays it goes on.
  static constexpr std::chrono::seconds PlayLimit{60};

  // Reads WAVFile(); a missing file leaves the image empty.
  TSoundClient();
  // Reads aFile instead (tests, trials).
  explicit TSoundClient(const std::string& aFile);
  TSoundClient(const TSoundClient&) = delete;
  TSoundClient& operator=(const TSoundClient&) = delete;

  // Folder of the program + "notification.wav".
  static std::string WAVFile();

  // Checks the image and plays it to the end; raises on a missing or malformed image. Returns at
  // once, without playing, while another sound of this client plays.
  void PlaySound();

  // Called with true before the sound plays and with false after; any thread.
  void SetNotificationInProcessCallback(TNotificationInProcessCallback aCallback);
  // The ALSA device aplay plays on; empty for aplay's default.
  void SetPlaybackDevice(const std::string& aDevice);

 private:
  void Play();

  std::string FImage;
  std::mutex FSettingsLock;
  TNotificationInProcessCallback FNotificationInProcessCallback;
  std::string FPlaybackDevice;
  std::mutex FPlaying;
};

// The process-wide client, installed by the start sequence; nullptr while none is installed.
std::shared_ptr<TSoundClient> GlobalSoundClient();
void SetGlobalSoundClient(std::shared_ptr<TSoundClient> aClient);

}  // namespace km
