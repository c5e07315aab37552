// A Modbus slave for the tests, on the reference library: TCP on 127.0.0.1 (an ephemeral port)
// or RTU on a serial device. Holding register i holds 0x1000 + i, input register i 0x2000 + i;
// a read that touches the refused address gets exception 02. Prints "host:port" (TCP) or
// "ready" (RTU) on its first line once it listens; ends on SIGTERM.
#include <modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kRegisters = 1000;

int Usage() {
  std::fprintf(stderr, "usage: modbus-peer (--tcp | --rtu DEVICE) [--slave N] [--refuse ADDRESS]\n");
  return 2;
}

// Answers one request, refusing reads over the refused address.
void Answer(modbus_t* aContext, const uint8_t* aRequest, int aLength, modbus_mapping_t* aMapping, int aRefused) {
  const int offset = modbus_get_header_length(aContext);
  const uint8_t function = aRequest[offset];
  if ((function == 3 || function == 4) && aRefused >= 0 && aLength >= offset + 5) {
    const int address = aRequest[offset + 1] << 8 | aRequest[offset + 2];
    const int count = aRequest[offset + 3] << 8 | aRequest[offset + 4];
    if (aRefused >= address && aRefused < address + count) {
      modbus_reply_exception(aContext, aRequest, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
      return;
    }
  }
  modbus_reply(aContext, aRequest, aLength, aMapping);
}

}  // namespace

int main(int argc, char** argv) {
  bool tcp = false;
  std::string device;
  int slave = 1;
  int refused = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--tcp") {
      tcp = true;
    } else if (option == "--rtu" && i + 1 < argc) {
      device = argv[++i];
    } else if (option == "--slave" && i + 1 < argc) {
      slave = std::atoi(argv[++i]);
    } else if (option == "--refuse" && i + 1 < argc) {
      refused = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (tcp == !device.empty()) return Usage();

  modbus_mapping_t* mapping = modbus_mapping_new(0, 0, kRegisters, kRegisters);
  for (int i = 0; i < kRegisters; ++i) {
    mapping->tab_registers[i] = static_cast<uint16_t>(0x1000 + i);
    mapping->tab_input_registers[i] = static_cast<uint16_t>(0x2000 + i);
  }
  uint8_t request[MODBUS_MAX_ADU_LENGTH];

  if (tcp) {
    modbus_t* context = modbus_new_tcp("127.0.0.1", 0);
    const int server = modbus_tcp_listen(context, 1);
    if (server < 0) return 1;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("127.0.0.1:%u\n", ntohs(address.sin_port));
    std::fflush(stdout);
    int listening = server;
    for (;;) {
      const int connection = modbus_tcp_accept(context, &listening);
      if (connection < 0) continue;
      for (;;) {
        const int n = modbus_receive(context, request);
        if (n < 0) break;
        if (n > 0) Answer(context, request, n, mapping, refused);
      }
      close(connection);
    }
  }

  modbus_t* context = modbus_new_rtu(device.c_str(), 115200, 'N', 8, 1);
  if (context == nullptr || modbus_set_slave(context, slave) != 0 || modbus_connect(context) != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const int n = modbus_receive(context, request);
    if (n > 0) Answer(context, request, n, mapping, refused);
  }
}
