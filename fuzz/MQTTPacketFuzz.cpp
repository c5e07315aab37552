// Any bytes as what a broker sends: the framer takes whole packets from reads split anywhere,
// and every reader of an incoming packet either accepts it or raises the protocol violation;
// nothing reads outside the bytes given and no packet beyond the bound is ever buffered.
#include "comm/MQTTPacketUnit.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Handle(const km::TMQTTPacketView& aPacket) {
  try {
    switch (aPacket.Type()) {
      case km::mptCONNACK: km::ReadMQTTConnack(aPacket); break;
      case km::mptPUBLISH: {
        km::TMQTTPublication publication;
        uint16_t id = 0;
        km::ReadMQTTPublish(aPacket, publication, id);
        if (publication.QoS > 2 || publication.Payload.size() > aPacket.Body.size()) std::abort();
        break;
      }
      case km::mptSUBACK: {
        std::vector<uint8_t> codes;
        km::ReadMQTTSuback(aPacket, codes);
        break;
      }
      case km::mptPINGRESP: km::ReadMQTTPingresp(aPacket); break;
      default:
        if (aPacket.Type() >= km::mptPUBACK && aPacket.Type() <= km::mptPUBCOMP)
          km::ReadMQTTAck(aPacket, static_cast<km::TMQTTPacketType>(aPacket.Type()));
        else if (aPacket.Type() == km::mptUNSUBACK)
          km::ReadMQTTAck(aPacket, km::mptUNSUBACK);
        break;
    }
  } catch (const km::EMQTTProtocolViolation&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses where the stream is split into two reads.
  size_t split = size > 1 ? data[0] % size : 0;
  const uint8_t* stream = data + 1;
  size_t length = size - 1;
  constexpr size_t bound = 4096;
  std::vector<uint8_t> buffer;
  try {
    for (int read = 0; read < 2; ++read) {
      size_t from = read == 0 ? 0 : std::min(split, length);
      size_t to = read == 0 ? std::min(split, length) : length;
      buffer.insert(buffer.end(), stream + from, stream + to);
      size_t offset = 0;
      km::TMQTTPacketView packet;
      while (km::ScanMQTTPacket(std::span<const uint8_t>(buffer).subspan(offset), packet, bound)) {
        if (packet.Size > bound || packet.Size > buffer.size() - offset) std::abort();
        Handle(packet);
        offset += packet.Size;
      }
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    }
  } catch (const km::EMQTTProtocolViolation&) {
  }
  return 0;
}
