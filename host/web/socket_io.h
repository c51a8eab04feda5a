// The few socket calls the loopback server and its tests make, the same on POSIX systems and on
// Windows (Winsock, which httplib.h brings in and starts).
#pragma once

#include <httplib.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstddef>

namespace ruvex::net {

using Socket = socket_t;

#ifdef _WIN32
inline constexpr int kAddressInUse = WSAEADDRINUSE;
inline constexpr int kAddressUnavailable = WSAEADDRNOTAVAIL;
inline int lastError() {
  return WSAGetLastError();
}
inline void clearError() {
  WSASetLastError(0);
}
inline bool isTransient(int error) {
  return error == WSAEINTR || error == WSAEWOULDBLOCK;
}
inline int pollOne(Socket s, short events, int ms) {
  WSAPOLLFD p{s, events, 0};
  return ::WSAPoll(&p, 1, ms);
}
inline long long sendSome(Socket s, const char* bytes, size_t n) {
  return ::send(s, bytes, static_cast<int>(std::min<size_t>(n, 1 << 30)), 0);
}
inline long long recvSome(Socket s, char* into, size_t n) {
  return ::recv(s, into, static_cast<int>(std::min<size_t>(n, 1 << 30)), 0);
}
inline void closeSocket(Socket s) {
  ::closesocket(s);
}
inline void shutdownSending(Socket s) {
  ::shutdown(s, SD_SEND);
}
inline void shutdownBoth(Socket s) {
  ::shutdown(s, SD_BOTH);
}
// A listening socket never shares its port with another listener. Windows lets SO_REUSEADDR take
// over a port another program holds, so the exclusive option is set instead.
inline void keepPortToItself(Socket s) {
  BOOL yes = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}
#else
inline constexpr int kAddressInUse = EADDRINUSE;
inline constexpr int kAddressUnavailable = EADDRNOTAVAIL;
inline int lastError() {
  return errno;
}
inline void clearError() {
  errno = 0;
}
inline bool isTransient(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}
inline int pollOne(Socket s, short events, int ms) {
  pollfd p{s, events, 0};
  return ::poll(&p, 1, ms);
}
inline long long sendSome(Socket s, const char* bytes, size_t n) {
  return ::send(s, bytes, n, MSG_NOSIGNAL);
}
inline long long recvSome(Socket s, char* into, size_t n) {
  return ::recv(s, into, n, 0);
}
inline void closeSocket(Socket s) {
  ::close(s);
}
inline void shutdownSending(Socket s) {
  ::shutdown(s, SHUT_WR);
}
inline void shutdownBoth(Socket s) {
  ::shutdown(s, SHUT_RDWR);
}
// Without SO_REUSEPORT a port in use fails to bind; SO_REUSEADDR only lets a restarted server take
// back its port from connections still closing.
inline void keepPortToItself(Socket s) {
  int yes = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
#endif

}  // namespace ruvex::net
