#pragma once
// JSON text written straight into a string, byte for byte as a JSON tree of the same values would
// dump compactly (UTF-8 kept, a byte sequence that is not UTF-8 replaced rather than failing).
#include <cstdint>
#include <string>

namespace km {

// The live documents (the TCP server's LIST and DATA, the MQTT export) are asked for many times a
// second, each under the device monitor: they are written straight into the text rather than
// through a tree.
class TDocumentWriter {
 public:
  explicit TDocumentWriter(std::string& aOut) : FOut(aOut) {}
  void Open(char aBracket) {
    FOut += aBracket;
    FFirst = true;
  }
  void Close(char aBracket) {
    FOut += aBracket;
    FFirst = false;
  }
  // The key of the next member of the open object.
  TDocumentWriter& Key(const char* aKey) {
    Separate();
    FOut += '"';
    FOut += aKey;
    FOut += "\":";
    FFirst = true;  // the value follows without a comma
    return *this;
  }
  // The next element of the open array: its value follows.
  TDocumentWriter& Element() {
    Separate();
    FFirst = true;
    return *this;
  }
  void String(const std::string& aText);
  void Unsigned(uint64_t aValue) { Number(std::to_string(aValue)); }
  void Integer(int64_t aValue) { Number(std::to_string(aValue)); }
  void Double(double aValue);
  void True() { Number("true"); }

 private:
  void Separate() {
    if (!FFirst) FOut += ',';
  }
  void Number(const std::string& aText) {
    FOut += aText;
    FFirst = false;
  }
  // Well-formed UTF-8 with nothing the dump escapes (controls, quote, backslash).
  static bool PlainText(const std::string& aText);

  std::string& FOut;
  bool FFirst = true;
};

}  // namespace km
