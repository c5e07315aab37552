#pragma once
// Modbus TCP: a connected client, one read request over it, and the one-shot read that takes
// the link lock of its host and port. Every failure is a false result (or no client), never a
// raise.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Socket.h"

namespace km {

// One connection to a slave. Bytes that arrive after a reply was taken (a late answer to an
// earlier request) stay here and are skipped by the next read.
class TModbusTCPClient {
 public:
  explicit TModbusTCPClient(uint32_t aReadTimeoutMs) : FReadTimeoutMs(aReadTimeoutMs) {}
  bool Connected() const { return FSocket.IsOpen(); }

 private:
  friend std::unique_ptr<TModbusTCPClient> ConnectModbusTCP(const std::string&, uint16_t, uint32_t, uint32_t);
  friend bool ReadModbusTCP(TModbusTCPClient&, uint8_t, uint8_t, uint16_t, uint16_t, std::vector<uint8_t>&);

  TSocket FSocket;
  uint32_t FReadTimeoutMs;
  std::vector<uint8_t> FPending;
};

// A connected client, or nullptr when the connection failed.
std::unique_ptr<TModbusTCPClient> ConnectModbusTCP(const std::string& aHost, uint16_t aPort, uint32_t aConnectTimeoutMs,
                                                   uint32_t aReadTimeoutMs);
// Closes and frees the client; nothing when there is none.
void DisconnectModbusTCP(std::unique_ptr<TModbusTCPClient>& aClient);

// One request with the next transaction identifier, one attempt; the reply is gathered across
// segments until its MBAP length is complete, and frames with another transaction identifier
// or unit are passed over until the read time-out. Result contract of ReadModbusRTU (the byte
// count is not compared with the quantity). A broken connection or a stream out of step is
// closed.
bool ReadModbusTCP(TModbusTCPClient& aClient, uint8_t aUnitID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount,
                   std::vector<uint8_t>& aData);
// Under the link lock "TCP_" + host + ":" + port: connect (3000 ms each way), read, disconnect.
bool ReadModbusTCPOnce(const std::string& aHost, uint16_t aPort, uint8_t aUnitID, uint8_t aFunction, uint16_t aRegister,
                       uint16_t aCount, std::vector<uint8_t>& aData);

inline constexpr uint32_t ModbusTCPConnectTimeoutMs = 3000;
inline constexpr uint32_t ModbusTCPReadTimeoutMs = 3000;

}  // namespace km
