// The SMS encodings and the modem reply judge: exact PDUs checked by a small decoder of the test's
// own, the GSM 7-bit preparation, what text mode puts on the wire, and how replies are judged.
#include "notify/GSMClientUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace km {
namespace {

// What a decoded SMS-SUBMIT PDU holds.
struct TDecodedPDU {
  int FirstOctet = -1;
  int Reference = -1;  // TP-MR
  std::string Number;  // digits
  int TypeOfAddress = -1;
  int DataCoding = -1;
  int Validity = -1;
  bool Concatenated = false;
  int ConcatReference = -1, ConcatTotal = -1, ConcatSequence = -1;
  std::u16string Text;
};

// aPos moves past the two digits read, so the calls in DecodePDU must stand in the order of the
// fields. Fewer than two digits left is an error, not a short read.
int Octet(const std::string& aHex, size_t& aPos) {
  if (aPos + 2 > aHex.size()) throw std::runtime_error("PDU too short");
  int value = std::stoi(aHex.substr(aPos, 2), nullptr, 16);
  aPos += 2;
  return value;
}

// Reads the fields as TS 23.040 lays them out; throws when the PDU is inconsistent.
TDecodedPDU DecodePDU(const std::string& aHex) {
  // Checked before any conversion because std::stoi would quietly accept a leading space or sign
  // in a digit pair.
  for (char c : aHex)
    if (!isxdigit(static_cast<unsigned char>(c)) || islower(static_cast<unsigned char>(c)))
      throw std::runtime_error("not upper-case hexadecimal");
  TDecodedPDU pdu;
  size_t pos = 0;
  if (Octet(aHex, pos) != 0) throw std::runtime_error("service centre given");
  pdu.FirstOctet = Octet(aHex, pos);
  pdu.Reference = Octet(aHex, pos);
  // This counts digits, not octets: 0B means 11 digits, which fill 6 octets with one filler.
  const int digits = Octet(aHex, pos);
  pdu.TypeOfAddress = Octet(aHex, pos);
  // Each octet holds two digits in swapped order, and an odd count is filled up with F. For "21F3"
  // the loop runs (3 + 1) / 2 = 2 times: "21" gives 1 then 2, "F3" gives 3 and its F is skipped,
  // so the number is 123.
  for (int i = 0; i < (digits + 1) / 2; ++i) {
    std::string pair = aHex.substr(pos, 2);
    pos += 2;
    pdu.Number += pair[1];
    if (pair[0] != 'F') pdu.Number += pair[0];
  }
  // Catches a filler that does not agree with the count, such as a missing F for an odd number of
  // digits.
  if (static_cast<int>(pdu.Number.size()) != digits) throw std::runtime_error("address length");
  if (Octet(aHex, pos) != 0) throw std::runtime_error("protocol identifier");
  pdu.DataCoding = Octet(aHex, pos);
  pdu.Validity = Octet(aHex, pos);
  const int length = Octet(aHex, pos);
  // The length is in octets and must cover exactly what is left, two hexadecimal digits each, so
  // both a cut PDU and trailing digits are errors.
  if (aHex.size() - pos != static_cast<size_t>(2 * length)) throw std::runtime_error("user data length");
  int headerOctets = 0;
  // Bit 0x40 of the first octet announces a header before the text: 0x51 has it, 0x11 does not.
  // The one header accepted is the five-octet concatenation element with a one-octet reference.
  if (pdu.FirstOctet & 0x40) {
    const int headerLength = Octet(aHex, pos);
    if (headerLength != 5 || Octet(aHex, pos) != 0 || Octet(aHex, pos) != 3) throw std::runtime_error("header");
    pdu.Concatenated = true;
    pdu.ConcatReference = Octet(aHex, pos);
    pdu.ConcatTotal = Octet(aHex, pos);
    pdu.ConcatSequence = Octet(aHex, pos);
    // Five header octets plus the octet that gives their length; all six count towards the user
    // data length.
    headerOctets = 6;
  }
  if ((length - headerOctets) % 2 != 0) throw std::runtime_error("odd UCS2 length");
  for (int i = 0; i < (length - headerOctets) / 2; ++i) {
    // One code unit per four digits. Surrogate halves are appended as they come, so D83DDD25
    // becomes the two units of U+1F525.
    pdu.Text += static_cast<char16_t>(std::stoi(aHex.substr(pos, 4), nullptr, 16));
    pos += 4;
  }
  return pdu;
}

// Cyclic Cyrillic letters, one UTF-16 unit each, so aCount is also the length the builders see. A
// part of 67 units shifts the cycle by 67 % 32 = 3 letters, so neighbouring parts start
// differently and a swap or loss shows in the joined text.
std::u16string Units(size_t aCount) {
  std::u16string text;
  for (size_t i = 0; i < aCount; ++i) text += static_cast<char16_t>(u'А' + i % 32);
  return text;
}

TEST(GSMPDU, ExactPDUsOfSingleMessages) {
  struct TCase {
    std::string Number;
    std::u16string Text;
    std::string PDU;
  };
  // The first two cases differ only in the plus sign and expect the same PDU: the number is sent
  // as international (91) either way. The empty text still makes one PDU, with a length of 00.
  const TCase cases[] = {
      {"+123", u"A",
       "0011000391"
       "21F3"
       "00088F"
       "02"
       "0041"},
      {"123", u"A",
       "0011000391"
       "21F3"
       "00088F"
       "02"
       "0041"},
      {"+441234567890", u"Hi",
       "0011000C91"
       "442143658709"
       "00088F"
       "04"
       "00480069"},
      {"+79161234567", u"Тест",
       "0011000B91"
       "9761214365F7"
       "00088F"
       "08"
       "0422043504410442"},
      {"+123", u"",
       "0011000391"
       "21F3"
       "00088F"
       "00"},
      // A character outside the basic plane is two code units.
      {"+1", u"\U0001F525",
       "0011000191"
       "F1"
       "00088F"
       "04"
       "D83DDD25"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Number);
    const std::vector<std::string> pdus = TGSMClient::MakePDUs(c.Number, c.Text);
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(pdus[0], c.PDU);
    const TDecodedPDU decoded = DecodePDU(pdus[0]);
    EXPECT_EQ(decoded.FirstOctet, 0x11);
    EXPECT_EQ(decoded.TypeOfAddress, 0x91);
    EXPECT_EQ(decoded.DataCoding, 0x08);
    // As a relative validity period this is (143 + 1) * 5 = 720 minutes, that is 12 hours.
    EXPECT_EQ(decoded.Validity, 0x8F);
    EXPECT_FALSE(decoded.Concatenated);
    EXPECT_EQ(decoded.Text, c.Text);
  }
}

TEST(GSMPDU, LengthsDecideBetweenOneMessageAndParts) {
  struct TCase {
    size_t Units;
    size_t Parts;
    std::string FirstLength, LastLength;
  };
  // A user data field holds 140 octets (8C): 70 units alone, or 67 units behind the 6-octet
  // header. So 71 units split into 67 and 4, the last part being 6 + 8 = 14 octets (0E), and 135
  // leave one unit for a third part, 6 + 2 = 8 octets. The total is a single octet, hence the
  // limit of 255 parts.
  const TCase cases[] = {
      {70, 1, "8C", "8C"},      {71, 2, "8C", "0E"},      {134, 2, "8C", "8C"},
      {135, 3, "8C", "08"},     {17085, 255, "8C", "8C"}, {17086, 255, "8C", "8C"},  // cut to 255 parts of 67
      {40000, 255, "8C", "8C"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Units);
    const std::u16string text = Units(c.Units);
    const std::vector<std::string> pdus = TGSMClient::MakePDUs("+79161234567", text);
    ASSERT_EQ(pdus.size(), c.Parts);
    // The UDL octet follows the 28 hexadecimal digits before it (11-digit number).
    EXPECT_EQ(pdus.front().substr(28, 2), c.FirstLength);
    // The offset 28 is 10 digits up to the type of address, 12 for the number with its filler, and
    // 6 for protocol, coding and validity.
    EXPECT_EQ(pdus.back().substr(28, 2), c.LastLength);
    std::u16string joined;
    std::set<int> references;
    for (size_t i = 0; i < pdus.size(); ++i) {
      const TDecodedPDU decoded = DecodePDU(pdus[i]);
      EXPECT_EQ(decoded.Number, "79161234567");
      if (c.Parts == 1) {
        EXPECT_EQ(decoded.FirstOctet, 0x11);
        EXPECT_FALSE(decoded.Concatenated);
      } else {
        EXPECT_EQ(decoded.FirstOctet, 0x51);
        // The message reference counts from 0 but the sequence number from 1, so the first part
        // carries 0 and 1.
        EXPECT_EQ(decoded.Reference, static_cast<int>(i));
        EXPECT_EQ(decoded.ConcatSequence, static_cast<int>(i + 1));
        EXPECT_EQ(decoded.ConcatTotal, static_cast<int>(c.Parts));
        references.insert(decoded.ConcatReference);
      }
      joined += decoded.Text;
    }
    if (c.Parts > 1) {
      EXPECT_EQ(references.size(), 1u) << "one reference for the whole text";
    }
    // substr stops at the end of shorter texts, so only the cases of 17086 and 40000 units are
    // really cut here, to 255 * 67 units.
    EXPECT_EQ(joined, text.substr(0, 17085));
  }
}

TEST(GSMPDU, PartsOfOneTextShareAReferenceThatVariesBetweenTexts) {
  std::set<int> references;
  // 71 units is the shortest text that gets a concatenation header. The reference is one octet, so
  // two texts may share one by chance; the test asks only that 40 texts do not all do so.
  for (int i = 0; i < 40; ++i) references.insert(DecodePDU(TGSMClient::MakePDUs("+1", Units(71))[0]).ConcatReference);
  EXPECT_GT(references.size(), 1u);
}

TEST(GSMPDU, SingleAndPartBuildersRefuseTextsBeyondTheirLimit) {
  EXPECT_THROW(TGSMClient::MakeSinglePDU("+1", Units(71)), EGSMException);
  EXPECT_NO_THROW(TGSMClient::MakeSinglePDU("+1", Units(70)));
  // 68 units need 6 + 136 = 142 octets, two more than fit, just as 71 units do without a header.
  EXPECT_THROW(TGSMClient::MakePartPDU("+1", Units(68), 1, 2, 7, 0), EGSMException);
  // The call gives the part number before the total, while the header carries reference, total,
  // part: AB, 03, 02. The last argument is the message reference, the 01 after 51.
  EXPECT_EQ(TGSMClient::MakePartPDU("+123", u"A", 2, 3, 0xAB, 1),
            "0051010391"
            "21F3"
            "00088F"
            "08"
            "050003AB0302"
            "0041");
}

TEST(GSMText, PreparationNormalisesTransliteratesFiltersAndEscapes) {
  // Kept apart and joined with + because a hexadecimal escape takes in every hex digit after it:
  // "\x1Be" would be one escape, not ESC and an e.
  const std::string esc = "\x1B";
  struct TCase {
    std::string Text, Prepared;
  };
  const TCase cases[] = {
      {"Температура 25°C, CO₂ 400 ppm м³", "Temperatura 25C, CO2 400 ppm m3"},
      {"съезд", "sezd"},
      {"Щука", "Schuka"},
      {"ЁЖИК ёжик Ъ", "EZhIK ezhik "},
      {"a[b]", "a" + esc + "<b" + esc + ">"},
      {"10€", "10" + esc + "e"},
      {"a`b", "ab"},
      {"{x}|\\^~", esc + "(x" + esc + ")" + esc + "@" + esc + "/" + esc + "\x14" + esc + "="},
      {"ᴬᵇ₉ⁿ", "Ab9n"},
      {"¤§\r\n\t", "¤§\r\n"},
      {"\x1B", "\x1B"},
      {"日本", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(TGSMClient::PrepareGSM7Text(c.Text), c.Prepared) << c.Text;
}

// Text mode ends the message at Ctrl-Z and cancels it at ESC, and a CR makes the modem prompt in
// the middle: none of them may reach the wire from the text.
TEST(GSMText, TextModeBytesCarryNoCharacterThatCancelsOrCutsTheMessage) {
  struct TCase {
    std::string Text, Bytes;
  };
  // Extension characters, which the preparation turns into ESC pairs, must come out as plain
  // substitutes here. The currency and section signs become one byte each; their literals are
  // split so that the digit after them is not read as part of the escape.
  const TCase cases[] = {
      {"a[b]", "a(b)"},
      {"{x}", "(x)"},
      {"10€", "10EUR"},
      {"a|b\\c", "a/b/c"},
      {"~^", "-"},
      // A form feed never passes the filter, so its escape is never used.
      {"line1\r\nline2\rline3\fline4", "line1\nline2\nline3line4"},
      {"¤5 §2",
       "\xA4"
       "5 \xA7"
       "2"},
      {"Склад: T 25,5 (>30!!)", "Sklad: T 25,5 (>30!!)"},
      {"\x1B\x1A\x1Bq", "q"},
  };
  for (const TCase& c : cases) {
    const std::string bytes = TGSMClient::TextModeBytes(TGSMClient::PrepareGSM7Text(c.Text));
    EXPECT_EQ(bytes, c.Bytes) << c.Text;
    EXPECT_EQ(bytes.find_first_of(std::string("\x1A\x1B\r", 3)), std::string::npos) << c.Text;
  }
}

TEST(ModemReply, JudgedByWholeFinalLines) {
  using enum TModemReplyState;
  struct TCase {
    std::string Reply;
    TModemReplyState State;
  };
  // A final line counts as a whole: "BOOK" and a quoted "TOKEN OK" are no OK, and a result line
  // such as +CMGS alone leaves the reply unfinished. OK is accepted without its line end, a prompt
  // only with nothing after it, and an ERROR outweighs a later OK.
  const TCase cases[] = {
      {"", mrNone},
      {"\r\nOK\r\n", mrOK},
      {"ATE0\r\r\nOK\r\n", mrOK},
      {"\r\nO", mrNone},
      {"\r\nOK", mrOK},
      {"\r\n+CMGS: 12\r\n\r\nOK\r\n", mrOK},
      {"\r\n+CMGS: 12\r\n", mrNone},
      {"\r\nERROR\r\n", mrError},
      {"\r\n+CMS ERROR: 500\r\n", mrError},
      {"\r\n+CME ERROR: 10\r\n", mrError},
      {"\r\n> ", mrPrompt},
      {">", mrPrompt},
      {"\r\n+CUSD: 0,\"TOKEN OK\"\r\n", mrNone},
      {"\r\nBOOK\r\n", mrNone},
      {"\r\n> x\r\n", mrNone},
      {"\r\nERROR\r\n\r\nOK\r\n", mrError},
  };
  for (const TCase& c : cases) EXPECT_EQ(JudgeModemReply(c.Reply), c.State) << c.Reply;
}

TEST(ModemReply, SignalAndRegistrationNumbers) {
  int32_t value = -1;
  EXPECT_TRUE(ParseSignalQualityReply("\r\n+CSQ: 31,0\r\n\r\nOK\r\n", value));
  EXPECT_EQ(value, 31);
  EXPECT_TRUE(ParseSignalQualityReply("+CSQ: 99,99", value));
  // 99 is the modem's code for an unknown signal; the parser hands it on as a value and leaves its
  // meaning to the caller.
  EXPECT_EQ(value, 99);
  EXPECT_FALSE(ParseSignalQualityReply("+CSQ: 31", value));
  EXPECT_FALSE(ParseSignalQualityReply("+CSQ: ,1", value));
  // The number does not fit int32_t and must be refused rather than wrapped or clamped.
  EXPECT_FALSE(ParseSignalQualityReply("+CSQ: 99999999999,0", value));
  EXPECT_TRUE(ParseRegistrationReply("\r\n+CREG: 0,5\r\n\r\nOK\r\n", value));
  EXPECT_EQ(value, 5);
  // Registration takes the number after the comma, unlike signal quality, which takes the one
  // before it. The first +CREG here has no such pair, so the second one supplies the 1.
  EXPECT_TRUE(ParseRegistrationReply("+CREG: 1 +CREG: 2,1", value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(ParseRegistrationReply("+CREG: 0", value));
}

}  // namespace
}  // namespace km
