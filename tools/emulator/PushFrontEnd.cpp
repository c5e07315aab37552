// The instrument with a Wi-Fi module that pushes its readings: every period it sends one JSON
// document in its single-byte code page to the receiving computer, waits for the answer and sets
// its clock from the answer's "timestamp", as the instruments do. The document is made from the
// memory the other links read: configuration word I 0x1800, status R 28, temperature,
// humidity and pressure as floats at R 0, 4 and 8, battery at R 54, the clock at R 32.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/StringUtils.h"
#include "tools/emulator/FrontEnds.h"

namespace km::emulator {

namespace {

using TBytes = TEmulatedInstrument::TBytes;

uint32_t ReadWord(const TEmulatedInstrument& aInstrument, char aMemory, uint32_t aAddress, uint32_t aCount) {
  const TBytes bytes = aInstrument.Read(aMemory, aAddress, aCount).value_or(TBytes(aCount));
  return LittleEndianValue(bytes.data(), bytes.size());
}

double ReadFloat(const TEmulatedInstrument& aInstrument, uint32_t aAddress) {
  const uint32_t bits = ReadWord(aInstrument, 'R', aAddress, 4);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return std::round(static_cast<double>(value) * 100) / 100;
}

// This computer's local wall-clock time in seconds counted as if it were UTC.
int64_t LocalSeconds() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<int64_t>(now) + local.tm_gmtoff;
}

// Model name and tech number: the identification's first and last words.
std::pair<std::string, std::string> NameAndTechNumber(const std::string& aIdentification) {
  const std::vector<std::string> words = SplitString(aIdentification, ' ');
  if (words.empty()) return {"", ""};
  return {words.front(), words.back()};
}

std::string Document(const TEmulatedInstrument& aInstrument, int64_t aClock) {
  const auto [name, techNumber] = NameAndTechNumber(CP1251ToUTF8(aInstrument.WireIdentification()));
  const uint32_t configs = ReadWord(aInstrument, 'I', 0x1800, 2);
  nlohmann::ordered_json document;
  document["techNumber"] = techNumber;
  document["deviceName"] = name;
  document["timestamp"] = aClock;
  document["configs"] = configs;
  document["errors"] = ReadWord(aInstrument, 'R', 28, 4);
  document["temperature"] = ReadFloat(aInstrument, 0);
  if ((configs & (1u << 8)) == 0) document["humidity"] = ReadFloat(aInstrument, 4);
  if ((configs & (1u << 11)) != 0) document["pressure"] = ReadFloat(aInstrument, 8);
  document["battery"] = static_cast<int16_t>(ReadWord(aInstrument, 'R', 54, 2));
  document["signal"] = -60;
  return document.dump();
}

}  // namespace

bool IsPushOption(const std::string& aOption) {
  return aOption == "--push-to" || aOption == "--push-ms" || aOption == "--push-count";
}

void ApplyPushOption(TPushOptions& aOptions, const std::string& aOption, const std::string& aValue) {
  auto number = [&aOption](const std::string& aText, unsigned long aMin, unsigned long aMax) {
    size_t used = 0;
    unsigned long value = 0;
    try {
      value = std::stoul(aText, &used, 10);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != aText.size() || value < aMin || value > aMax)
      throw std::invalid_argument("bad " + aOption + ": " + aText);
    return value;
  };
  if (aOption == "--push-to") {
    const size_t colon = aValue.rfind(':');
    if (colon == std::string::npos) throw std::invalid_argument("bad --push-to (HOST:PORT): " + aValue);
    aOptions.Host = aValue.substr(0, colon);
    aOptions.Port = static_cast<uint16_t>(number(aValue.substr(colon + 1), 1, 65535));
  } else if (aOption == "--push-ms") {
    aOptions.PeriodMs = static_cast<uint32_t>(number(aValue, 1, 3600000));
  } else if (aOption == "--push-count") {
    aOptions.Count = static_cast<uint32_t>(number(aValue, 0, 1000000000));
  }
}

int RunPushFrontEnd(TEmulatedInstrument& aInstrument, const std::string& aHost, const TPushOptions& aOptions,
                    int aStopFd) {
  sockaddr_in local{}, target{};
  local.sin_family = target.sin_family = AF_INET;
  target.sin_port = htons(aOptions.Port);
  if (inet_pton(AF_INET, aHost.c_str(), &local.sin_addr) != 1 ||
      inet_pton(AF_INET, aOptions.Host.c_str(), &target.sin_addr) != 1) {
    std::fprintf(stderr, "not an IPv4 address: %s or %s\n", aHost.c_str(), aOptions.Host.c_str());
    return 2;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    std::perror("bind");
    return 2;
  }
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  std::printf("%s:%u\n", aHost.c_str(), ntohs(local.sin_port));
  std::fflush(stdout);

  // The instrument's clock as an offset from this computer's local time; R 32 holds it.
  const uint32_t stored = ReadWord(aInstrument, 'R', 32, 4);
  int64_t clockOffset = stored != 0 ? static_cast<int64_t>(stored) - LocalSeconds() : 0;
  for (uint32_t sent = 0; aOptions.Count == 0 || sent < aOptions.Count; ++sent) {
    if (sent > 0 && !PauseUnlessStopped(aStopFd, aOptions.PeriodMs)) break;
    const std::string document = Document(aInstrument, LocalSeconds() + clockOffset);
    const std::string wire = UTF8ToCP1251(document);
    aInstrument.Log("push " + document);
    sendto(fd, wire.data(), wire.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);

    // The answer comes within the period or not at all.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<uint32_t>(aOptions.PeriodMs, 100));
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fds[2] = {{fd, POLLIN, 0}, {aStopFd, POLLIN, 0}};
      if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0) {
        aInstrument.Log("no reply");
        break;
      }
      if (fds[1].revents != 0) {
        close(fd);
        return 0;
      }
      char buffer[1024];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n < 0) continue;
      const std::string reply(buffer, static_cast<size_t>(n));
      aInstrument.Log("reply " + reply);
      const nlohmann::json answer = nlohmann::json::parse(reply, nullptr, false);
      if (answer.is_object() && answer.value("result", "") == "ok" && answer.contains("timestamp") &&
          answer["timestamp"].is_number_integer()) {
        const int64_t clock = answer["timestamp"].get<int64_t>();
        clockOffset = clock - LocalSeconds();
        const uint32_t value = static_cast<uint32_t>(clock);
        aInstrument.Write('R', 32, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
      }
      break;
    }
  }
  close(fd);
  return 0;
}

}  // namespace km::emulator
