/*
 * Answers a text request protocol over a pseudo-terminal. RunSerialFrontEnd collects the incoming
 * bytes, cuts them at carriage returns and passes each piece from its last "$" to
 * AnswerSerialLine, unless the line speed rules it out. AnswerSerialLine verifies the checksum and
 * address, carries out the identification, read or write on the shared instrument and builds the
 * reply, applying the configured faults on the way. No reply means silence on the line, which is
 * distinct from a "?" refusal.
 */
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/StringUtils.h"
#include "tools/emulator/FrontEnds.h"

namespace km::emulator {

namespace {

const char kHex[] = "0123456789ABCDEF";

// The byte sum modulo 256 as two uppercase digits: "$0001IR" adds up to 0x180, so its checksum is
// "80".
std::string Checksum(std::string_view aText) {
  uint8_t sum = 0;
  for (char c : aText) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return {kHex[sum >> 4], kHex[sum & 0x0F]};
}

// Takes uppercase digits only; empty text or any other character gives nullopt. Callers pass at
// most four digits, so the value cannot overflow.
std::optional<uint32_t> Hex(std::string_view aText) {
  if (aText.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : aText) {
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

std::string Address4(uint32_t aValue) {
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(aValue >> shift) & 0x0F];
  return text;
}

}  // namespace

std::optional<std::string> AnswerSerialLine(TEmulatedInstrument& aInstrument, uint16_t aBusAddress,
                                            std::string_view aLine) {
  // "$" + 4 address digits + at least two command characters + 2 checksum digits.
  if (aLine.size() < 9 || aLine[0] != '$') return std::nullopt;
  std::string_view body = aLine.substr(0, aLine.size() - 2);
  std::string sent(aLine.substr(aLine.size() - 2));
  // The checksum digits may come in either case, unlike the address and count digits that Hex
  // reads.
  if (UpperCaseASCII(sent) != Checksum(body)) {
    aInstrument.Log("garbage");
    return std::nullopt;
  }
  auto address = Hex(body.substr(1, 4));
  // 0xFFFF reaches an instrument at any address; the reply still carries the instrument's own.
  // Requests for others leave before BeginRequest and the fault queries.
  if (!address || (*address != aBusAddress && *address != 0xFFFF)) return std::nullopt;
  aInstrument.BeginRequest();

  std::string command = std::string(body.substr(5, 2));
  bool accepted = false;
  std::string data;
  if (command == "IR" && body.size() == 7) {
    aInstrument.Log("id");
    accepted = true;
    data = aInstrument.WireIdentification();
  } else if ((command[0] == 'R' || command[0] == 'W') && body.size() >= 13) {
    const char memory = command[1];
    // Four digits of start, then two of count: "$0001RR002004" reads 4 bytes at 0x0020 of memory
    // R.
    auto start = Hex(body.substr(7, 4));
    auto count = Hex(body.substr(11, 2));
    if (!start || !count) return std::nullopt;
    if (command[0] == 'R') {
      if (body.size() != 13) return std::nullopt;
      aInstrument.Log(Format("read %c 0x%04X %u", memory, *start, *count));
      if (auto bytes = aInstrument.Read(memory, *start, *count)) {
        accepted = true;
        data = HexBytes(*bytes);
      }
    } else {
      auto bytes = ParseHexBytes(std::string(body.substr(13)));
      // The count must match the data: 04 needs eight hexadecimal digits. A mismatch is met with
      // silence, not "?".
      if (!bytes || bytes->size() != *count) return std::nullopt;
      aInstrument.Log(Format("write %c 0x%04X %u %s", memory, *start, *count, HexBytes(*bytes).c_str()));
      // The fault is asked first, so a refused write leaves the memory unchanged though it is
      // already logged.
      accepted = !aInstrument.Fault("refuse-write") && aInstrument.Write(memory, *start, *bytes);
    }
  } else {
    aInstrument.Log("garbage");
    return std::nullopt;
  }
  // These faults act after the command, so a write takes effect even when its reply is withheld or
  // turned into "?".
  if (aInstrument.Fault("silence")) return std::nullopt;
  if (aInstrument.Fault("refuse")) accepted = false;

  std::string line = accepted ? "!" : "?";
  line += Address4(aBusAddress) + command + (accepted ? data : std::string());
  std::string checksum = Checksum(line);
  // The extra "x" adds 0x78 to the sum, so the result always differs from the right checksum.
  if (aInstrument.Fault("bad-checksum")) checksum = Checksum(line + "x");
  if (aInstrument.Fault("lowercase-checksum")) checksum = LowerCaseASCII(checksum);
  std::string reply;
  // Noise with a carriage return in it: a line end before the mark must not end the reply.
  if (aInstrument.Fault("noise")) reply = std::string("\xFF\xFE\r\n#~", 6);
  return reply + line + checksum + "\r";
}

namespace {

// The speed the client set on the terminal side: a pseudo-terminal carries it without using it,
// and the master side reads the terminal side's settings.
uint32_t LineSpeed(int aMaster) {
  termios tio{};
  if (tcgetattr(aMaster, &tio) != 0) return 0;
  static const std::pair<speed_t, uint32_t> speeds[] = {
      {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
      {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}};
  const speed_t speed = cfgetospeed(&tio);
  for (const auto& [code, baud] : speeds)
    if (code == speed) return baud;
  // 0 also stands for a speed outside the table; it never equals a required Baud, so such requests
  // are ignored.
  return 0;
}

}  // namespace

int RunSerialFrontEnd(TEmulatedInstrument& aInstrument, const TSerialOptions& aOptions, int aStopFd) {
  int master = -1, slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  // Raw before anyone opens the other side: the line discipline would echo requests back and
  // turn CR into LF. Holding the terminal side open keeps the master readable between clients.
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  std::printf("%s\n", name);
  // Flushed at once, because a caller reading the path through a pipe would otherwise wait on a
  // full buffer.
  std::fflush(stdout);

  // Keeps an unfinished request between reads; one read may also bring several requests.
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{aStopFd, POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents != 0) return 0;
    char buffer[1024];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) continue;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\r')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // The last "$" wins, so noise or an abandoned request before it is dropped: "$00$0001IR80"
      // is handled as "$0001IR80".
      size_t start = line.rfind('$');
      if (start == std::string::npos) continue;
      // Bytes sent at another speed reach a real instrument as garbage it does not answer.
      const uint32_t speed = LineSpeed(master);
      std::optional<std::string> reply;
      if (aOptions.Baud != 0 && speed != aOptions.Baud)
        aInstrument.Log(Format("ignored at %u", speed));
      else
        reply = AnswerSerialLine(aInstrument, aOptions.BusAddress, std::string_view(line).substr(start));
      if (reply) {
        // A stop during the delay ends the front end without sending the reply.
        if (aInstrument.Fault("slow") && !PauseUnlessStopped(aStopFd, aInstrument.SlowMs())) return 0;
        if (write(master, reply->data(), reply->size()) < 0) std::perror("write");
      }
      // Also logged for requests ignored or left unanswered, but not for lines without "$".
      if (aOptions.LogEnds) aInstrument.Log("end");
    }
  }
}

}  // namespace km::emulator
