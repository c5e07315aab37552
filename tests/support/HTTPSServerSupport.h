#pragma once
// TLS peers of the tests: a certificate authority of the test's own with a server certificate
// for 127.0.0.1 (made by the openssl CLI), and a server script run as a child process that
// prints "READY <port>" once it listens and stops when its standard input closes.
#include "platform/Process.h"
#include "tests/support/ReadyProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace km::test {

// ca.pem, server.pem and server.key in the folder; the server certificate names IP 127.0.0.1.
inline void MakeTestCertificates(const std::string& aFolder) {
  auto run = [](const std::vector<std::string>& aArgs) {
    auto result = RunProcess(aArgs, true);
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
  };
  std::string f = aFolder + "/";
  run({"openssl",
       "req",
       "-x509",
       "-newkey",
       "ec",
       "-pkeyopt",
       "ec_paramgen_curve:prime256v1",
       "-nodes",
       "-keyout",
       f + "ca.key",
       "-out",
       f + "ca.pem",
       "-days",
       "2",
       "-subj",
       "/CN=KavexMerovia Test CA",
       "-addext",
       "basicConstraints=critical,CA:TRUE",
       "-addext",
       "keyUsage=critical,keyCertSign,cRLSign"});
  run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       f + "server.key", "-out", f + "server.csr", "-subj", "/CN=127.0.0.1"});
  {
    std::ofstream extensions(f + "server.ext");
    extensions << "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n";
  }
  run({"openssl", "x509", "-req", "-in", f + "server.csr", "-CA", f + "ca.pem", "-CAkey", f + "ca.key",
       "-CAcreateserial", "-out", f + "server.pem", "-days", "2", "-extfile", f + "server.ext"});
}

// The server runs as long as this object; its port is what it announced.
class TReadyServerProcess {
 public:
  explicit TReadyServerProcess(std::vector<std::string> aArgs)
      : FProcess(std::move(aArgs), "server"), FPort(static_cast<uint16_t>(std::stoi(FProcess.Announced()))) {}

  uint16_t Port() const { return FPort; }
  std::string BaseAddress() const { return "https://127.0.0.1:" + std::to_string(FPort); }

 private:
  TReadyProcess FProcess;
  uint16_t FPort;
};

}  // namespace km::test
