/*
 * Turns MQTT 3.1.1 packets into bytes and back, with no sockets or state of its own. Outgoing
 * packets are built whole: the variable part is validated and encoded, then the fixed header is
 * put in front, since its length field depends on what follows. Incoming bytes go first through
 * ScanMQTTPacket, which cuts one complete packet from a buffer; the reader for its type then
 * checks type, flags and size before taking fields out. Broken protocol rules end in
 * EMQTTProtocolViolation, while a packet that is merely incomplete gives false.
 */
#include "comm/MQTTPacketUnit.h"

namespace km {

namespace {

// Being noreturn lets callers use it as the last statement of a branch, as the default case in
// ReadMQTTAck does without a break.
[[noreturn]] void Violation(const char* aText) { throw EMQTTProtocolViolation(aText); }

// Reads the variable part of a packet; running past its end is a malformed packet, never a
// read outside the buffer.
class TReader {
 public:
  explicit TReader(std::span<const uint8_t> aBytes) : FBytes(aBytes) {}
  uint16_t Word() {
    Need(2);
    // MQTT words are big-endian: the bytes 0x01 0x2C read as 1 * 256 + 44 = 300.
    uint16_t value = static_cast<uint16_t>(FBytes[FPos] << 8 | FBytes[FPos + 1]);
    FPos += 2;
    return value;
  }
  std::string String() {
    uint16_t length = Word();
    Need(length);
    std::string text(reinterpret_cast<const char*>(FBytes.data() + FPos), length);
    FPos += length;
    return text;
  }
  // Does not move FPos, so take the fixed fields first; what remains may be empty.
  std::span<const uint8_t> Rest() const { return FBytes.subspan(FPos); }

 private:
  void Need(size_t aCount) const {
    // FPos never passes the end, because each advance follows a Need for the same count, so this
    // unsigned subtraction cannot wrap.
    if (FBytes.size() - FPos < aCount) Violation("Malformed MQTT Packet");
  }
  std::span<const uint8_t> FBytes;
  size_t FPos = 0;
};

void AppendFixedHeader(TMQTTBytes& aOut, uint8_t aHeader, size_t aRemaining) {
  if (aRemaining > MQTTMaxRemainingLength) Violation("Remaining Size Length > 4");
  aOut.push_back(aHeader);
  EncodeMQTTRemainingLength(static_cast<uint32_t>(aRemaining), aOut);
}

// A packet from its header and variable part.
TMQTTBytes Assemble(uint8_t aHeader, const TMQTTBytes& aVariable) {
  TMQTTBytes packet;
  // Five spare bytes cover the largest fixed header: one type byte and up to four length bytes.
  packet.reserve(aVariable.size() + 5);
  AppendFixedHeader(packet, aHeader, aVariable.size());
  packet.insert(packet.end(), aVariable.begin(), aVariable.end());
  return packet;
}

// The levels are views into aTopic and must not outlive its text. Empty levels count: "/a/" gives
// "", "a" and "", and an empty topic gives one empty level.
std::vector<std::string_view> SplitLevels(std::string_view aTopic) {
  std::vector<std::string_view> levels;
  size_t start = 0;
  while (true) {
    size_t slash = aTopic.find('/', start);
    if (slash == std::string_view::npos) {
      levels.push_back(aTopic.substr(start));
      return levels;
    }
    levels.push_back(aTopic.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

// Copies the bytes unchanged, so the text must already be UTF-8.
TMQTTBytes TMQTTPublication::EncodeUTF8String(std::string_view aText) { return TMQTTBytes(aText.begin(), aText.end()); }

std::string TMQTTPublication::PayloadAsString() const { return std::string(Payload.begin(), Payload.end()); }

void EncodeMQTTRemainingLength(uint32_t aLength, TMQTTBytes& aOut) {
  if (aLength > MQTTMaxRemainingLength) Violation("Remaining Size Length > 4");
  // Seven bits go out per byte, lowest first, with the top bit set while more follow: 300 becomes
  // 0xAC 0x02. Testing at the end makes a length of 0 still write its one byte.
  do {
    uint8_t digit = aLength & 0x7F;
    aLength >>= 7;
    if (aLength > 0) digit |= 0x80;
    aOut.push_back(digit);
  } while (aLength > 0);
}

// False means the packet has not fully arrived: aPacket is untouched and the caller retries with
// more bytes. On success Body points into aBuffer, so it holds only while that buffer is
// unchanged, and Size tells how many bytes the packet took up.
bool ScanMQTTPacket(std::span<const uint8_t> aBuffer, TMQTTPacketView& aPacket, size_t aMaxPacketSize) {
  if (aBuffer.size() < 2) return false;
  size_t length = 0;
  size_t pos = 1;
  for (int shift = 0;; shift += 7) {
    if (pos >= aBuffer.size()) return false;
    uint8_t digit = aBuffer[pos++];
    // For 0xAC 0x02 the sum is 44 + (2 << 7) = 300, which leaves pos at 3 and makes Size 303.
    length |= static_cast<size_t>(digit & 0x7F) << shift;
    if ((digit & 0x80) == 0) break;
    // pos is 5 once four length bytes are read; a continuation bit on the fourth asks for a fifth,
    // which MQTT forbids.
    if (pos == 5) Violation("Remainig Size Length > 4");
  }
  // Comes before the completeness test, so an oversized packet is refused from its header alone
  // instead of being buffered first.
  if (length > aMaxPacketSize || pos + length > aMaxPacketSize) Violation("MQTT Packet Too Large");
  if (aBuffer.size() - pos < length) return false;
  aPacket.Header = aBuffer[0];
  aPacket.Body = aBuffer.subspan(pos, length);
  aPacket.Size = pos + length;
  return true;
}

void AppendMQTTWord(TMQTTBytes& aOut, uint16_t aValue) {
  aOut.push_back(static_cast<uint8_t>(aValue >> 8));
  aOut.push_back(static_cast<uint8_t>(aValue & 0xFF));
}

void AppendMQTTString(TMQTTBytes& aOut, std::string_view aText) {
  // Must precede the cast to 16 bits, where a size of 65536 would turn into a length of 0.
  if (aText.size() > 65535) Violation("MQTT-1.5.3 Violation");
  AppendMQTTWord(aOut, static_cast<uint16_t>(aText.size()));
  aOut.insert(aOut.end(), aText.begin(), aText.end());
}

TMQTTBytes BuildMQTTConnect(const std::string& aClientID, const std::string& aUsername, const std::string& aPassword,
                            uint16_t aKeepAlive, bool aCleanSession) {
  bool withUser = !aUsername.empty();
  // MQTT 3.1.1 forbids a password without a user name, so a password given alone is left out.
  bool withPassword = withUser && !aPassword.empty();
  TMQTTBytes variable;
  AppendMQTTString(variable, "MQTT");
  // Protocol level 4 stands for MQTT 3.1.1.
  variable.push_back(4);
  uint8_t flags = 0;
  if (aCleanSession) flags |= 0x02;
  if (withPassword) flags |= 0x40;
  if (withUser) flags |= 0x80;
  // With clean session, user name and password the flags are 0x02 + 0x40 + 0x80 = 0xC2. The
  // strings below must match these bits and keep this order, since the broker finds them by the
  // flags.
  variable.push_back(flags);
  AppendMQTTWord(variable, aKeepAlive);
  AppendMQTTString(variable, aClientID);
  if (withUser) AppendMQTTString(variable, aUsername);
  if (withPassword) AppendMQTTString(variable, aPassword);
  return Assemble(mptCONNECT << 4, variable);
}

TMQTTBytes BuildMQTTSubscribe(uint16_t aPacketIdentifier, const std::vector<TMQTTSubscription>& aSubscriptions) {
  if (aSubscriptions.empty()) Violation("MQTT-3.8.3-3 Violation");
  TMQTTBytes variable;
  AppendMQTTWord(variable, aPacketIdentifier);
  for (const auto& subscription : aSubscriptions) {
    if (subscription.QoS > 2) Violation("MQTT-3-8.3-4 Violation");
    AppendMQTTString(variable, subscription.TopicFilter);
    variable.push_back(subscription.QoS);
  }
  // The protocol fixes the low header bits of SUBSCRIBE and UNSUBSCRIBE at 0010; a broker closes
  // the connection on other values.
  return Assemble(mptSUBSCRIBE << 4 | 0x02, variable);
}

TMQTTBytes BuildMQTTUnsubscribe(uint16_t aPacketIdentifier, const std::vector<TMQTTSubscription>& aFilters) {
  if (aFilters.empty()) Violation("MQTT-3.10.3-2 Violation");
  TMQTTBytes variable;
  AppendMQTTWord(variable, aPacketIdentifier);
  for (const auto& filter : aFilters) AppendMQTTString(variable, filter.TopicFilter);
  return Assemble(mptUNSUBSCRIBE << 4 | 0x02, variable);
}

TMQTTBytes BuildMQTTPublish(const TMQTTPublication& aPublication, uint16_t aPacketIdentifier) {
  if (aPublication.QoS > 2) Violation("MQTT-3.3.1-4 Violation");
  if (aPublication.Duplicate && aPublication.QoS == 0) Violation("MQTT-3.3.1-2 Violation");
  ValidateMQTTTopicName(aPublication.TopicName);
  uint8_t header = mptPUBLISH << 4 | aPublication.QoS << 1;
  if (aPublication.Duplicate) header |= 0x08;
  if (aPublication.Retain) header |= 0x01;
  // Topic length word, topic, identifier for QoS 1 and 2, payload: "a/b" at QoS 1 with 5 payload
  // bytes gives 2 + 3 + 2 + 5 = 12. It must equal what is appended below, or the receiver loses
  // the packet boundary.
  size_t remaining = 2 + aPublication.TopicName.size() + (aPublication.QoS > 0 ? 2 : 0) + aPublication.Payload.size();
  // Built in place: payloads may be large, and one copy is enough.
  TMQTTBytes packet;
  packet.reserve(remaining + 5);
  AppendFixedHeader(packet, header, remaining);
  AppendMQTTString(packet, aPublication.TopicName);
  if (aPublication.QoS > 0) AppendMQTTWord(packet, aPacketIdentifier);
  packet.insert(packet.end(), aPublication.Payload.begin(), aPublication.Payload.end());
  return packet;
}

TMQTTBytes BuildMQTTAck(TMQTTPacketType aType, uint16_t aPacketIdentifier) {
  // PUBREL alone among these acknowledgements carries the flag bits 0010.
  uint8_t header = static_cast<uint8_t>(aType << 4 | (aType == mptPUBREL ? 0x02 : 0x00));
  return {header, 2, static_cast<uint8_t>(aPacketIdentifier >> 8), static_cast<uint8_t>(aPacketIdentifier & 0xFF)};
}

TMQTTBytes BuildMQTTEmpty(TMQTTPacketType aType) { return {static_cast<uint8_t>(aType << 4), 0}; }

// A refusal by the broker is not a violation here: the return code, the second byte, is handed
// back for the caller to judge.
TMQTTConnack ReadMQTTConnack(const TMQTTPacketView& aPacket) {
  if (aPacket.Type() != mptCONNACK) Violation("Packet is not a CONNACK packet");
  if (aPacket.Flags() != 0) Violation("Invalid CONNACK Reserved Field");
  if (aPacket.Body.size() != 2) Violation("Invalid CONNACK Remaining Size");
  return {aPacket.Body[0], aPacket.Body[1]};
}

// The outputs are written only after the checks they depend on, so a violation leaves them as they
// were. Flags of 0x0B, for example, mean duplicate, QoS 1 and retain.
void ReadMQTTPublish(const TMQTTPacketView& aPacket, TMQTTPublication& aPublication, uint16_t& aPacketIdentifier) {
  if (aPacket.Type() != mptPUBLISH) Violation("Packet is not a PUBLISH packet");
  uint8_t qos = (aPacket.Flags() >> 1) & 0x03;
  bool duplicate = (aPacket.Flags() & 0x08) != 0;
  if (qos == 3) Violation("MQTT-3.3.1-4 Violation");
  if (qos == 0 && duplicate) Violation("MQTT-3.3.1-2 Violation");
  TReader reader(aPacket.Body);
  std::string topic = reader.String();
  ValidateMQTTTopicName(topic);
  // QoS 0 packets carry no identifier; reading one would swallow two payload bytes.
  aPacketIdentifier = qos > 0 ? reader.Word() : 0;
  auto payload = reader.Rest();
  aPublication.TopicName = std::move(topic);
  aPublication.Payload.assign(payload.begin(), payload.end());
  aPublication.QoS = qos;
  aPublication.Retain = (aPacket.Flags() & 0x01) != 0;
  aPublication.Duplicate = duplicate;
}

// aType is the type the caller expects. It picks the error texts and the required flags, so it is
// checked before the packet; SUBACK is not accepted because it also carries return codes.
uint16_t ReadMQTTAck(const TMQTTPacketView& aPacket, TMQTTPacketType aType) {
  struct TTexts {
    const char* NotThisType;
    const char* Reserved;
    const char* Size;
  };
  TTexts texts{};
  switch (aType) {
    case mptPUBACK:
      texts = {"Packet is not a PUBACK packet", "Invalid PUBACK Reserved Field", "Invalid PUBACK Remaining Size"};
      break;
    case mptPUBREC:
      texts = {"Packet is not a PUBREC packet", "Invalid PUBREC Reserved", "Invalid PUBREC Remaining Size"};
      break;
    case mptPUBREL:
      texts = {"Packet is not a PUBREL packet", "MQTT-3.6.1-1 Violation", "Invalid PUBREL Remaining Size"};
      break;
    case mptPUBCOMP:
      texts = {"Packet is not a PUBCOMP packet", "Invalid PUBCOMP Reserved Field", "Invalid PUBCOMP Remaining Size"};
      break;
    case mptUNSUBACK:
      texts = {"Packet is not a UNSUBACK packet", "Invalid UNSUBACK Reserved Field", "Invalid UNSUBACK Remaining Size"};
      break;
    default: Violation("Not an acknowledgement packet type");
  }
  if (aPacket.Type() != aType) Violation(texts.NotThisType);
  if (aPacket.Flags() != (aType == mptPUBREL ? 0x02 : 0x00)) Violation(texts.Reserved);
  if (aPacket.Body.size() != 2) Violation(texts.Size);
  return static_cast<uint16_t>(aPacket.Body[0] << 8 | aPacket.Body[1]);
}

// Returns the codes in packet order without comparing their number to the filters requested; that
// is left to the caller.
uint16_t ReadMQTTSuback(const TMQTTPacketView& aPacket, std::vector<uint8_t>& aReturnCodes) {
  if (aPacket.Type() != mptSUBACK) Violation("Packet is not a SUBACK packet");
  if (aPacket.Flags() != 0) Violation("Invalid SUBACK Reserved Field");
  TReader reader(aPacket.Body);
  uint16_t identifier = reader.Word();
  auto codes = reader.Rest();
  aReturnCodes.assign(codes.begin(), codes.end());
  return identifier;
}

void ReadMQTTPingresp(const TMQTTPacketView& aPacket) {
  if (aPacket.Type() != mptPINGRESP) Violation("Packet is not a PINGRESP packet");
  if (aPacket.Flags() != 0) Violation("Invalid PINGRESP Reserved Field");
  if (!aPacket.Body.empty()) Violation("Invalid PINGRESP Remaining Size");
}

uint16_t NextMQTTPacketIdentifier(std::atomic<uint32_t>& aCounter) {
  while (true) {
    // Identifier 0 is not allowed in MQTT, so after 65535 the counter gives 0, is advanced again
    // and yields 1. The atomic add gives concurrent callers different counter values.
    auto id = static_cast<uint16_t>((aCounter.fetch_add(1) + 1) % 65536);
    if (id != 0) return id;
  }
}

void ValidateMQTTTopicFilter(std::string_view aTopicFilter) {
  if (aTopicFilter.empty()) Violation("MQTT-4.7.3-1 Violation");
  if (aTopicFilter.size() > 65535) Violation("MQTT-4.7.3-3 Violation");
  // A wildcard must fill its whole level, and '#' must also be last: "a/+/b" and "a/#" pass,
  // "a+/b" and "#/a" do not.
  for (size_t i = 0; i < aTopicFilter.size(); ++i) {
    char c = aTopicFilter[i];
    bool leftOk = i == 0 || aTopicFilter[i - 1] == '/';
    if (c == '+') {
      bool rightOk = i + 1 == aTopicFilter.size() || aTopicFilter[i + 1] == '/';
      if (!leftOk || !rightOk) Violation("MQTT-4.7.1-3 Violation");
    } else if (c == '#') {
      if (i + 1 != aTopicFilter.size() || !leftOk) Violation("MQTT-4.7.1-2 Violation");
    }
  }
}

void ValidateMQTTTopicName(std::string_view aTopicName) {
  if (aTopicName.empty()) Violation("MQTT-4.7.3-1 Violation");
  if (aTopicName.size() > 65535) Violation("MQTT-4.7.3-3 Violation");
  if (aTopicName.find_first_of("+#") != std::string_view::npos) Violation("MQTT-3.3.2-2 Violation");
}

bool MQTTTopicNameMatchesTopicFilter(std::string_view aTopicName, std::string_view aTopicFilter) {
  auto names = SplitLevels(aTopicName);
  auto filters = SplitLevels(aTopicFilter);
  for (size_t i = 0; i < filters.size(); ++i) {
    // Tested before the names run out, so that "a/#" also matches its parent "a", as MQTT
    // requires.
    if (filters[i] == "#") return true;
    if (i >= names.size()) return false;
    if (filters[i] != "+" && filters[i] != names[i]) return false;
  }
  // Reached when every filter level matched; the name may still be longer, so "a/b" does not match
  // the filter "a".
  return names.size() == filters.size();
}

// Levels count from 1: level 2 of "a/b/c" is "b". Outside the range it returns false and leaves
// aSubTopic alone.
bool MQTTGetSubTopic(std::string_view aFullTopic, int aLevel, std::string& aSubTopic) {
  auto levels = SplitLevels(aFullTopic);
  if (aLevel < 1 || static_cast<size_t>(aLevel) > levels.size()) return false;
  aSubTopic = std::string(levels[aLevel - 1]);
  return true;
}

}  // namespace km
