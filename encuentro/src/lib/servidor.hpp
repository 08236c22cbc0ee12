#pragma once
// The configured server text as a WebSocket address, and where it points.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace encuentro {

inline constexpr std::uint16_t kPuertoEncuentro = 47801;

// "example.org" -> "wss://example.org/"; "localhost", IP addresses and any
// host with a port -> plain "ws://"; a typed ws/wss address is kept. The
// result always ends in exactly one "/".
std::string url_del_servidor(std::string_view servidor);

// The longest server text taken: a DNS name has at most 253 characters; a
// scheme, brackets and a port add a few.
inline constexpr std::size_t kLargoMaximoServidor = 300;

// True when the text (white space at its ends aside) names a server and
// nothing else: an optional "ws://" or "wss://", a host (a name, an IPv4
// address, an IPv6 address bare or in brackets) and an optional ":port",
// then at most trailing "/". A path, "?", "#", "@", "%", "\\", white space or
// any other character gives false, and so does a text longer than
// kLargoMaximoServidor: the account pages are opened under the server's
// host, and such a text would move them elsewhere on it or to another site.
bool servidor_sin_ruta(std::string_view servidor);

// False only when the server is this machine (localhost, 127.x.x.x, ::1).
bool servidor_es_remoto(std::string_view servidor);

// A ws/wss address taken apart for connecting.
struct DestinoWs {
  bool seguro = false;
  std::string host;  // without brackets
  std::uint16_t puerto = 0;
  std::string ruta;  // starts with "/"

  bool operator==(const DestinoWs&) const = default;
};

// None for anything that is not ws:// or wss://, a bad port, an empty host,
// or white space and control characters in the address (they would end up
// in the HTTP upgrade request).
std::optional<DestinoWs> leer_url_ws(std::string_view url);

}  // namespace encuentro
