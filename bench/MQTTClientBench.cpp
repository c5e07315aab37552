// Publishing through the MQTT client to a local mosquitto, against a baseline measured in the same
// run: a minimal publisher on a raw blocking socket that writes the same packets, one write each,
// and reads the acknowledgements back. Each iteration is one batch of publications, counted from
// the first Publish until the broker has acknowledged them all; a QoS 0 batch ends with one QoS 1
// publication whose PUBACK shows the broker has read the batch (otherwise one side would be timed
// into the socket buffers and the other would pay for the backlog).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/tcp.h>

#include "comm/MQTTClientUnit.h"
#include "tests/comm/MQTTTestSupport.h"

namespace {

using namespace km;

constexpr int Batch = 10000;
const TMQTTBytes Payload(64, 'x');

test::TMosquittoBroker& Broker() {
  static test::TMosquittoBroker broker;
  return broker;
}

bool BrokerAvailable(benchmark::State& aState) {
  if (test::MosquittoPresent()) return true;
  aState.SkipWithError("mosquitto is not installed");
  return false;
}

// The baseline publisher: connect, CONNECT/CONNACK, then plain writes and reads.
class TRawPublisher {
 public:
  explicit TRawPublisher(uint16_t aPort) {
    FFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(aPort);
    if (connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("raw publisher cannot connect");
    int one = 1;
    setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Write(BuildMQTTConnect(TMQTTClient::NewClientID(), "", "", 60, true));
    ReadPacket();
  }
  ~TRawPublisher() { close(FFd); }

  void Write(const TMQTTBytes& aPacket) {
    if (send(FFd, aPacket.data(), aPacket.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(aPacket.size()))
      throw std::runtime_error("raw publisher write failed");
  }
  uint8_t ReadPacket() {
    while (true) {
      TMQTTPacketView view;
      if (ScanMQTTPacket(std::span<const uint8_t>(FBuffer).subspan(FOffset), view)) {
        FOffset += view.Size;
        if (FOffset == FBuffer.size()) {
          FBuffer.clear();
          FOffset = 0;
        }
        return view.Type();
      }
      uint8_t chunk[65536];
      ssize_t n = recv(FFd, chunk, sizeof chunk, 0);
      if (n <= 0) throw std::runtime_error("raw publisher read failed");
      FBuffer.insert(FBuffer.end(), chunk, chunk + n);
    }
  }

 private:
  int FFd;
  TMQTTBytes FBuffer;
  size_t FOffset = 0;
};

void RawPublish(benchmark::State& aState, uint8_t aQoS) {
  if (!BrokerAvailable(aState)) return;
  TRawPublisher publisher(Broker().Port());
  uint16_t id = 0;
  for (auto _ : aState) {
    for (int i = 0; i < Batch; ++i) {
      id = static_cast<uint16_t>(id % 65535 + 1);
      publisher.Write(BuildMQTTPublish({"bench/raw", Payload, aQoS, false, false}, id));
    }
    if (aQoS == 0) {
      id = static_cast<uint16_t>(id % 65535 + 1);
      publisher.Write(BuildMQTTPublish({"bench/raw", Payload, 1, false, false}, id));
    }
    for (int i = 0; i < (aQoS == 1 ? Batch : 1); ++i)
      if (publisher.ReadPacket() != mptPUBACK) throw std::runtime_error("not a PUBACK");
  }
  aState.SetItemsProcessed(aState.iterations() * Batch);
}

void ClientPublish(benchmark::State& aState, uint8_t aQoS) {
  if (!BrokerAvailable(aState)) return;
  TMQTTClient client(true, "127.0.0.1", Broker().Port(), false, "", "", true);
  client.Start();
  if (!test::WaitUntil([&] { return client.MQTTConnected(); })) {
    aState.SkipWithError("client did not connect");
    return;
  }
  for (auto _ : aState) {
    for (int i = 0; i < Batch; ++i) client.Publish("bench/client", Payload, aQoS, false);
    if (aQoS == 0) client.Publish("bench/client", Payload, 1, false);
    // Sleeping a millisecond at a time, not spinning: a busy waiter takes CPU from the client and the
    // broker, where the baseline waits blocked in recv().
    while (client.OutstandingPublications() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  aState.SetItemsProcessed(aState.iterations() * Batch);
}

void BM_RawSocketPublishQoS0(benchmark::State& aState) { RawPublish(aState, 0); }
void BM_MQTTClientPublishQoS0(benchmark::State& aState) { ClientPublish(aState, 0); }
void BM_RawSocketPublishQoS1(benchmark::State& aState) { RawPublish(aState, 1); }
void BM_MQTTClientPublishQoS1(benchmark::State& aState) { ClientPublish(aState, 1); }

BENCHMARK(BM_RawSocketPublishQoS0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MQTTClientPublishQoS0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSocketPublishQoS1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MQTTClientPublishQoS1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
