// The MQTT packet codec: remaining lengths, packet framing over split and joined reads, the
// packets the client writes and the checks of the packets it reads, and the topic rules.
#include <gtest/gtest.h>

#include "comm/MQTTClientUnit.h"
#include "comm/MQTTPacketUnit.h"

#include <regex>

namespace km {
namespace {

// Takes ints so that rows can mix numbers and character literals; the cast keeps the low eight
// bits of each value.
TMQTTBytes Bytes(std::initializer_list<int> aValues) {
  TMQTTBytes bytes;
  for (int v : aValues) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// Turns a call's outcome into text, so one table can hold both rows that must raise and rows that
// must pass, the latter as "(nothing raised)". Only EMQTTProtocolViolation is caught: another
// exception type leaves the helper and fails the test.
std::string ViolationText(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const EMQTTProtocolViolation& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Encoded holds the length field alone, without the header byte that comes before it in a packet.
struct TLengthCase {
  uint32_t Length;
  TMQTTBytes Encoded;
};

TEST(MQTTPacket, RemainingLengthEncodesAndDecodesTheTable) {
  // The rows stand on both sides of each point where the field grows by a byte. A byte carries
  // seven bits, lowest first, and its top bit says that another follows: 128 has low seven bits of
  // zero, hence 0x80, and then 0x01 for the one left over.
  const TLengthCase cases[] = {
      {0, Bytes({0x00})},
      {127, Bytes({0x7F})},
      {128, Bytes({0x80, 0x01})},
      {16383, Bytes({0xFF, 0x7F})},
      {16384, Bytes({0x80, 0x80, 0x01})},
      {2097151, Bytes({0xFF, 0xFF, 0x7F})},
      {2097152, Bytes({0x80, 0x80, 0x80, 0x01})},
      {268435455, Bytes({0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Length);
    TMQTTBytes encoded;
    EncodeMQTTRemainingLength(c.Length, encoded);
    EXPECT_EQ(encoded, c.Encoded);

    // Decoding: a header byte, the length, and as many body bytes (kept small for big lengths by
    // scanning a prefix only: the scan then asks for more).
    TMQTTBytes packet{0x30};
    packet.insert(packet.end(), encoded.begin(), encoded.end());
    TMQTTPacketView view;
    if (c.Length <= 16384) {
      packet.resize(packet.size() + c.Length, 0xAA);
      // The five added to the bound make room for the header byte and a four-byte length.
      // view.Size counts those too: for 16384 it is 1 + 3 + 16384 = 16388, while the body is
      // 16384.
      ASSERT_TRUE(ScanMQTTPacket(packet, view, MQTTMaxRemainingLength + 5));
      EXPECT_EQ(view.Body.size(), c.Length);
      EXPECT_EQ(view.Size, packet.size());
    } else {
      // Only the header and the length are in the buffer here, so the scan must report an
      // incomplete packet, even for the largest length, and not refuse it.
      EXPECT_FALSE(ScanMQTTPacket(packet, view, MQTTMaxRemainingLength + 5));
    }
  }
  TMQTTBytes out;
  // 268435456 is 2^28, one more than four groups of seven bits can hold.
  EXPECT_EQ(ViolationText([&] { EncodeMQTTRemainingLength(268435456, out); }), "Remaining Size Length > 4");
}

TEST(MQTTPacket, MalformedAndOversizedLengthsAreRefusedWithoutReadingPastTheBuffer) {
  TMQTTPacketView view;
  // Five length bytes: the fourth still has its continuation bit.
  auto five = Bytes({0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  EXPECT_EQ(ViolationText([&] { ScanMQTTPacket(five, view); }), "Remainig Size Length > 4");
  // Known to be malformed as soon as the fourth byte is there.
  auto four = Bytes({0x30, 0x80, 0x80, 0x80, 0x80});
  EXPECT_EQ(ViolationText([&] { ScanMQTTPacket(four, view); }), "Remainig Size Length > 4");
  // Truncated: the length or the body is not all there yet.
  for (auto partial : {Bytes({0x30}), Bytes({0x30, 0x80}), Bytes({0x30, 0x80, 0x80}), Bytes({0x30, 0x05, 1, 2})}) {
    // Incomplete input is an ordinary false and no exception, so a reader can keep its bytes and
    // try again when more arrive. The last row declares five body bytes and has two.
    EXPECT_FALSE(ScanMQTTPacket(partial, view));
  }
  // A declared size beyond the bound is refused before its body arrives.
  auto huge = Bytes({0x30, 0xFF, 0xFF, 0xFF, 0x7F});
  // The five bytes declare a body of 268435455 against a bound of 1024. The bound has to be
  // checked before completeness, or the scan would just ask for more bytes.
  EXPECT_EQ(ViolationText([&] { ScanMQTTPacket(huge, view, 1024); }), "MQTT Packet Too Large");
  // The body may be read only within the buffer: a span cut short reports "incomplete".
  auto cut = Bytes({0x30, 0x03, 0x00, 0x01});
  EXPECT_FALSE(ScanMQTTPacket(std::span<const uint8_t>(cut), view));
}

TEST(MQTTPacket, PacketsSplitAcrossReadsAndJoinedInOneReadAreFramedExactly) {
  TMQTTPublication first{"a/b", TMQTTPublication::EncodeUTF8String("hello"), 1, true, false};
  // With 300 payload bytes the remaining length is 2 + 1 + 300 = 303, which takes two bytes, so
  // one of the split points falls inside a length field.
  TMQTTPublication second{"c", TMQTTBytes(300, 0x55), 0, false, false};
  TMQTTBytes stream = BuildMQTTPublish(first, 7);
  auto more = BuildMQTTPublish(second, 0);
  stream.insert(stream.end(), more.begin(), more.end());
  auto ping = BuildMQTTEmpty(mptPINGRESP);
  stream.insert(stream.end(), ping.begin(), ping.end());

  // Every split point: the bytes arrive in two reads, the framer takes whole packets only.
  for (size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE(split);
    TMQTTBytes buffer(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(split));
    std::vector<TMQTTPublication> got;
    int pings = 0;
    // Takes every whole packet at the front of the buffer and leaves an unfinished tail for the
    // next call. The first packet is 14 bytes long, so with a split at 20 the first call reads it
    // and keeps 6 bytes, and the second call reads the other two packets.
    auto drain = [&] {
      TMQTTPacketView view;
      size_t offset = 0;
      while (ScanMQTTPacket(std::span<const uint8_t>(buffer).subspan(offset), view)) {
        if (view.Type() == mptPUBLISH) {
          TMQTTPublication p;
          uint16_t id;
          ReadMQTTPublish(view, p, id);
          got.push_back(p);
        } else {
          ReadMQTTPingresp(view);
          ++pings;
        }
        // Size covers header, length and body, so the offset lands on the next packet's header
        // byte.
        offset += view.Size;
      }
      // Erased once, after the loop: erasing moves the remaining bytes to the front, which would
      // make the offset wrong while scanning goes on.
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    drain();
    buffer.insert(buffer.end(), stream.begin() + static_cast<std::ptrdiff_t>(split), stream.end());
    drain();
    // An assertion that stops the test, because the lines below index both publications.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].TopicName, "a/b");
    EXPECT_EQ(got[0].PayloadAsString(), "hello");
    EXPECT_TRUE(got[0].Retain);
    EXPECT_EQ(got[0].QoS, 1);
    EXPECT_EQ(got[1].Payload, second.Payload);
    EXPECT_EQ(pings, 1);
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(MQTTPacket, ConnectCarriesTheCredentialFlagsAsTheRulesSay) {
  struct TCase {
    std::string User, Password;
    uint8_t Flags;
    TMQTTBytes Tail;  // payload after the client identifier
  };
  // In the flags byte 0x02 is the clean session, 0x80 a user name and 0x40 a password, so all
  // three give 0xC2. A password without a user name is left out altogether: neither its flag nor
  // its field is sent.
  const TCase cases[] = {
      {"", "", 0x02, {}},
      {"u", "", 0x82, Bytes({0, 1, 'u'})},
      {"", "p", 0x02, {}},
      {"u", "pw", 0xC2, Bytes({0, 1, 'u', 0, 2, 'p', 'w'})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User + "/" + c.Password);
    auto packet = BuildMQTTConnect("XMV0", c.User, c.Password, 60, true);
    TMQTTBytes expected = Bytes({0x10, 0, 0, 4, 'M', 'Q', 'T', 'T', 4, c.Flags, 0, 60, 0, 4, 'X', 'M', 'V', '0'});
    expected.insert(expected.end(), c.Tail.begin(), c.Tail.end());
    // The length is filled in once the tail is known: 18 - 2 = 16 without credentials, 25 - 2 = 23
    // with both. One byte is enough as long as the result stays below 128.
    expected[1] = static_cast<uint8_t>(expected.size() - 2);
    EXPECT_EQ(packet, expected);
  }
  // Byte 9 is the flags byte; with no credentials and no clean session it has no bit set.
  EXPECT_EQ(BuildMQTTConnect("c", "", "", 60, false)[9], 0x00);
}

TEST(MQTTPacket, OutgoingPacketsHaveTheirFixedLayouts) {
  // The 12 is two identifier bytes plus, for each filter, a two-byte length, its text and a QoS
  // byte: 2 + 4 + 6. The low bits of 0x82 are fixed by the protocol.
  EXPECT_EQ(BuildMQTTSubscribe(1, {{"a", 0}, {"b/#", 2}}),
            Bytes({0x82, 12, 0, 1, 0, 1, 'a', 0, 0, 3, 'b', '/', '#', 2}));
  // UNSUBSCRIBE has no QoS byte, so the 255 given with the filter must not show up in the packet.
  EXPECT_EQ(BuildMQTTUnsubscribe(0x1234, {{"a", 255}}), Bytes({0xA2, 5, 0x12, 0x34, 0, 1, 'a'}));
  // At QoS 0 a publication carries no identifier, so the 5 passed in is dropped and the payload
  // follows the topic directly.
  EXPECT_EQ(BuildMQTTPublish({"t", Bytes({9}), 0, true, false}, 5), Bytes({0x31, 4, 0, 1, 't', 9}));
  // 0x3C is type 3 with the duplicate bit (8) and QoS 2 shifted left by one (4). The identifier
  // stands between topic and payload, high byte first.
  EXPECT_EQ(BuildMQTTPublish({"t", Bytes({9}), 2, false, true}, 0x0102), Bytes({0x3C, 6, 0, 1, 't', 1, 2, 9}));
  EXPECT_EQ(BuildMQTTAck(mptPUBACK, 3), Bytes({0x40, 2, 0, 3}));
  EXPECT_EQ(BuildMQTTAck(mptPUBREC, 3), Bytes({0x50, 2, 0, 3}));
  // PUBREL is the one acknowledgement of these four whose low header bits are not zero: the
  // protocol fixes them at 0010.
  EXPECT_EQ(BuildMQTTAck(mptPUBREL, 3), Bytes({0x62, 2, 0, 3}));
  EXPECT_EQ(BuildMQTTAck(mptPUBCOMP, 3), Bytes({0x70, 2, 0, 3}));
  EXPECT_EQ(BuildMQTTEmpty(mptPINGREQ), Bytes({0xC0, 0}));
  EXPECT_EQ(BuildMQTTEmpty(mptDISCONNECT), Bytes({0xE0, 0}));
  EXPECT_EQ(ViolationText([] { BuildMQTTPublish({"t", {}, 0, false, true}, 0); }), "MQTT-3.3.1-2 Violation");
  EXPECT_EQ(ViolationText([] { BuildMQTTSubscribe(1, {}); }), "MQTT-3.8.3-3 Violation");
  EXPECT_EQ(ViolationText([] { BuildMQTTUnsubscribe(1, {}); }), "MQTT-3.10.3-2 Violation");
  // A large payload gets a multi-byte length.
  auto big = BuildMQTTPublish({"t", TMQTTBytes(100 * 1024, 1), 1, false, false}, 1);
  TMQTTPacketView view;
  // Scanned with the default bound, which therefore has to admit this packet: 102405 bytes of
  // topic, identifier and payload, after a header byte and three length bytes.
  ASSERT_TRUE(ScanMQTTPacket(big, view));
  EXPECT_EQ(view.Size, big.size());
}

TEST(MQTTPacket, IncomingPacketChecksRaiseTheirTexts) {
  // The bytes are kept in a static so that they are still there when the lambda has returned. The
  // next call overwrites them, so read a view before asking for another.
  auto view = [](const TMQTTBytes& aBytes) {
    static TMQTTBytes keep;
    keep = aBytes;
    TMQTTPacketView v;
    // A different exception type on purpose of the check: a row with too few bytes leaves
    // ViolationText and fails the test, and cannot pass for a violation.
    if (!ScanMQTTPacket(keep, v)) throw std::logic_error("test packet incomplete");
    return v;
  };
  TMQTTPublication p;
  uint16_t id;
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] {
         // 0x36 has both QoS bits set, which makes a QoS of 3.
         ReadMQTTPublish(view(Bytes({0x36, 3, 0, 1, 't'})), p, id);
       },
       "MQTT-3.3.1-4 Violation"},
      {[&] {
         ReadMQTTPublish(view(Bytes({0x38, 3, 0, 1, 't'})), p, id);
       },
       "MQTT-3.3.1-2 Violation"},
      {[&] {
         ReadMQTTPublish(view(Bytes({0x30, 3, 0, 1, '+'})), p, id);
       },
       "MQTT-3.3.2-2 Violation"},
      {[&] {
         // The topic claims nine bytes where one is left in the body.
         ReadMQTTPublish(view(Bytes({0x30, 3, 0, 9, 't'})), p, id);
       },
       "Malformed MQTT Packet"},
      {[&] {
         // QoS 1 calls for a two-byte identifier after the topic, but the body ends there.
         ReadMQTTPublish(view(Bytes({0x32, 3, 0, 1, 't'})), p, id);
       },
       "Malformed MQTT Packet"},
      {[&] {
         ReadMQTTConnack(view(Bytes({0x21, 2, 0, 0})));
       },
       "Invalid CONNACK Reserved Field"},
      {[&] {
         ReadMQTTConnack(view(Bytes({0x20, 3, 0, 0, 0})));
       },
       "Invalid CONNACK Remaining Size"},
      {[&] {
         ReadMQTTAck(view(Bytes({0x41, 2, 0, 1})), mptPUBACK);
       },
       "Invalid PUBACK Reserved Field"},
      {[&] {
         ReadMQTTAck(view(Bytes({0x50, 3, 0, 1, 0})), mptPUBREC);
       },
       "Invalid PUBREC Remaining Size"},
      {[&] {
         ReadMQTTAck(view(Bytes({0x60, 2, 0, 1})), mptPUBREL);
       },
       "MQTT-3.6.1-1 Violation"},
      {[&] {
         // A well-formed PUBACK: only its type differs from the one the caller expects.
         ReadMQTTAck(view(Bytes({0x40, 2, 0, 1})), mptPUBCOMP);
       },
       "Packet is not a PUBCOMP packet"},
      {[&] {
         ReadMQTTAck(view(Bytes({0xB0, 1, 0})), mptUNSUBACK);
       },
       "Invalid UNSUBACK Remaining Size"},
      {[&] {
         std::vector<uint8_t> c;
         ReadMQTTSuback(view(Bytes({0x90, 1, 0})), c);
       },
       "Malformed MQTT Packet"},
      {[&] {
         ReadMQTTPingresp(view(Bytes({0xD0, 1, 0})));
       },
       "Invalid PINGRESP Remaining Size"},
  };
  for (const auto& [call, text] : cases) EXPECT_EQ(ViolationText(call), text);

  // 0x3B is type 3 with duplicate (8), QoS 1 (2) and retain (1). The seven body bytes are three of
  // topic, two of identifier and two of payload.
  ReadMQTTPublish(view(Bytes({0x3B, 7, 0, 1, 't', 0x12, 0x34, 'x', 'y'})), p, id);
  EXPECT_EQ(id, 0x1234);
  EXPECT_EQ(p.QoS, 1);
  EXPECT_TRUE(p.Duplicate);
  EXPECT_TRUE(p.Retain);
  EXPECT_EQ(p.PayloadAsString(), "xy");
}

TEST(MQTTPacket, TopicRulesAndMatching) {
  // A "+" must fill its whole level, and a "#" must fill its level and be the last one. The long
  // row is one byte more than a two-byte length prefix can express.
  const std::pair<std::string, std::string> filters[] = {
      {"", "MQTT-4.7.3-1 Violation"},
      {std::string(65536, 'a'), "MQTT-4.7.3-3 Violation"},
      {"a/b+/c", "MQTT-4.7.1-3 Violation"},
      {"a+", "MQTT-4.7.1-3 Violation"},
      {"a/#/b", "MQTT-4.7.1-2 Violation"},
      {"a#", "MQTT-4.7.1-2 Violation"},
      {"a/+/c", "(nothing raised)"},
      {"#", "(nothing raised)"},
      {"+", "(nothing raised)"},
      {"a/#", "(nothing raised)"},
  };
  // The failure message shows 20 characters at most, since one filter is 65536 long.
  for (const auto& [filter, text] : filters)
    EXPECT_EQ(ViolationText([&] { TMQTTClient::ValidateTopicFilter(filter); }), text) << filter.substr(0, 20);
  const std::pair<std::string, std::string> names[] = {
      {"", "MQTT-4.7.3-1 Violation"},
      {"a/+", "MQTT-3.3.2-2 Violation"},
      {"a/#", "MQTT-3.3.2-2 Violation"},
      {"KAVEX/10000000/full", "(nothing raised)"},
  };
  for (const auto& [name, text] : names)
    EXPECT_EQ(ViolationText([&] { TMQTTClient::ValidateTopicName(name); }), text) << name;

  struct TMatch {
    const char* Name;
    const char* Filter;
    bool Matches;
  };
  // "a/#" also matches its parent "a", and an empty level, as in "a//c", is a level that "+"
  // matches. Without a "#" the number of levels must agree.
  const TMatch matches[] = {
      {"a/b/c", "a/+/c", true}, {"a/b/c", "a/#", true},  {"a/b", "a/+/c", false}, {"a", "a/#", true},
      {"a/b/c", "#", true},     {"a/b/c", "a/b", false}, {"a/b", "a/b/c", false}, {"a/x/c", "a/b/c", false},
      {"a//c", "a/+/c", true},  {"a", "+", true},
  };
  for (const auto& m : matches)
    EXPECT_EQ(TMQTTClient::TopicNameMatchesTopicFilter(m.Name, m.Filter), m.Matches) << m.Name << " " << m.Filter;

  std::string sub;
  // Levels are counted from one, so 2 gives the middle part, and 4 is past the last of three and
  // returns false.
  ASSERT_TRUE(TMQTTClient::GetSubTopic("KAVEX/12345678/full", 2, sub));
  EXPECT_EQ(sub, "12345678");
  EXPECT_FALSE(TMQTTClient::GetSubTopic("KAVEX/12345678/full", 4, sub));
}

TEST(MQTTPacket, PacketIdentifiersRunFromOneTo65535AndSkipZero) {
  std::atomic<uint32_t> counter{0};
  EXPECT_EQ(NextMQTTPacketIdentifier(counter), 1);
  // Zero is not a valid packet identifier in MQTT, so 65535 must be followed by 1. The counter is
  // wider than the identifier and may hold values above 65535.
  counter = 65534;
  EXPECT_EQ(NextMQTTPacketIdentifier(counter), 65535);
  EXPECT_EQ(NextMQTTPacketIdentifier(counter), 1);
  counter = 0xFFFFFFFFu;  // the 32-bit counter itself wrapping
  EXPECT_EQ(NextMQTTPacketIdentifier(counter), 1);
}

TEST(MQTTPacket, ClientIdentifiersAndSettings) {
  auto id = TMQTTClient::NewClientID();
  // regex_match has to cover the whole string: three letters and 16 lower-case hex digits, 19
  // characters.
  EXPECT_TRUE(std::regex_match(id, std::regex("XMV[0-9a-f]{16}"))) << id;
  EXPECT_NE(id, TMQTTClient::NewClientID());

  TMQTTClient client(true, "127.0.0.1", 1, false, "u", "p", true);
  EXPECT_EQ(client.KeepAliveInterval(), 60);
  client.SetKeepAliveInterval(10);
  // An interval of 10 is raised to 15 instead of being refused.
  EXPECT_EQ(client.KeepAliveInterval(), 15);
  // 255 is the value reported while no CONNACK has come.
  EXPECT_EQ(client.MQTTConnackReturnCode(), 255);
  // The password is part of the text, so settings that differ only there have different
  // fingerprints.
  EXPECT_EQ(client.MQTTFingerprint(), "127.0.0.1:1 0 u:p 1");
  // Start() has not been called, so these checks run in the call itself and raise to the caller.
  // Each call breaks just one rule, so the order of the checks does not matter.
  EXPECT_EQ(ViolationText([&] { client.Subscribe("a", 3); }), "MQTT-3-8.3-4 Violation");
  EXPECT_EQ(ViolationText([&] { client.Publish("a", {}, 3, false); }), "MQTT-3.3.1-4 Violation");
  EXPECT_EQ(ViolationText([&] { client.Publish("a/+", {}, 0, false); }), "MQTT-3.3.2-2 Violation");
  EXPECT_EQ(ViolationText([&] { client.Subscribe("", 0); }), "MQTT-4.7.3-1 Violation");
}

}  // namespace
}  // namespace km
