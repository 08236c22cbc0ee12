#include "lib/servidor.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "texto/espacios.hpp"
#include "texto/puerto.hpp"

namespace encuentro {

namespace {

bool es_ipv4(const std::string& t, in_addr* a = nullptr) {
  in_addr tmp;
  return inet_pton(AF_INET, t.c_str(), a ? a : &tmp) == 1;
}

bool es_ipv6(const std::string& t, in6_addr* a = nullptr) {
  in6_addr tmp;
  return inet_pton(AF_INET6, t.c_str(), a ? a : &tmp) == 1;
}

// "[::1]" -> "::1" when what is inside reads as IPv6.
std::optional<std::string> ipv6_entre_corchetes(std::string_view t) {
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  std::string dentro(t.substr(1, t.size() - 2));
  if (!es_ipv6(dentro)) return std::nullopt;
  return dentro;
}

// An IPv6 host goes inside brackets so the port after it stays readable.
std::string host_en_url(const std::string& host) { return es_ipv6(host) ? "[" + host + "]" : host; }

bool empieza(std::string_view t, std::string_view p) { return t.substr(0, p.size()) == p; }

}  // namespace

std::string url_del_servidor(std::string_view servidor) {
  std::string_view t = nucleo::recortar_espacios(servidor);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  std::string texto(t);
  if (empieza(texto, "ws://") || empieza(texto, "wss://")) return texto + "/";

  // An address such as "::1" or "fe80::1:80" cannot carry a port without
  // brackets, so a text that reads whole as IPv6 is a host alone.
  std::optional<std::string> ip6 = es_ipv6(texto) ? std::optional(texto) : ipv6_entre_corchetes(texto);
  if (ip6) return "ws://[" + *ip6 + "]:" + std::to_string(kPuertoEncuentro) + "/";

  auto dos_puntos = texto.rfind(':');
  if (dos_puntos != std::string::npos) {
    if (auto puerto = nucleo::leer_puerto_escrito(std::string_view(texto).substr(dos_puntos + 1))) {
      return "ws://" + host_en_url(texto.substr(0, dos_puntos)) + ":" + std::string(*puerto) + "/";
    }
  }
  if (texto == "localhost" || es_ipv4(texto)) {
    return "ws://" + texto + ":" + std::to_string(kPuertoEncuentro) + "/";
  }
  return "wss://" + texto + "/";
}

bool servidor_sin_ruta(std::string_view servidor) {
  std::string_view t = nucleo::recortar_espacios(servidor);
  if (t.size() > kLargoMaximoServidor) return false;
  if (empieza(t, "ws://")) {
    t.remove_prefix(5);
  } else if (empieza(t, "wss://")) {
    t.remove_prefix(6);
  }
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (t.empty()) return false;
  for (char c : t) {
    bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letra && c != '.' && c != '-' && c != '_' && c != ':' && c != '[' && c != ']' && c != '+') return false;
  }
  // Brackets only around a whole IPv6 address, then at most ":port".
  if (t.find_first_of("[]") != std::string_view::npos) {
    const auto cierre = t.find(']');
    if (cierre == std::string_view::npos || !ipv6_entre_corchetes(t.substr(0, cierre + 1))) return false;
    const std::string_view resto = t.substr(cierre + 1);
    return resto.empty() || (resto.front() == ':' && nucleo::leer_puerto_escrito(resto.substr(1)).has_value());
  }
  // A "+" only as the sign of a port.
  auto mas = t.find('+');
  if (mas != std::string_view::npos && (mas == 0 || t[mas - 1] != ':' || t.find('+', mas + 1) != std::string_view::npos))
    return false;
  return t.front() != ':' || es_ipv6(std::string(t));
}

std::optional<DestinoWs> leer_url_ws(std::string_view url) {
  DestinoWs d;
  if (empieza(url, "ws://")) {
    url.remove_prefix(5);
  } else if (empieza(url, "wss://")) {
    d.seguro = true;
    url.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
  }
  auto barra = url.find('/');
  std::string_view autoridad = url.substr(0, barra);
  d.ruta = barra == std::string_view::npos ? "/" : std::string(url.substr(barra));

  std::string_view puerto;
  if (!autoridad.empty() && autoridad.front() == '[') {
    auto cierre = autoridad.find(']');
    if (cierre == std::string_view::npos) return std::nullopt;
    d.host = std::string(autoridad.substr(1, cierre - 1));
    std::string_view resto = autoridad.substr(cierre + 1);
    if (!resto.empty()) {
      if (resto.front() != ':') return std::nullopt;
      puerto = resto.substr(1);
      if (puerto.empty()) return std::nullopt;
    }
  } else if (es_ipv6(std::string(autoridad))) {
    d.host = std::string(autoridad);
  } else {
    auto dos_puntos = autoridad.rfind(':');
    d.host = std::string(autoridad.substr(0, dos_puntos));
    if (dos_puntos != std::string_view::npos) {
      puerto = autoridad.substr(dos_puntos + 1);
      if (puerto.empty()) return std::nullopt;
    }
  }
  if (d.host.empty()) return std::nullopt;
  if (puerto.empty()) {
    d.puerto = d.seguro ? 443 : 80;
  } else {
    auto valor = nucleo::leer_puerto(puerto);
    if (!valor) return std::nullopt;
    d.puerto = *valor;
  }
  return d;
}

bool servidor_es_remoto(std::string_view servidor) {
  std::string url = url_del_servidor(servidor);
  std::string host;
  if (auto destino = leer_url_ws(url)) {
    host = destino->host;
  } else {
    // Not a usable address (a typed "ws://" with junk): judge the text the
    // simple way, after the scheme, before the path and the last colon.
    auto sep = url.find("://");
    std::string_view t = sep == std::string::npos ? std::string_view{} : std::string_view(url).substr(sep + 3);
    t = t.substr(0, t.find('/'));
    if (auto c = t.rfind(':'); c != std::string_view::npos) t = t.substr(0, c);
    while (!t.empty() && t.front() == '[') t.remove_prefix(1);
    while (!t.empty() && t.back() == ']') t.remove_suffix(1);
    host = std::string(t);
  }
  if (host == "localhost") return false;
  in_addr v4;
  if (es_ipv4(host, &v4)) return (ntohl(v4.s_addr) >> 24) != 127;
  in6_addr v6;
  if (es_ipv6(host, &v6)) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) != 0;
  return true;
}

}  // namespace encuentro
