// The baseline of the TCP server benchmark: a plain line-echo server on Qt's network module (one
// event loop, each complete line written back as it is). It prints its port, then serves until
// it is ended. Only the benchmark starts it; it is no part of the product.
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 1;
  QObject::connect(&server, &QTcpServer::newConnection, [&server] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        while (socket->canReadLine()) socket->write(socket->readLine());
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  std::printf("%u\n", static_cast<unsigned>(server.serverPort()));
  std::fflush(stdout);
  return app.exec();
}
