/*
 * Opens a terminal device as a raw serial line, moves bytes over it and releases it again. Opening
 * resolves the name, opens the device, takes it exclusively and then sets speed and framing; a
 * failure on the way closes the descriptor and leaves the caller's handle invalid. The descriptor
 * stays non-blocking, so reading stops when the line is empty and writing polls for room. The
 * caller owns the handle and gives it back through CloseCOMPort.
 */
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace km {

namespace {

// The termios speeds are codes rather than plain numbers, so the rate has to match a table entry
// exactly: 9600 gives B9600, while 9601 returns false and leaves aSpeed unset.
bool BaudConstant(uint32_t aBaudRate, speed_t& aSpeed) {
  struct TRate {
    uint32_t Rate;
    speed_t Speed;
  };
  static const TRate kRates[] = {
      {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},       {2400, B2400},
      {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
      {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
  };
  for (const TRate& rate : kRates) {
    if (rate.Rate == aBaudRate) {
      aSpeed = rate.Speed;
      return true;
    }
  }
  return false;
}

// The configured name comes from a device file: it may only ever name a terminal under /dev.
bool ResolveDevicePath(const std::string& aPort, std::string& aPath) {
  // realpath follows links and removes "..", so the prefix test sees the real target:
  // "/dev/../tmp/x" becomes "/tmp/x" and is refused. It also fails for a device that does not
  // exist.
  char resolved[PATH_MAX];
  if (realpath(COMPortPath(aPort).c_str(), resolved) == nullptr) return false;
  aPath = resolved;
  return aPath.rfind("/dev/", 0) == 0;
}

bool Configure(int aFd, uint32_t aBaudRate, const TCOMLineSettings& aLine) {
  speed_t speed;
  if (!BaudConstant(aBaudRate, speed)) return false;
  if (aLine.DataBits != 7 && aLine.DataBits != 8) return false;
  termios tio{};
  if (tcgetattr(aFd, &tio) != 0) return false;
  // Raw bytes: the frames end in CR, which a cooked line discipline would turn into LF.
  cfmakeraw(&tio);
  // The settings read above are whatever the last user left, so the framing bits are cleared
  // before the wanted ones are added. CSIZE is a mask of several bits; adding CS7 to an old CS8
  // would still give CS8.
  tio.c_cflag &= ~(CSTOPB | CRTSCTS | PARENB | PARODD | CSIZE);
  tio.c_cflag |= (aLine.DataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
  if (aLine.Parity != TCOMLineSettings::TParity::None) tio.c_cflag |= PARENB;
  if (aLine.Parity == TCOMLineSettings::TParity::Odd) tio.c_cflag |= PARODD;
  if (aLine.TwoStopBits) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // With both at zero a read returns at once, even when nothing is waiting; ReceiveCOMData relies
  // on this.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  if (tcsetattr(aFd, TCSANOW, &tio) != 0) return false;
  // DTR and RTS are left undriven; pseudo-terminals have no modem lines and refuse, which is fine.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(aFd, TIOCMBIC, &lines);
  return true;
}

}  // namespace

std::string COMPortPath(const std::string& aPort) {
  if (aPort.find('/') == std::string::npos) return "/dev/" + aPort;
  return aPort;
}

bool OpenCOMPort(const std::string& aPort, uint32_t aBaudRate, TCOMHandle& aHandle) {
  return OpenCOMPort(aPort, aBaudRate, TCOMLineSettings{}, aHandle);
}

bool OpenCOMPort(const std::string& aPort, uint32_t aBaudRate, const TCOMLineSettings& aLine, TCOMHandle& aHandle) {
  // Set first, so each early return leaves the caller with an invalid handle.
  aHandle = InvalidCOMHandle;
  if (aPort.empty()) return false;
  std::string path;
  if (!ResolveDevicePath(aPort, path)) return false;
  // O_NOCTTY keeps the line from becoming the controlling terminal, O_NONBLOCK keeps open from
  // waiting for a carrier, and O_CLOEXEC keeps started programs from inheriting the port.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
    close(fd);
    return false;
  }
  // Not shared: a second opener (other than root) gets EBUSY until we close.
  if (ioctl(fd, TIOCEXCL) != 0 || !Configure(fd, aBaudRate, aLine)) {
    ioctl(fd, TIOCNXCL);
    close(fd);
    return false;
  }
  aHandle = fd;
  return true;
}

void CloseCOMPort(TCOMHandle& aHandle) {
  if (aHandle == InvalidCOMHandle) return;
  // The exclusive mark outlives our descriptor while anyone else keeps the line open.
  ioctl(aHandle, TIOCNXCL);
  close(aHandle);
  aHandle = InvalidCOMHandle;
}

bool ReceiveCOMData(TCOMHandle aHandle, std::string& aText) {
  if (aHandle == InvalidCOMHandle) return false;
  bool received = false;
  int emptyReads = 0;
  char buffer[512];
  // Data waiting is taken in blocks until a read brings none: 600 bytes come as 512 and 88, and
  // the next empty read ends the loop. An idle line ends it at the third empty read. Interrupted
  // reads are not counted.
  for (;;) {
    ssize_t n = read(aHandle, buffer, sizeof buffer);
    if (n > 0) {
      aText.append(buffer, static_cast<size_t>(n));
      received = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (received || ++emptyReads >= 3) break;
  }
  return received;
}

bool PurgeCOMPort(TCOMHandle aHandle) { return aHandle != InvalidCOMHandle && tcflush(aHandle, TCIOFLUSH) == 0; }

bool WriteCOMPort(TCOMHandle aHandle, std::string_view aData) {
  if (aHandle == InvalidCOMHandle) return false;
  // The port may take part of the data: if 60 of 100 bytes go out, the next write starts at offset
  // 60. Empty data returns true without touching the port.
  size_t written = 0;
  while (written < aData.size()) {
    ssize_t n = write(aHandle, aData.data() + written, aData.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // Reached when the output buffer is full. The 5 s start afresh at each such wait, so a long
    // text on a slow line may take longer in all.
    pollfd pfd{aHandle, POLLOUT, 0};
    if (poll(&pfd, 1, 5000) <= 0) return false;
  }
  return true;
}

}  // namespace km
