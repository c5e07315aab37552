/*
 * Checks how reads, writes and commands are split into exchanges on a link, whether the link's
 * lock is held meanwhile, and where the pauses fall. The routines under test call Exchange on a
 * recording link, which logs the request together with the state of the lock and then answers from
 * a test's own function or from a pattern made of the address. The tests compare that log, the
 * returned data and the recorded pauses with worked values. After a transfer, complete or broken
 * off, the lock file must be free again.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "CommTestSupport.h"
#include "TerminalSection.h"
#include "comm/KavexLinkUnit.h"

namespace km {
namespace {

using test::LockFileIsFree;
using test::Pattern;
using test::TPauseRecorder;
using test::TPrivateLockFolder;

using TBytes = std::vector<uint8_t>;
using enum TKavexReplyKind;

// One request as the link saw it. Data is a copy because the request holds just a pointer, and the
// defaulted comparison lets a test check a whole sequence, lock state included, in one
// expectation.
struct TSeen {
  TKavexReplyKind Kind;
  uint8_t Code;
  uint32_t Address;
  uint16_t Count;
  TBytes Data;
  bool LockHeld;
  bool operator==(const TSeen&) const = default;
};

// A link that answers from a memory image and records what the shared routines asked of it.
class TRecordingLink final : public IKavexLink {
 public:
  TRecordingLink(uint32_t aBlockSize, uint32_t aPauseMs) : FBlockSize(aBlockSize), FPauseMs(aPauseMs) {}
  std::string LinkKey() const override { return "TEST_link:1"; }
  uint32_t BlockSize() const override { return FBlockSize; }
  uint32_t PauseAfterBlockMs() const override { return FPauseMs; }
  bool Exchange(const TKavexRequest& aRequest, std::vector<uint8_t>& aData) override {
    // For a read, Count is the number of bytes wanted, not bytes supplied, so nothing may be
    // copied from Data, which can be null.
    const size_t dataBytes = aRequest.Kind == rkRead ? 0 : aRequest.Count;
    Seen.push_back({aRequest.Kind, aRequest.Code, aRequest.Address, aRequest.Count,
                    TBytes(aRequest.Data, aRequest.Data + dataBytes), !LockFileIsFree(LinkKey())});
    // The request is logged before this point, so an exchange that Answer refuses still shows up
    // in Seen.
    if (Answer) return Answer(aRequest, aData);
    aData.clear();
    if (aRequest.Kind == rkRead)
      for (uint16_t i = 0; i < aRequest.Count; ++i) aData.push_back(static_cast<uint8_t>(aRequest.Address + i));
    return true;
  }

  std::vector<TSeen> Seen;
  std::function<bool(const TKavexRequest&, std::vector<uint8_t>&)> Answer;

 private:
  uint32_t FBlockSize, FPauseMs;
};

class KavexLink : public ::testing::Test {
 protected:
  TPrivateLockFolder FLocks;
  TPauseRecorder FPauses;
};

TEST_F(KavexLink, ReadsGoOutInBlocksUnderTheLockWithTheLinksPauses) {
  TRecordingLink link(128, 500);
  TBytes buffer(300);
  ASSERT_TRUE(ReadKavex(link, 'I', 0x10, buffer.data(), 300));
  // 300 bytes in blocks of 128 give 128 + 128 + 44, and each address moves on by the block before
  // it: 0x10, 0x90, 0x110.
  EXPECT_EQ(link.Seen,
            (std::vector<TSeen>{
                {rkRead, 2, 0x10, 128, {}, true}, {rkRead, 2, 0x90, 128, {}, true}, {rkRead, 2, 0x110, 44, {}, true}}));
  for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], static_cast<uint8_t>(0x10 + i)) << i;
  // After each full block and after the whole transfer; none after the remainder.
  EXPECT_EQ(FPauses.Pauses(), (std::vector<uint32_t>{500, 500, 500}));
  EXPECT_TRUE(LockFileIsFree(link.LinkKey()));
}

TEST_F(KavexLink, WritesCarryTheirSlicesAndALinkWithoutPauseNeverPauses) {
  TRecordingLink link(1024, 0);
  const TBytes data = Pattern(1100, 4);
  ASSERT_TRUE(WriteKavex(link, 'F', 0xFFFFFF00, data.data(), 1100));
  ASSERT_EQ(link.Seen.size(), 2u);
  EXPECT_EQ(link.Seen[0], (TSeen{rkWrite, 1, 0xFFFFFF00, 1024, TBytes(data.begin(), data.begin() + 1024), true}));
  // The address wraps at 32 bits: 0xFFFFFF00 + 1024 gives 0x300. The remainder is 1100 - 1024 = 76
  // bytes.
  EXPECT_EQ(link.Seen[1], (TSeen{rkWrite, 1, 0x300, 76, TBytes(data.begin() + 1024, data.end()), true}));
  EXPECT_TRUE(FPauses.Pauses().empty());
}

TEST_F(KavexLink, AFailedOrMisSizedBlockEndsTheTransferWithoutTheClosingPause) {
  struct TCase {
    const char* Name;
    std::function<bool(const TKavexRequest&, std::vector<uint8_t>&)> Answer;
  };
  // Each answer serves the block at address 0 properly and spoils the next one, at address 64. Of
  // the four blocks that 200 bytes would need, two are therefore requested, and one pause of 500
  // is recorded. A reply of the wrong size must fail even though Exchange returned true.
  const TCase cases[] = {
      {"refused",
       [](const TKavexRequest& r, TBytes& d) {
         d.assign(r.Count, 7);
         return r.Address == 0;
       }},
      {"one byte short",
       [](const TKavexRequest& r, TBytes& d) {
         d.assign(r.Address == 0 ? r.Count : r.Count - 1, 7);
         return true;
       }},
      {"one byte long",
       [](const TKavexRequest& r, TBytes& d) {
         d.assign(r.Address == 0 ? r.Count : r.Count + 1, 7);
         return true;
       }},
  };
  for (const TCase& c : cases) {
    TRecordingLink link(64, 500);
    link.Answer = c.Answer;
    FPauses.Clear();
    TBytes buffer(200);
    EXPECT_FALSE(ReadKavex(link, 'R', 0, buffer.data(), 200)) << c.Name;
    EXPECT_EQ(link.Seen.size(), 2u) << c.Name;
    EXPECT_EQ(FPauses.Pauses(), std::vector<uint32_t>{500}) << c.Name;  // only after the first block
    EXPECT_TRUE(LockFileIsFree(link.LinkKey())) << c.Name;
  }
}

// Unknown memory letters (lower case included), a zero length, a null buffer and a command longer
// than its buffer are refused before any exchange or pause takes place.
TEST_F(KavexLink, RequestsTheProtocolCannotCarryFailBeforeTheLink) {
  TRecordingLink link(128, 500);
  TBytes buffer(8);
  EXPECT_FALSE(ReadKavex(link, 'P', 0, buffer.data(), 8));
  EXPECT_FALSE(WriteKavex(link, 'D', 0, buffer.data(), 8));
  EXPECT_FALSE(ReadKavex(link, 'r', 0, buffer.data(), 8));
  EXPECT_FALSE(ReadKavex(link, 'R', 0, buffer.data(), 0));
  EXPECT_FALSE(ReadKavex(link, 'R', 0, nullptr, 8));
  EXPECT_FALSE(WriteKavex(link, 'R', 0, nullptr, 8));
  uint16_t length = 9;
  std::array<uint8_t, 8> data{};
  EXPECT_FALSE(CommandKavex(link, 0x41, length, data));  // more data than the buffer holds
  EXPECT_TRUE(link.Seen.empty());
  EXPECT_TRUE(FPauses.Pauses().empty());
}

TEST_F(KavexLink, CommandsAreOneExchangeAndTheirRepliesAreCutToTheBuffer) {
  TRecordingLink link(128, 500);
  link.Answer = [](const TKavexRequest&, TBytes& aData) {
    aData.clear();
    for (int i = 0; i < 300; ++i) aData.push_back(static_cast<uint8_t>(i));
    return true;
  };
  std::array<uint8_t, KavexCommandBufferSize> data{};
  data[0] = 0xA5;
  data[1] = 0x5A;
  // The length works both ways: it goes in as the number of data bytes to send and comes back as
  // the number of reply bytes stored, here 300 cut to the buffer size.
  uint16_t length = 2;
  ASSERT_TRUE(CommandKavex(link, 0x41, length, data));
  EXPECT_EQ(link.Seen, (std::vector<TSeen>{{rkCommand, 0x41, 0, 2, {0xA5, 0x5A}, true}}));
  EXPECT_EQ(length, KavexCommandBufferSize);
  EXPECT_EQ(data[255], 255);
  EXPECT_TRUE(FPauses.Pauses().empty());  // a command has no settling pause
}

TEST_F(KavexLink, IdentificationIsTheCommandReadAsText) {
  TRecordingLink link(128, 500);
  link.Answer = [](const TKavexRequest&, TBytes& aData) {
    aData = {0xC4, 0xCE, 0xCB, 0xCC, 0, 'r', '3', '.', '1', '5'};
    return true;
  };
  std::string text = "stale";
  // std::ref makes the bound command use this very link, so its log can be checked below.
  ASSERT_TRUE(IDReadKavex(std::bind_front(CommandKavex, std::ref(link)), text));
  EXPECT_EQ(text, "ДОЛМ r3.15");
  EXPECT_EQ(link.Seen, (std::vector<TSeen>{{rkCommand, KavexIdentificationCommand, 0, 0, {}, true}}));
  link.Answer = [](const TKavexRequest&, TBytes&) { return false; };
  // A failed identification must clear the text, or the caller would go on showing the previous
  // instrument's name.
  EXPECT_FALSE(IDReadKavex(std::bind_front(CommandKavex, std::ref(link)), text));
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace km
