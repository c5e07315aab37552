/*
 * Sends a Modbus TCP read request and picks its reply out of the byte stream. FPending lives as
 * long as the client, so a frame cut off by one read's time-out can be completed by the next read
 * and taken out by its length. A time-out keeps the connection and these bytes, while a failed
 * send or receive or a malformed stream drops both. ReadModbusTCPOnce puts connecting, reading and
 * disconnecting under one lock.
 */
#include "comm/CommunicationModbusTCPUnit.h"

#include <poll.h>

#include <array>
#include <chrono>

#include "comm/ExchangeUtilityUnit.h"
#include "comm/ModbusFramingUnit.h"

namespace km {

std::unique_ptr<TModbusTCPClient> ConnectModbusTCP(const std::string& aHost, uint16_t aPort, uint32_t aConnectTimeoutMs,
                                                   uint32_t aReadTimeoutMs) {
  auto client = std::make_unique<TModbusTCPClient>(aReadTimeoutMs);
  if (!client->FSocket.ConnectTCP(aHost, aPort, aConnectTimeoutMs)) return nullptr;
  return client;
}

void DisconnectModbusTCP(std::unique_ptr<TModbusTCPClient>& aClient) { aClient.reset(); }

bool ReadModbusTCP(TModbusTCPClient& aClient, uint8_t aUnitID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount,
                   std::vector<uint8_t>& aData) {
  aData.clear();
  const uint16_t transaction = NextModbusTransactionID();
  if (!aClient.Connected()) return false;
  const std::array<uint8_t, 12> request = BuildModbusTCPRequest(transaction, 0, aUnitID, aFunction, aRegister, aCount);
  // The socket and the gathered bytes go together: a partial frame means nothing without the
  // connection that would have brought its rest.
  auto broken = [&aClient] {
    aClient.FSocket.Close();
    aClient.FPending.clear();
    return false;
  };
  if (!aClient.FSocket.Send(request, aClient.FReadTimeoutMs)) return broken();

  std::vector<uint8_t>& pending = aClient.FPending;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aClient.FReadTimeoutMs);
  std::array<uint8_t, 1024> chunk;
  for (;;) {
    // Judge every whole frame gathered; the stream stays in step as long as frames are taken
    // out by their own length.
    for (size_t length = ModbusTCPReplyLength(pending); length > 0 && pending.size() >= length;
         length = ModbusTCPReplyLength(pending)) {
      // Bytes 2 and 3 are the MBAP protocol identifier, which is 0 for Modbus. Another value means
      // the bytes do not begin at a frame, so their length field cannot be used to find the next
      // one.
      if (pending[2] != 0 || pending[3] != 0) return broken();
      // Judged before the erase, because the span points into pending.
      TModbusReply judged =
          JudgeModbusTCPReply(std::span<const uint8_t>(pending.data(), length), transaction, aUnitID, aFunction);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
      // A foreign or late frame is passed over: the reply to this request may still follow.
      if (const std::optional<bool> done = TakeModbusReply(std::move(judged), aData)) return *done;
    }
    // The length is known from the header, so an impossible one is refused without waiting for its
    // bytes.
    if (ModbusTCPReplyLength(pending) > ModbusTCPMaxReply) return broken();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The connection is kept here: a late reply is still in step, and the next read passes over it
    // by its transaction identifier.
    if (left.count() <= 0 || !WaitForSocket(aClient.FSocket.Handle(), POLLIN, static_cast<uint32_t>(left.count())))
      return false;
    const ssize_t n = aClient.FSocket.Receive(chunk);
    // Nothing to take is no failure; the deadline still bounds the loop.
    if (n == TSocket::ReceiveNothing) continue;
    if (n <= 0) return broken();
    pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
  }
}

bool ReadModbusTCPOnce(const std::string& aHost, uint16_t aPort, uint8_t aUnitID, uint8_t aFunction, uint16_t aRegister,
                       uint16_t aCount, std::vector<uint8_t>& aData) {
  aData.clear();
  // Host "plc" with port 502 gives the name "TCP_plc:502".
  TExchangeMutexLock lock("TCP_" + aHost + ":" + std::to_string(aPort));
  std::unique_ptr<TModbusTCPClient> client =
      ConnectModbusTCP(aHost, aPort, ModbusTCPConnectTimeoutMs, ModbusTCPReadTimeoutMs);
  if (!client) return false;
  const bool result = ReadModbusTCP(*client, aUnitID, aFunction, aRegister, aCount, aData);
  // Closed while the lock is still held, so the next holder does not meet this connection.
  DisconnectModbusTCP(client);
  return result;
}

}  // namespace km
