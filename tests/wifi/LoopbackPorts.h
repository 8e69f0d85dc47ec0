#pragma once
// Free ports for the Wi-Fi bridge tests: the system picks one, the socket is closed again and the
// number is written into the settings.

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

namespace LoopbackPorts {

inline quint16 freeTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::Any, 0);
    return server.serverPort();
}

inline quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

} // namespace LoopbackPorts
