#pragma once
// MQTT 3.1.1 packets as the client writes and reads them: the remaining-length form, two-byte
// integers and strings, the packets a client sends, and the readers of the packets a broker
// sends. Pure functions over byte arrays, so the parser can be tested and fuzzed without a peer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace km {

using TMQTTBytes = std::vector<uint8_t>;

// A broken rule of the protocol, by us or by the broker; the message is the system's text.
class EMQTTProtocolViolation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The broker refused the connection (CONNACK return code other than 0, or a session it should
// not have kept).
class EMQTTConnectionRejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TMQTTPublication {
  std::string TopicName;
  TMQTTBytes Payload;
  uint8_t QoS = 0;
  bool Retain = false;
  bool Duplicate = false;

  static TMQTTBytes EncodeUTF8String(std::string_view aText);
  std::string PayloadAsString() const;
};

struct TMQTTSubscription {
  std::string TopicFilter;
  uint8_t QoS = 0;  // requested or granted; 255 for an entry queued for unsubscription
};

enum TMQTTPacketType : uint8_t {
  mptCONNECT = 1,
  mptCONNACK = 2,
  mptPUBLISH = 3,
  mptPUBACK = 4,
  mptPUBREC = 5,
  mptPUBREL = 6,
  mptPUBCOMP = 7,
  mptSUBSCRIBE = 8,
  mptSUBACK = 9,
  mptUNSUBSCRIBE = 10,
  mptUNSUBACK = 11,
  mptPINGREQ = 12,
  mptPINGRESP = 13,
  mptDISCONNECT = 14,
};

// The largest remaining length the four-byte form can carry.
inline constexpr uint32_t MQTTMaxRemainingLength = 268435455;
// The largest packet the client accepts from a broker; a larger one closes the connection
// before any of it is buffered.
inline constexpr size_t MQTTMaxIncomingPacketSize = 16 * 1024 * 1024;

// Appends the variable-length form; a length needing a fifth byte raises
// "Remaining Size Length > 4".
void EncodeMQTTRemainingLength(uint32_t aLength, TMQTTBytes& aOut);

// One whole packet at the front of a buffer.
struct TMQTTPacketView {
  uint8_t Header = 0;             // type in bits 4-7, flags in bits 0-3
  std::span<const uint8_t> Body;  // the remaining-length bytes after the fixed header
  size_t Size = 0;                // fixed header plus body

  uint8_t Type() const { return Header >> 4; }
  uint8_t Flags() const { return Header & 0x0F; }
};

// Looks for one whole packet at the front of aBuffer. False while more bytes are needed (a split
// packet); true with aPacket filled when it is all there. A length with a fifth byte raises
// "Remainig Size Length > 4", a packet larger than aMaxPacketSize raises "MQTT Packet Too Large";
// nothing outside aBuffer is ever read.
bool ScanMQTTPacket(std::span<const uint8_t> aBuffer, TMQTTPacketView& aPacket,
                    size_t aMaxPacketSize = MQTTMaxIncomingPacketSize);

void AppendMQTTWord(TMQTTBytes& aOut, uint16_t aValue);
// Two-byte length and the bytes; a string over 65535 bytes raises.
void AppendMQTTString(TMQTTBytes& aOut, std::string_view aText);

// Outgoing packets, each one byte array ready for one write.
TMQTTBytes BuildMQTTConnect(const std::string& aClientID, const std::string& aUsername, const std::string& aPassword,
                            uint16_t aKeepAlive, bool aCleanSession);
TMQTTBytes BuildMQTTSubscribe(uint16_t aPacketIdentifier, const std::vector<TMQTTSubscription>& aSubscriptions);
TMQTTBytes BuildMQTTUnsubscribe(uint16_t aPacketIdentifier, const std::vector<TMQTTSubscription>& aFilters);
TMQTTBytes BuildMQTTPublish(const TMQTTPublication& aPublication, uint16_t aPacketIdentifier);
// PUBACK, PUBREC, PUBREL (flags 2) and PUBCOMP.
TMQTTBytes BuildMQTTAck(TMQTTPacketType aType, uint16_t aPacketIdentifier);
// PINGREQ and DISCONNECT.
TMQTTBytes BuildMQTTEmpty(TMQTTPacketType aType);

// Readers of incoming packets: each checks what the client relies on and raises
// EMQTTProtocolViolation with the system's text. Packet identifier of QoS 0 publications is 0.
struct TMQTTConnack {
  uint8_t AcknowledgeFlags = 0;
  uint8_t ReturnCode = 0;
};
TMQTTConnack ReadMQTTConnack(const TMQTTPacketView& aPacket);
void ReadMQTTPublish(const TMQTTPacketView& aPacket, TMQTTPublication& aPublication, uint16_t& aPacketIdentifier);
// PUBACK, PUBREC, PUBREL, PUBCOMP, UNSUBACK: the identifier after the fixed checks of that type.
uint16_t ReadMQTTAck(const TMQTTPacketView& aPacket, TMQTTPacketType aType);
// SUBACK: the identifier and the return codes.
uint16_t ReadMQTTSuback(const TMQTTPacketView& aPacket, std::vector<uint8_t>& aReturnCodes);
void ReadMQTTPingresp(const TMQTTPacketView& aPacket);

// The next packet identifier from a shared counter: 1..65535, wrapping to 1, never 0.
uint16_t NextMQTTPacketIdentifier(std::atomic<uint32_t>& aCounter);

// Topics.
void ValidateMQTTTopicFilter(std::string_view aTopicFilter);
void ValidateMQTTTopicName(std::string_view aTopicName);
bool MQTTTopicNameMatchesTopicFilter(std::string_view aTopicName, std::string_view aTopicFilter);
bool MQTTGetSubTopic(std::string_view aFullTopic, int aLevel, std::string& aSubTopic);

}  // namespace km
