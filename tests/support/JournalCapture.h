#pragma once
// The global journal for the object's life, keeping the texts of its entries as they are queued
// (database or not), for the tests that read what a piece journalled.
#include "model/JournalUnit.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace km::test {

class TJournalCapture {
 public:
  TJournalCapture() {
    Journal = std::make_unique<TJournal>();
    Journal->SetJournalSink([this](const TJournalEntry& aEntry) {
      std::lock_guard lock(FLock);
      FTexts.push_back(aEntry.Text);
    });
  }
  ~TJournalCapture() { Journal.reset(); }
  TJournalCapture(const TJournalCapture&) = delete;
  TJournalCapture& operator=(const TJournalCapture&) = delete;

  std::vector<std::string> Texts() const {
    std::lock_guard lock(FLock);
    return FTexts;
  }
  // Entries of exactly that text.
  size_t Count(const std::string& aText) const {
    std::lock_guard lock(FLock);
    return static_cast<size_t>(std::count(FTexts.begin(), FTexts.end(), aText));
  }
  // Entries whose text holds aPart.
  size_t CountContaining(const std::string& aPart) const {
    std::lock_guard lock(FLock);
    return static_cast<size_t>(std::count_if(FTexts.begin(), FTexts.end(), [&](const std::string& aText) {
      return aText.find(aPart) != std::string::npos;
    }));
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FTexts;
};

}  // namespace km::test
